/*
 * Runs brevikctl: it looks up the first argument in the command table that static
 * CommandRegistration objects fill, hands the remaining arguments to that command's run function
 * and returns its exit code. Before the lookup it answers the hidden --man and --bash-completion
 * flags as well as --version and --help. The man page and the completion script are both built by
 * running every registered command with --help while standard output is redirected into a
 * temporary file, so they follow the commands' own parsers. The log file is installed before any
 * command runs and removed after it returns.
 */
#include "cli/command.h"

#include "core/appdir.h"
#include "core/logfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

std::vector<CliCommand> &cliCommands()
{
    // A function-local static is built on its first call, so registrations made by static objects
    // in other source files find it ready whatever order those files are initialised in.
    static std::vector<CliCommand> commands;
    return commands;
}

static const CliCommand *findCommand(const char *name)
{
    // A linear scan by exact name; if two entries share a name, the one registered first wins.
    for (const CliCommand &c : cliCommands())
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

int cliUsage(const char *commandName)
{
    // An unknown name still yields exit code 2, with a pointer to the help in place of a synopsis.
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

// Runs a command's --help and returns what it printed: the man page and the shell
// completion are made from the same table and parsers as the help, never written twice.
static QString capturedHelp(const CliCommand &c)
{
    // Flushed first so text already buffered for the real standard output is not written into the
    // capture file.
    std::fflush(stdout);
    FILE *capture = std::tmpfile();
    // When no temporary file can be made, the command's help is left empty rather than failing the
    // whole output.
    if (!capture)
        return {};
    // The descriptor is duplicated rather than the FILE being swapped, so everything the command
    // prints to stdout lands in the temporary file until the saved descriptor is put back.
    const int savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(capture), STDOUT_FILENO);
    // With --help, CommandParser::parse prints the help and returns before the command's work; the
    // exit code is not needed here.
    c.run(QStringList{QStringLiteral("--help")});
    // This second flush pushes the help out of the stdio buffer into the file before the
    // descriptor is restored; without it the text would reach the real standard output later.
    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    QString text;
    QFile file;
    // Rewinds to read back what was written; a tmpfile is removed when it is closed.
    std::rewind(capture);
    if (file.open(capture, QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    file.close();
    std::fclose(capture);
    return text;
}

static std::vector<const CliCommand *> sortedCommands()
{
    std::vector<const CliCommand *> sorted;
    for (const CliCommand &c : cliCommands())
        sorted.push_back(&c);
    // Sorted by the byte order of the names, so the man page sections and the completion cases do
    // not depend on the order the registrations ran in.
    std::sort(sorted.begin(), sorted.end(),
              [](const CliCommand *a, const CliCommand *b) { return std::strcmp(a->name, b->name) < 0; });
    return sorted;
}

static QString roffEscaped(const QString &text)
{
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Backslashes are escaped before hyphens; otherwise the backslash of each "\-" would
        // itself be turned into "\e". A line starting with a dot or an apostrophe would be read by
        // roff as a request, and the zero-width "\&" prevents that.
        line.replace(QLatin1Char('\\'), QLatin1String("\\e")).replace(QLatin1Char('-'), QLatin1String("\\-"));
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
            line.prepend(QLatin1String("\\&"));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// brevikctl(1) in roff, from the command table and each command's own help.
static int printManPage()
{
    QString page;
    page += QStringLiteral(".TH BREVIKCTL 1 \"\" \"brevikctl %1\" \"User Commands\"\n").arg(QLatin1String(BREVIK_VERSION));
    page += QLatin1String(".SH NAME\nbrevikctl \\- command\\-line companion of the Brevik device service tool\n");
    page += QLatin1String(".SH SYNOPSIS\n.B brevikctl\n.I command\n[\\fIarguments\\fR]\n.br\n"
                          ".B brevikctl\n.I command\n.B \\-\\-help\n.br\n.B brevikctl \\-\\-version\n");
    page += QLatin1String(".SH DESCRIPTION\nFinds, upgrades, brands and provisions network video recorders and IP "
                          "cameras on the local network with the same engines as the desktop program \\fBbrevik\\fR. "
                          "Every command prints its own help with \\fB\\-\\-help\\fR.\n");
    page += QLatin1String(".SH COMMANDS\n");
    for (const CliCommand *c : sortedCommands()) {
        // Each command gets a subsection whose body is its captured help in no-fill mode
        // (.nf/.fi), which keeps the help's line breaks and column alignment.
        page += QStringLiteral(".SS %1\n").arg(roffEscaped(QLatin1String(c->name)));
        page += QLatin1String(".nf\n") + roffEscaped(capturedHelp(*c).trimmed()) + QLatin1String("\n.fi\n");
    }
    // One table of exit codes serves the help, this page and the README.
    page += QLatin1String(".SH EXIT STATUS\n");
    for (const QString &line : QString::fromUtf8(cliExitCodes()).split(QLatin1Char('\n'))) {
        // The first space-separated word is the code and the trimmed rest is its tagged paragraph:
        // "2  some text" gives the tag "2" and the body "some text".
        const QString code = line.section(QLatin1Char(' '), 0, 0);
        page += QLatin1String(".TP\n") + code + QLatin1Char('\n')
            + roffEscaped(line.mid(code.size()).trimmed()) + QLatin1Char('\n');
    }
    page += QLatin1String(".SH ENVIRONMENT\n.TP\nBREVIK_APP_DIR\nfolder of Config.ini, limit.ini, license.db and "
                          "the other files the tools keep (default: ~/.local/share/brevik when installed)\n"
                          ".TP\nBREVIK_BROADCAST\naddress the device search broadcasts to\n"
                          ".TP\nBREVIK_PASSWORD\npassword of the devices when no \\-\\-password is given\n"
                          ".TP\nBREVIK_DEBUG\nwhen set, diagnostic lines also reach standard error; they always go to "
                          "Logs/brevikctl.log in the application folder\n");
    page += QLatin1String(".SH SEE ALSO\n.BR brevik (1),\n.BR devsim (1)\n");
    std::fputs(page.toUtf8().constData(), stdout);
    return 0;
}

// A bash completion for brevikctl: the command names, then each command's options.
static int printBashCompletion()
{
    // Matches a long option at the start of the text or after whitespace or a comma, so "-j,
    // --json" yields "--json", while a hyphenated word inside a sentence does not.
    static const QRegularExpression longOption(QStringLiteral("(?:^|[\\s,])(--[A-Za-z0-9][A-Za-z0-9-]*)"));
    QStringList names;
    QString cases;
    for (const CliCommand *c : sortedCommands()) {
        names << QLatin1String(c->name);
        QStringList options;
        auto it = longOption.globalMatch(capturedHelp(*c));
        while (it.hasNext()) {
            const QString option = it.next().captured(1);
            // The same option can appear more than once in a help text; each is offered only once.
            if (!options.contains(option))
                options << option;
        }
        // One case arm per command, setting the option words offered after that command's name.
        cases += QStringLiteral("        %1) opts=\"%2\" ;;\n").arg(QLatin1String(c->name), options.join(QLatin1Char(' ')));
    }
    // At word 1 the script completes the command names and --version; after that it offers the
    // options of the command in word 1 when the current word starts with a dash, and file names
    // otherwise.
    const QString script = QStringLiteral(
        "# bash completion for brevikctl                            -*- shell-script -*-\n"
        "_brevikctl()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
        "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
        "        COMPREPLY=($(compgen -W \"%1 --version\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    local opts=\"\"\n"
        "    case ${COMP_WORDS[1]} in\n"
        "%2"
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
        "    else\n"
        "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "    fi\n"
        "}\n"
        "complete -o filenames -F _brevikctl brevikctl\n").arg(names.join(QLatin1Char(' ')), cases);
    std::fputs(script.toUtf8().constData(), stdout);
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Over the file-size limit a write fails and the command cleans up, instead of dying with its files half-made.
    std::signal(SIGXFSZ, SIG_IGN);
    QThread::currentThread()->setObjectName(QStringLiteral("main"));
    // The engines' diagnostic lines would mix with the command's own output: they go to the
    // log for field support, and to standard error only with BREVIK_DEBUG.
    installLogFile(applicationDirectory() + QLatin1String("/Logs"), QStringLiteral("brevikctl"),
                   !qEnvironmentVariableIsEmpty("BREVIK_DEBUG"));
    // Without a command name the help goes to stderr and the exit code is 2, as for any bad
    // invocation.
    if (argc < 2) {
        printHelp(stderr);
        return 2;
    }
    // Hidden: the build makes the man page and the shell completion with these.
    if (std::strcmp(argv[1], "--man") == 0)
        return printManPage();
    if (std::strcmp(argv[1], "--bash-completion") == 0)
        return printBashCompletion();
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("brevikctl %s\n", BREVIK_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printHelp(stdout);
        return 0;
    }
    // Only registered names are looked up; an unknown one prints a message and the full help on
    // stderr and exits with 2.
    const CliCommand *c = findCommand(argv[1]);
    if (!c) {
        std::fprintf(stderr, "brevikctl: unknown command '%s'\n", argv[1]);
        printHelp(stderr);
        return 2;
    }
    // Only the command's name: its arguments may hold a password.
    qDebug("brevikctl %s: %s", BREVIK_VERSION, c->name);
    // The first two entries, the program and the command name, are dropped, so the command sees
    // only its own arguments.
    QStringList args = QCoreApplication::arguments().mid(2);
    const int exitCode = c->run(args);
    // Reached only after a command has run; the returns above leave the log file as it was
    // installed.
    removeLogFile();
    return exitCode;
}
