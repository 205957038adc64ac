// Command table of brevikctl. Each cmd_*.cpp registers its commands with a static
// CommandRegistration; the main program dispatches by name. Every command parses its
// arguments with a CommandParser, so each has --help and the same error style. The table
// is also the one source of the reference texts: usage, exit codes and JSON keys.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

struct CliCommand {
    const char *name;
    const char *synopsis;   // arguments, shown in the usage text
    const char *summary;    // one line
    // Gets the arguments after the command name; returns the exit code (see cliExitCodes()).
    std::function<int(const QStringList &args)> run;
    // What the exit codes mean for this command, one "CODE  meaning" line each; null for
    // the common meaning of cliExitCodes().
    const char *exitCodes = nullptr;
    // The keys of the --json document, one "key  meaning" line each; null without --json.
    const char *jsonKeys = nullptr;
    // More the operator needs to use the command (how to make its input), printed under
    // "notes:" line by line; null when the rest says it all.
    const char *notes = nullptr;
};

std::vector<CliCommand> &cliCommands();
const CliCommand *findCliCommand(const char *name);

struct CommandRegistration {
    explicit CommandRegistration(CliCommand c) { cliCommands().push_back(std::move(c)); }
};

// The exit codes every command shares, one "CODE  meaning" line each.
const char *cliExitCodes();

// The full list of commands with the exit codes, as "brevikctl help" prints it.
void printCliHelp(FILE *out);

// Prints "usage: brevikctl <name> <synopsis>" to stderr and returns 2.
int cliUsage(const char *commandName);

// Prints one JSON document on standard output (the --json form of a command).
void printJsonDocument(const QJsonObject &document);

// The device library for the length of one command: started with the tabs' connect
// time-out, ended (every session closed) when the command returns.
struct ScopedSdk {
    ScopedSdk();
    ~ScopedSdk();
    ScopedSdk(const ScopedSdk &) = delete;
    ScopedSdk &operator=(const ScopedSdk &) = delete;
};

// One command's options and positional arguments.
class CommandParser
{
public:
    // positionalCount: how many positional arguments the command takes, exactly.
    explicit CommandParser(const char *commandName, int positionalCount = 0);
    void addOption(const QCommandLineOption &option);
    // --json: one JSON document on standard output in place of the lines or the table.
    void addJsonOption();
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
    bool json() const { return m_hasJson && m_parser.isSet(QStringLiteral("json")); }

    // --wait MS: how long the search listens for answers.
    void addWaitOption(int defaultMs);
    // The value of --wait (the search time in milliseconds), or fallback when not given;
    // nullopt after printing the error for a value that is not 0 or more.
    std::optional<int> waitMs(int fallback) const;
    // The comma-separated addresses of --only, empty when not given; nullopt after printing
    // the error when given with no address.
    std::optional<QStringList> onlyAddresses() const;
    // Fails for an option given more than once.
    std::optional<int> failOnRepeats() const;

    // --password PW: the devices' password, from BREVIK_PASSWORD when not given.
    void addPasswordOption();
    // That password, whatever its length.
    QString password() const;
    // That password; nullopt after printing the error for one longer than a device record
    // holds: cut to it, it would only meet "Password is error" at every device.
    std::optional<QString> devicePassword() const;

private:
    void printHelp() const;

    const char *m_name;
    int m_positionalCount;
    bool m_hasJson = false;
    QCommandLineParser m_parser;
    std::vector<QCommandLineOption> m_options;
};
