// What the entry points add around the engines for an installed program: the log for field
// support, the man pages and shell completion made from the command tables, and a clean stop
// on SIGTERM that saves the settings like a close does.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// The three programs under test, by full path built from the BREVIK_BIN_DIR string-literal macro,
// so no test depends on PATH.
const QString kBrevik = QStringLiteral(BREVIK_BIN_DIR "/brevik");
const QString kBrevikctl = QStringLiteral(BREVIK_BIN_DIR "/brevikctl");
const QString kDevsim = QStringLiteral(BREVIK_BIN_DIR "/devsim");

// An exitCode of -1 stands for a run that crashed or did not end within the wait; out and err stay
// empty then.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Reads both streams only after the process has ended, so the whole output is buffered. After 30 s
// it kills the process and returns the default Run. A crash also gives -1, so any QCOMPARE against
// 0 fails either way.
Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// BREVIK_DEBUG is removed before it is set only for debug, so a value inherited from the test's
// own environment cannot turn debug on in a quiet row.
QProcessEnvironment environmentWith(const QString &appDir, bool debug)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BREVIK_APP_DIR"), appDir);
    env.remove(QStringLiteral("BREVIK_DEBUG"));
    if (debug)
        env.insert(QStringLiteral("BREVIK_DEBUG"), QStringLiteral("1"));
    return env;
}

