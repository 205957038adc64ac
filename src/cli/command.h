// Command table of brevikctl. Each cmd_*.cpp registers its commands with a static
// CommandRegistration; the main program dispatches by name.
#pragma once

#include <QStringList>

#include <functional>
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
