// Running an outside tool: its exit, its merged and bounded output, an empty standard input,
// the kill at its time limit (with what the tool started), a program that cannot start, and
// runs from several threads.
#include "core/toolrun.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QString kShell = QStringLiteral("/bin/sh");

ToolRun shell(const QString &script, int timeoutMs = 30000, int kept = 4096)
{
    return runTool(kShell, {QStringLiteral("-c"), script}, timeoutMs, kept);
}

// Running, not gone and not a zombie waiting for whoever adopted it.
bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd >= 0 && nameEnd + 2 < line.size() && line[nameEnd + 2] != 'Z' && line[nameEnd + 2] != 'X';
}

} // namespace

class TestToolRun : public QObject
{
    Q_OBJECT

private slots:
    void endsAndOutput_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("exitedNormally");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("success") << "echo done" << 4096 << true << 0 << QByteArray("done\n");
        QTest::newRow("both channels, in order") << "echo out; echo err >&2; echo out2; exit 3" << 4096 << true << 3
                                                 << QByteArray("out\nerr\nout2\n");
        // Nothing to read: a tool that reads its input does not wait for a terminal.
        QTest::newRow("input is empty") << "cat; echo end" << 4096 << true << 0 << QByteArray("end\n");
        QTest::newRow("only the tail is kept") << "head -c 200000 /dev/zero | tr '\\0' a; printf END" << 10 << true
                                               << 0 << QByteArray("aaaaaaaEND");
        QTest::newRow("nothing kept") << "echo quiet" << 0 << true << 0 << QByteArray();
        QTest::newRow("killed by a signal") << "echo going; kill -9 $$" << 4096 << false << -1 << QByteArray("going\n");
        // It ends while a child it started still holds the output open: its end is the end.
        QTest::newRow("child left running") << "sleep 5 & echo started" << 4096 << true << 0
                                            << QByteArray("started\n");
    }
    void endsAndOutput()
    {
        QFETCH(QString, script);
        QFETCH(int, kept);
        QFETCH(bool, exitedNormally);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        const ToolRun run = shell(script, 30000, kept);
        QVERIFY(run.started);
        QVERIFY(run.finished);
        QCOMPARE(run.exitedNormally, exitedNormally);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.output, output);
        QCOMPARE(run.succeeded(), exitedNormally && exitCode == 0);
    }

    void killedAtItsTime_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("no time at all") << 0;
        QTest::newRow("a short time") << 200;
    }
    void killedAtItsTime()
    {
        QFETCH(int, timeoutMs);
        QElapsedTimer t;
        t.start();
        const ToolRun run = shell("echo begun; exec sleep 60", timeoutMs);
        QVERIFY(run.started);
        QVERIFY(!run.finished);
        QVERIFY(!run.succeeded());
        QVERIFY2(t.elapsed() < 30000, "the tool was waited for, not killed");
    }

    // A hung tool that started helpers of its own (as a tool run through a script does): at
    // the limit the helpers go too, however they were started.
    void whatTheToolStartedIsKilledWithIt_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("child in the background") << "sleep 60 & echo $!; exec sleep 60";
        QTest::newRow("child of a child") << "sh -c 'sleep 60 & echo $!; wait' & wait";
        QTest::newRow("child ignoring hang-up") << "trap '' HUP TERM; sleep 60 & echo $!; wait";
    }
    void whatTheToolStartedIsKilledWithIt()
    {
        QFETCH(QString, script);
        // Long enough for a loaded machine to start the helper and say its number.
        const ToolRun run = shell(script, 4000);
        QVERIFY(!run.finished);
        bool ok = false;
        const qint64 child = run.output.trimmed().toLongLong(&ok);
        QVERIFY2(ok && child > 1, run.output.constData());
        // Should the check fail, the helper does not outlive the test.
        const auto cleanup = qScopeGuard([child] {
            if (processRuns(child))
                ::kill(pid_t(child), SIGKILL);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(child), 10000);
    }

    void programThatCannotStart()
    {
        const ToolRun run = runTool(QStringLiteral("/nonexistent/mksquashfs"), {}, 1000);
        QVERIFY(!run.started);
        QVERIFY(!run.finished);
        QVERIFY(!run.error.isEmpty());
        QVERIFY(!run.succeeded());
    }

    // Tools run on several threads at once, each with its own output; a runner writes before
    // its run and hands over after it under a lock, as a logo batch's starter does.
    void fromSeveralThreads()
    {
        constexpr int kThreads = 4;
        ToolRun runs[kThreads];
        int writtenBefore[kThreads] = {};
        std::mutex mutex;
        std::condition_variable changed;
        int handedOver = 0;
        std::vector<std::thread> runners;
        for (int i = 0; i < kThreads; ++i)
            runners.emplace_back([&, i] {
                writtenBefore[i] = i + 1;
                runs[i] = shell(QStringLiteral("echo tool %1").arg(i));
                std::lock_guard lock(mutex);
                ++handedOver;
                changed.notify_all();
            });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return handedOver == kThreads; });
        }
        for (int i = 0; i < kThreads; ++i) {
            QVERIFY(runs[i].succeeded());
            QCOMPARE(runs[i].output, QStringLiteral("tool %1\n").arg(i).toLatin1());
            QCOMPARE(writtenBefore[i], i + 1);
        }
        for (auto &t : runners)
            t.join();
    }
};

QTEST_GUILESS_MAIN(TestToolRun)
#include "tst_toolrun.moc"