// An unreadable or missing file reads as an empty string, so a missing log fails the match checks
// and is printed empty.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The commands brevikctl help lists, in its order.
QStringList companionCommands()
{
    const Run help = run(kBrevikctl, {QStringLiteral("help")});
    QStringList names;
    // Matches only lines indented by exactly two spaces, followed by a lowercase name and a space.
    // For example, "  upgrade  ..." yields "upgrade". Deeper-indented description lines do not
    // start with a letter after two spaces, so they are not taken.
    static const QRegularExpression line(QStringLiteral("^  ([a-z][a-z0-9-]*) "), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(help.out); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

QStringList longOptions(const QString &helpText)
{
    QStringList options;
    // Takes the first long option of each indented line, after an optional short form. For
    // example, "  -o, --only-failed  ..." yields "--only-failed".
    static const QRegularExpression option(QStringLiteral("^\\s+(?:-\\w, )?(--[a-z][a-z0-9-]*)"), QRegularExpression::MultilineOption);
    for (auto it = option.globalMatch(helpText); it.hasNext();)
        options << it.next().captured(1);
    return options;
}

} // namespace

class TestProgramEntry : public QObject
{
    Q_OBJECT

private slots:
    // Two rows: the same run with BREVIK_DEBUG absent and with it set to 1.
    void companionLogsToFileAndToStderrOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("quiet") << false;
        QTest::newRow("BREVIK_DEBUG") << true;
    }
    void companionLogsToFileAndToStderrOnlyWhenAsked()
    {
        QFETCH(bool, debug);
        QTemporaryDir appDir;
        QVERIFY(appDir.isValid());
        // The temporary app dir makes the log land under it, at Logs/brevikctl.log.
        const Run r = run(kBrevikctl, {QStringLiteral("version")}, environmentWith(appDir.path(), debug));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("brevikctl ")));

        // Time, thread name, level and message in the file, whatever BREVIK_DEBUG says.
        const QString log = readFile(appDir.filePath(QStringLiteral("Logs/brevikctl.log")));
        // One whole line: a millisecond timestamp, the thread in brackets, the level, then the
        // program name with a dotted version and the command.
        static const QRegularExpression entry(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[main\\] debug: brevikctl [0-9.]+: version$"),
            QRegularExpression::MultilineOption);
        QVERIFY2(entry.match(log).hasMatch(), qPrintable(log));
        // Standard error carries the log line only in the debug row.
        QCOMPARE(r.err.contains(QStringLiteral("brevikctl ")), debug);
    }

    // A pipe where the log goes: the open would wait for a reader for ever. The log is
    // skipped with one line and the command runs.
    void companionRunsWhenItsLogIsAPipe()
    {
        QTemporaryDir appDir;
        QVERIFY(appDir.isValid());
        // Logs must exist before mkfifo can make the pipe at the log's path.
        QVERIFY(QDir(appDir.path()).mkdir(QStringLiteral("Logs")));
        const QString log = appDir.filePath(QStringLiteral("Logs/brevikctl.log"));
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
        const Run r = run(kBrevikctl, {QStringLiteral("version")}, environmentWith(appDir.path(), false));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("brevikctl ")));
        // An exact comparison: the skip notice is the only thing written to standard error.
        QCOMPARE(r.err, QStringLiteral("brevikctl: the log %1 is skipped: not a regular file\n").arg(log));
    }

    void manPageHasEveryCommandAndOption()
    {
        const QStringList commands = companionCommands();
        // A sanity check on the parsing, since an empty command list would let the loop below pass
        // without checking anything.
        QVERIFY(commands.contains(QStringLiteral("upgrade")));
        const Run man = run(kBrevikctl, {QStringLiteral("--man")});
        QCOMPARE(man.exitCode, 0);
        QVERIFY(man.out.startsWith(QStringLiteral(".TH BREVIKCTL 1 ")));
        // Roff would take a line starting with a dot or a quote as a request.
        static const QRegularExpression stray(QStringLiteral("^['.](?!TH|SH|SS|nf|fi|TP|B |BR |I |br$)"),
                                              QRegularExpression::MultilineOption);
        // Any line starting with a dot or quote other than the allowed macros fails. The message
        // shows the offending line.
        QVERIFY2(!stray.match(man.out).hasMatch(), qPrintable(stray.match(man.out).captured(0)));
        for (const QString &command : commands) {
            // The man page writes hyphens as \-, so "upload-records" is looked for as
            // "upload\-records".
            const QString escapedCommand = QString(command).replace(QLatin1Char('-'), QLatin1String("\\-"));
            const qsizetype at = man.out.indexOf(QStringLiteral("\n.SS %1\n").arg(escapedCommand));
            QVERIFY2(at >= 0, qPrintable(command));
            // The command's section runs from its .SS heading to the next line holding only .fi.
            const QString section = man.out.mid(at, man.out.indexOf(QStringLiteral("\n.fi\n"), at) - at);
            // Each command's own --help is the list of options its section must name.
            const Run help = run(kBrevikctl, {command, QStringLiteral("--help")});
            QCOMPARE(help.exitCode, 0);
            for (const QString &option : longOptions(help.out))
                QVERIFY2(section.contains(QString(option).replace(QLatin1Char('-'), QLatin1String("\\-"))),
                         qPrintable(command + QLatin1Char(' ') + option));
        }
    }

    void bashCompletionOffersCommandsAndTheirOptions_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QStringList>("offered");
        // A partial command word: both commands starting with "up" are offered, sorted.
        QTest::newRow("command") << QStringLiteral("brevikctl up") << QStringList{"upgrade", "upload-records"};
        QTest::newRow("option") << QStringLiteral("brevikctl upgrade --only") << QStringList{"--only", "--only-failed"};
        // A prefix that matches none of search's own options offers nothing.
        QTest::newRow("other command's option") << QStringLiteral("brevikctl search --fi") << QStringList{};
    }
    void bashCompletionOffersCommandsAndTheirOptions()
    {
        QFETCH(QString, words);
        QFETCH(QStringList, offered);
        const Run script = run(kBrevikctl, {QStringLiteral("--bash-completion")});
        QCOMPARE(script.exitCode, 0);
        QTemporaryDir dir;
        // The script is written to a file named brevikctl in a temporary dir so bash can source
        // it.
        QFile file(dir.filePath(QStringLiteral("brevikctl")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script.out.toUtf8());
        file.close();
        // The words are left unquoted so bash splits them. For example, "brevikctl up" gives
        // COMP_WORDS=(brevikctl up) and COMP_CWORD=1. The _brevikctl function is then called, and
        // COMPREPLY is printed one word per line, sorted.
        const QString probe = QStringLiteral(
            "source '%1'; COMP_WORDS=(%2); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _brevikctl; "
            "printf '%s\\n' \"${COMPREPLY[@]}\" | sort").arg(file.fileName(), words);
        const Run r = run(QStringLiteral("bash"), {QStringLiteral("-c"), probe});
        QCOMPARE(r.exitCode, 0);
        // With an empty COMPREPLY, printf still prints one empty line; SkipEmptyParts turns that
        // into the empty list the third row expects.
        QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), offered);
    }

    void simulatorManPageHasEveryOption()
    {
        const Run help = run(kDevsim, {QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        const Run man = run(kDevsim, {QStringLiteral("--man")});
        QCOMPARE(man.exitCode, 0);
        const QStringList options = longOptions(help.out);
        QVERIFY(options.contains(QStringLiteral("--config")));
        for (const QString &option : options)
            QVERIFY2(man.out.contains(QStringLiteral("\n.TP\n.B") + (option == "--config" || option == "--state" || option == "--control" ? "I \"" : " ")
                                      + QString(option).replace(QLatin1Char('-'), QLatin1String("\\-"))),
                     qPrintable(option));
        // An unknown option ends with exit code 2.
        QCOMPARE(run(kDevsim, {QStringLiteral("--bogus")}).exitCode, 2);
    }

    // The program's log a pipe: it starts without the log, says so once, and still stops
    // cleanly.
    void programRunsWhenItsLogIsAPipe()
    {
        QTemporaryDir appDir;
        QVERIFY(appDir.isValid());
        QVERIFY(QDir(appDir.path()).mkdir(QStringLiteral("Logs")));
        const QString log = appDir.filePath(QStringLiteral("Logs/brevik.log"));
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
        QProcess p;
        // The debug lines on standard error tell when the window is up.
        p.setProcessEnvironment(environmentWith(appDir.path(), true));
        p.start(kBrevik, {});
        QVERIFY(p.waitForStarted());
        QByteArray err;
        // Appends inside the condition, so nothing already read is lost between polls of up to 20
        // s.
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("title:"), 20000);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        err += p.readAllStandardError();
        // The skip notice appears exactly once over the whole run, including what was written
        // while stopping.
        QCOMPARE(err.count("the log"), 1);
        QVERIFY2(err.contains(QStringLiteral("brevik: the log %1 is skipped: not a regular file\n").arg(log).toLocal8Bit()),
                 err.constData());
        // Even without a log, the stop still saves the settings.
        QVERIFY(readFile(appDir.filePath(QStringLiteral("Config.ini"))).contains(QStringLiteral("nCurrentIndex")));
    }

    // A session ending sends SIGTERM: the program quits as on a close, so the window saves
    // the current tab into Config.ini, and the log says so.
    void programStopsCleanlyOnSigterm()
    {
        QTemporaryDir appDir;
        QVERIFY(appDir.isValid());
        QProcess p;
        p.setProcessEnvironment(environmentWith(appDir.path(), false));
        p.start(kBrevik, {});
        QVERIFY(p.waitForStarted());
        const QString logPath = appDir.filePath(QStringLiteral("Logs/brevik.log"));
        // The window is up once its title is logged.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logPath).contains(QStringLiteral("title:")), 20000);
        // Config.ini is absent before the signal, so its presence afterwards shows that the stop
        // wrote it.
        QVERIFY(!QFile::exists(appDir.filePath(QStringLiteral("Config.ini"))));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(readFile(appDir.filePath(QStringLiteral("Config.ini"))).contains(QStringLiteral("nCurrentIndex")));
        QVERIFY(readFile(logPath).contains(QStringLiteral("stop signal: quitting")));
    }
};

QTEST_GUILESS_MAIN(TestProgramEntry)
#include "tst_program_entry.moc"
