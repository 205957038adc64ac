#include "cli/command.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

std::vector<CliCommand> &cliCommands()
{
    static std::vector<CliCommand> commands;
    return commands;
}

static const CliCommand *findCommand(const char *name)
{
    for (const CliCommand &c : cliCommands())
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

int cliUsage(const char *commandName)
{
    if (const CliCommand *c = findCommand(commandName))
        std::fprintf(stderr, "usage: brevikctl %s %s\n", c->name, c->synopsis);
    else
        std::fprintf(stderr, "usage: brevikctl <command> [arguments]; see 'brevikctl help'\n");
    return 2;
}

static void printHelp(FILE *out)
{
    printCliHelp(out);
}

static CommandRegistration helpCommand({"help", "", "list the commands",
    [](const QStringList &args) {
        CommandParser parser("help");
        if (const auto exitCode = parser.parse(args))
            return *exitCode;
        printHelp(stdout);
        return 0;
    }});

static CommandRegistration versionCommand({"version", "", "print the program version",
    [](const QStringList &args) {
        CommandParser parser("version");
        if (const auto exitCode = parser.parse(args))
            return *exitCode;
        std::printf("brevikctl %s\n", BREVIK_VERSION);
        return 0;
    }});

// The engines' diagnostic lines would mix with the command's own output; BREVIK_DEBUG
// brings them back.
static void quietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("BREVIK_DEBUG"))
        qInstallMessageHandler(quietMessages);
    if (argc < 2) {
        printHelp(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("brevikctl %s\n", BREVIK_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printHelp(stdout);
        return 0;
    }
    const CliCommand *c = findCommand(argv[1]);
    if (!c) {
        std::fprintf(stderr, "brevikctl: unknown command '%s'\n", argv[1]);
        printHelp(stderr);
        return 2;
    }
    QStringList args = QCoreApplication::arguments().mid(2);
    return c->run(args);
}
