// Command table of brevikctl. Each cmd_*.cpp registers its commands with a static
// CommandRegistration; the main program dispatches by name. Every command parses its
// arguments with a CommandParser, so each has --help and the same error style.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct CliCommand {
    const char *name;
    const char *synopsis;   // arguments, shown in the usage text
    const char *summary;    // one line
    // Gets the arguments after the command name; returns the exit code
    // (0 success, 1 failure, 2 bad arguments).
    std::function<int(const QStringList &args)> run;
};

std::vector<CliCommand> &cliCommands();

struct CommandRegistration {
    explicit CommandRegistration(CliCommand c) { cliCommands().push_back(std::move(c)); }
};

// Prints "usage: brevikctl <name> <synopsis>" to stderr and returns 2.
int cliUsage(const char *commandName);

// One command's options and positional arguments.
class CommandParser
{
public:
    // positionalCount: how many positional arguments the command takes, exactly.
    explicit CommandParser(const char *commandName, int positionalCount = 0);
    void addOption(const QCommandLineOption &option);
    // nullopt when the command is to run; otherwise its exit code: 0 after printing the
    // help for --help, 2 after a bad argument.
    std::optional<int> parse(const QStringList &args);
    // For the command's own checks: prints "brevikctl <name>: <reason>" and the usage
    // line to stderr, returns 2.
    int fail(const QString &reason) const;

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const { return m_parser.value(name); }
    QStringList values(const QString &name) const { return m_parser.values(name); }
    QStringList positionalArguments() const { return m_parser.positionalArguments(); }

private:
    void printHelp() const;

    const char *m_name;
    int m_positionalCount;
    QCommandLineParser m_parser;
    std::vector<QCommandLineOption> m_options;
};
