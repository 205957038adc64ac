/*
 * Shared command-line support for the brevikctl commands. It provides lookup and general help over
 * the registered commands, a common way to print one indented JSON document, and CommandParser,
 * which wraps QCommandLineParser. Each command builds a parser, adds its options, calls parse, and
 * only then reads values through helpers. On bad input those helpers print the reason and return
 * nothing, and the command then exits. ScopedSdk ties SDK initialisation and cleanup to one scope.
 */
#include "cli/command.h"

#include "device/devinfo.h"
#include "sdk/sdk.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstring>

namespace {

// A function-local static, so the very same option object is registered and later looked up with
// isSet.
const QCommandLineOption &helpOption()
{
    static const QCommandLineOption help(QStringList{"h", "help"}, QStringLiteral("print this help"));
    return help;
}

const QCommandLineOption &jsonOption()
{
    static const QCommandLineOption json(
        QStringLiteral("json"), QStringLiteral("print one JSON document on standard output instead of the lines"));
    return json;
}

// Prints a table of "KEY  meaning" lines, indented, under a heading.
void printSection(FILE *out, const char *heading, const char *lines)
{
    std::fprintf(out, "\n%s:\n", heading);
    const QStringList rows = QString::fromUtf8(lines).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &row : rows)
        std::fprintf(out, "  %s\n", qPrintable(row));
}

} // namespace

// Linear search by exact name; null when no registered command has it.
const CliCommand *findCliCommand(const char *name)
{
    for (const CliCommand &c : cliCommands())
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

const char *cliExitCodes()
{
    return "0  done: every device (or file, or record) ended as asked\n"
           "1  done, but something failed: a device, a file, a check; or nothing was found to work on\n"
           "2  bad arguments (the reason and the usage line go to standard error), or a run refused "
           "before it began";
}

void printCliHelp(FILE *out)
{
    std::vector<const CliCommand *> sorted;
    for (const CliCommand &c : cliCommands())
        sorted.push_back(&c);
    // Pointers are sorted by name, so the help lists commands alphabetically whatever order they
    // were registered in.
    std::sort(sorted.begin(), sorted.end(),
              [](const CliCommand *a, const CliCommand *b) { return std::strcmp(a->name, b->name) < 0; });
    std::fprintf(out, "usage: brevikctl <command> [arguments]\n"
                      "       brevikctl <command> --help\n"
                      "       brevikctl --version\n\ncommands:\n");
    for (const CliCommand *c : sorted)
        std::fprintf(out, "  %s%s%s\n      %s\n", c->name, *c->synopsis ? " " : "", c->synopsis, c->summary);
    printSection(out, "exit codes (each command's --help names its own meanings)", cliExitCodes());
    std::fflush(out);
}

void printJsonDocument(const QJsonObject &document)
{
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

CommandParser::CommandParser(const char *commandName, int positionalCount)
    : m_name(commandName)
    , m_positionalCount(positionalCount)
{
    // A single dash before a word is read as a long option, so "-wait 100" equals "--wait 100".
    // Options may also follow positional arguments.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    m_parser.addOption(helpOption());
}

void CommandParser::addOption(const QCommandLineOption &option)
{
    m_parser.addOption(option);
    // Kept in order for the option list in the help and for the repeat check.
    m_options.push_back(option);
}

void CommandParser::addJsonOption()
{
    addOption(jsonOption());
    m_hasJson = true;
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
    // The positional count must match exactly. With a count of 0, "foo" is reported as an
    // unexpected argument 'foo'.
    const qsizetype positionals = m_parser.positionalArguments().size();
    if (positionals > m_positionalCount)
        return fail(QStringLiteral("unexpected argument '%1'").arg(m_parser.positionalArguments().at(m_positionalCount)));
    if (positionals < m_positionalCount)
        return fail(QStringLiteral("%1 argument(s) expected").arg(m_positionalCount));
    return std::nullopt;
}

// Prints "brevikctl NAME: reason" on standard error and returns what cliUsage gives for this
// command.
int CommandParser::fail(const QString &reason) const
{
    std::fprintf(stderr, "brevikctl %s: %s\n", m_name, qPrintable(reason));
    return cliUsage(m_name);
}

void CommandParser::addWaitOption(int defaultMs)
{
    addOption({QStringLiteral("wait"), QStringLiteral("how long the search listens for answers (default %1)").arg(defaultMs),
               QStringLiteral("MS")});
}

std::optional<int> CommandParser::waitMs(int fallback) const
{
    // Absent gives the fallback. "0" is accepted, while "-5" or "abc" is refused.
    if (!m_parser.isSet(QStringLiteral("wait")))
        return fallback;
    bool ok = false;
    const int ms = m_parser.value(QStringLiteral("wait")).toInt(&ok);
    if (!ok || ms < 0) {
        fail(QStringLiteral("--wait takes milliseconds, 0 or more"));
        return std::nullopt;
    }
    return ms;
}

std::optional<QStringList> CommandParser::onlyAddresses() const
{
    if (!m_parser.isSet(QStringLiteral("only")))
        return QStringList();
    const QStringList ips = m_parser.value(QStringLiteral("only")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (ips.isEmpty()) {
        fail(QStringLiteral("--only takes at least one address"));
        return std::nullopt;
    }
    return ips;
}

std::optional<int> CommandParser::failOnRepeats() const
{
    // Only options that take a value are checked; a flag given twice is not an error.
    for (const QCommandLineOption &o : m_options)
        if (!o.valueName().isEmpty() && m_parser.values(o.names().constFirst()).size() > 1)
            return fail(QStringLiteral("--%1 given twice").arg(o.names().constFirst()));
    return std::nullopt;
}

void CommandParser::printHelp() const
{
    const CliCommand *c = findCliCommand(m_name);
    // An unregistered name still prints a usage line, with an empty synopsis.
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
    if (c && c->notes)
        printSection(stdout, "notes", c->notes);
    // A command without its own exit code text shows the general codes.
    printSection(stdout, "exit codes", c && c->exitCodes ? c->exitCodes : cliExitCodes());
    if (c && c->jsonKeys)
        printSection(stdout, "JSON output (--json)", c->jsonKeys);
    std::fflush(stdout);
}

ScopedSdk::ScopedSdk()
{
    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);
}

ScopedSdk::~ScopedSdk()
{
    SdkCleanup();
}

void CommandParser::addPasswordOption()
{
    addOption({QStringLiteral("password"), QStringLiteral("password of the devices (default: BREVIK_PASSWORD, else empty)"),
               QStringLiteral("PW")});
}

QString CommandParser::password() const
{
    // --password wins over BREVIK_PASSWORD; the password is empty when neither is set.
    return m_parser.isSet(QStringLiteral("password")) ? m_parser.value(QStringLiteral("password"))
                                                      : QString::fromLocal8Bit(qgetenv("BREVIK_PASSWORD"));
}

std::optional<QString> CommandParser::devicePassword() const
{
    const QString password = this->password();
    // The limit counts bytes of the local 8-bit encoding, so a character that takes several bytes
    // uses several places. If the field were 16 bytes, 15 would fit.
    constexpr int fieldLength = int(sizeof(DEV_INFO::password)) - 1;  // without its final zero
    if (password.toLocal8Bit().size() > fieldLength) {
        fail(QStringLiteral("the password is longer than the %1 characters a device record holds").arg(fieldLength));
        return std::nullopt;
    }
    return password;
}
