// Argument helpers shared by the companion's commands.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Decimal or 0x-prefixed hexadecimal, 32 bits.
inline std::optional<std::uint32_t> parseAddress(const QString &text)
{
    bool ok = false;
    qulonglong value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toULongLong(&ok, 16);
    else
        value = text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull || text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('-')))
        return std::nullopt;
    return std::uint32_t(value);
}

#include "cli/command.h"

#include <QCommandLineParser>

#include <cstdio>

// Parses a command's arguments (the caller has added its options). Returns -1 when the
// command goes on, otherwise its exit code: 0 after --help, 2 with a usage line after
// bad arguments.
inline int parseCommandLine(QCommandLineParser &parser, const char *name, const QStringList &args)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    parser.addOption(help);
    if (!parser.parse(QStringList{QStringLiteral("brevikctl")} + args)) {
        std::fprintf(stderr, "brevikctl %s: %s\n", name, qPrintable(parser.errorText()));
        return cliUsage(name);
    }
    if (parser.isSet(help)) {
        for (const CliCommand &c : cliCommands())
            if (QLatin1String(c.name) == QLatin1String(name))
                std::printf("usage: brevikctl %s %s\n\n%s\n", c.name, c.synopsis, c.summary);
        // Qt's text starts with its own usage line; the option table follows the first blank line.
        const QString text = parser.helpText();
        const qsizetype options = text.indexOf(QLatin1String("\n\n"));
        std::printf("%s", qPrintable(options < 0 ? text : text.mid(options + 1)));
        return 0;
    }
    return -1;
}
