#include "cli/command.h"

#include <cstdio>
#include <cstring>

namespace {

const CliCommand *commandNamed(const char *name)
{
    for (const CliCommand &c : cliCommands())
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

const QCommandLineOption &helpOption()
{
    static const QCommandLineOption help(QStringList{"h", "help"}, QStringLiteral("print this help"));
    return help;
}

} // namespace

CommandParser::CommandParser(const char *commandName, int positionalCount)
    : m_name(commandName)
    , m_positionalCount(positionalCount)
{
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    m_parser.addOption(helpOption());
}

void CommandParser::addOption(const QCommandLineOption &option)
{
    m_parser.addOption(option);
    m_options.push_back(option);
}

std::optional<int> CommandParser::parse(const QStringList &args)
{
    // The parser takes the first argument as the program's name.
    if (!m_parser.parse(QStringList{QStringLiteral("brevikctl")} + args))
        return fail(m_parser.errorText());
    if (m_parser.isSet(helpOption())) {
        printHelp();
        return 0;
    }
    const qsizetype positionals = m_parser.positionalArguments().size();
    if (positionals > m_positionalCount)
        return fail(QStringLiteral("unexpected argument '%1'").arg(m_parser.positionalArguments().at(m_positionalCount)));
    if (positionals < m_positionalCount)
        return fail(QStringLiteral("%1 argument(s) expected").arg(m_positionalCount));
    return std::nullopt;
}

int CommandParser::fail(const QString &reason) const
{
    std::fprintf(stderr, "brevikctl %s: %s\n", m_name, qPrintable(reason));
    return cliUsage(m_name);
}

void CommandParser::printHelp() const
{
    const CliCommand *c = commandNamed(m_name);
    std::printf("usage: brevikctl %s %s\n", m_name, c ? c->synopsis : "");
    if (c)
        std::printf("%s\n", c->summary);
    std::printf("\noptions:\n");
    for (const QCommandLineOption &o : m_options) {
        QString names = QStringLiteral("--") + o.names().join(QStringLiteral(", --"));
        if (!o.valueName().isEmpty())
            names += QLatin1Char(' ') + o.valueName();
        std::printf("  %-24s %s\n", qPrintable(names), qPrintable(o.description()));
    }
    std::printf("  %-24s %s\n", "-h, --help", qPrintable(helpOption().description()));
    std::fflush(stdout);
}
