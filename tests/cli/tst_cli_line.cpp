// brevikctl upgrade --watch against a simulated production line (devices plugged in and out
// through devsim's control file) on 127.0.215.x and 127.0.216.x: each device worked once,
// one unplugged mid-transfer, one plugged in twice, failed devices coming back, and a stop
// signal that loses no device's result.
#include "common/devsimfixture.h"
#include "common/jpegpicture.h"
#include "common/packagemaker.h"
#include "oem/sqlcipherfile.h"

#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// A companion line run read as it goes: its output lines arrive while it runs.
class LineRun
{
public:
    LineRun(const QStringList &args, const QString &appDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BREVIK_APP_DIR", appDir);
        env.insert("BREVIK_BROADCAST", "127.255.255.255");
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(BREVIK_BIN_DIR "/brevikctl"), args);
    }
    ~LineRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The JSON lines so far.
    QList<QJsonObject> lines()
    {
        m_out += m_process.readAllStandardOutput();
        QList<QJsonObject> out;
        for (const QByteArray &line : m_out.split('\n'))
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }
    QByteArray rawOutput() const { return m_out; }
    QByteArray errors() { return m_process.readAllStandardError(); }

    // Waits until `count` lines have come; false when the run ended or the bound passed.
    bool waitForLines(int count, int waitMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (lines().size() < count) {
            if (m_process.state() == QProcess::NotRunning || t.elapsed() > waitMs)
                return false;
            m_process.waitForReadyRead(100);
        }
        return true;
    }

    // Sends the signal and waits for the end; the exit code, -1 when it did not end.
    int stop(int signal = SIGTERM)
    {
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(60000))
            return -1;
        lines();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_out;
};

QString name(int i)
{
    return QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'));
}

QJsonObject lineDevice(const QString &name, const QString &ip, int burnMs = 100, bool plugged = false)
{
    QJsonObject d = DevSimFixture::device(name, ip);
    d["plugged"] = plugged;
    d["burnMs"] = burnMs;
    return d;
}

QStringList plugLines(const QString &verb, const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << verb + ' ' + n;
    return out;
}

// The MACs of the lines, each as often as it came.
QStringList macsOf(const QList<QJsonObject> &lines)
{
    QStringList macs;
    for (const QJsonObject &l : lines)
        if (l.contains("mac"))
            macs << l["mac"].toString();
    return macs;
}

int upgradesOf(const DevSimFixture &sim, const QString &name)
{
    return int(sim.state(name)["upgrades"].toArray().size());
}

} // namespace

class TestCliLine : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_tmp;
    QString m_package;

    QStringList watchArgs(const QStringList &more = {}) const
    {
        return QStringList{"upgrade", "--file", m_package, "--watch", "--every", "1", "--wait", "300", "--json"} + more;
    }

private slots:
    void initTestCase()
    {
        m_package = m_tmp.filePath("fw.bin");
        QVERIFY(packagemaker::writeZip(m_package, {{"InstallDesc", packagemaker::installDesc("HW-TEST", "romfs.img")},
                                                   {"romfs.img", packagemaker::pseudoRandom(60000, 5)}}));
    }

    void badWatchArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("logo watch building programs")
            << QStringList{"logo", "--boot", "x.jpg", "--watch", "--programs", "out"} << "does not go with --only, --programs";
        QTest::newRow("every zero") << QStringList{"--watch", "--every", "0"} << "--every takes seconds";
        QTest::newRow("every not a number") << QStringList{"--watch", "--every", "2s"} << "--every takes seconds";
        QTest::newRow("every without watch") << QStringList{"--every", "2"} << "go with --watch";
        QTest::newRow("retry without watch") << QStringList{"--retry-failed"} << "go with --watch";
        QTest::newRow("watch with only") << QStringList{"--watch", "--only", "127.0.215.1"} << "does not go with --only";
    }

    void badWatchArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BREVIK_APP_DIR", m_tmp.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(BREVIK_BIN_DIR "/brevikctl"),
                args.first() == "logo" ? args : QStringList{"upgrade", "--file", m_package} + args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(QString::fromUtf8(p.readAllStandardError()).contains(message), qPrintable(message));
    }

    // Thirty devices come off the line four at a time. Each is upgraded exactly once, by the
    // simulator's own count; one pulled out mid-transfer ends failed; one plugged in again
    // after its upgrade is left alone.
    void lineOfThirtyDevices()
    {
        constexpr int kDevices = 30;
        constexpr int kCut = 7;    // unplugged while its upgrade runs
        constexpr int kTwice = 12; // plugged in again later
        QJsonArray devices;
        for (int i = 1; i <= kDevices; ++i)
            devices << lineDevice(name(i), QStringLiteral("127.0.215.%1").arg(i), i == kCut ? 60000 : 100);
        DevSimFixture sim;
        sim.useControlFile();
        QVERIFY2(sim.start(devices), qPrintable(sim.error()));
        LineRun run(watchArgs(), m_tmp.path());

        int expectedLines = 0;
        for (int first = 1; first <= kDevices; first += 4) {
            QStringList wave;
            for (int i = first; i < first + 4 && i <= kDevices; ++i)
                wave << name(i);
            QStringList plug = plugLines("plug", wave);
            QStringList unplug = plugLines("unplug", wave);
            // Back again during the wave after its own.
            if (first - 4 <= kTwice && kTwice < first) {
                plug << "plug " + name(kTwice);
                unplug << "unplug " + name(kTwice);
            }
            QVERIFY(sim.control(plug));
            if (wave.contains(name(kCut))) {
                QVERIFY(sim.waitForState(name(kCut), [](const QJsonObject &s) { return !s["upgrades"].toArray().isEmpty(); },
                                         60000));
                QVERIFY(sim.control({"unplug " + name(kCut)}));
            }
            expectedLines += int(wave.size());
            QVERIFY2(run.waitForLines(expectedLines), run.errors().constData());
            QVERIFY(sim.control(unplug));
        }
        QCOMPARE(run.stop(), 1);
        const QList<QJsonObject> lines = run.lines();
        QCOMPARE(lines.size(), kDevices + 1);
        QCOMPARE(lines.last(), (QJsonObject{{"summary", QJsonObject{{"succeeded", kDevices - 1}, {"failed", 1}}}}));
        const QStringList macs = macsOf(lines);
        QCOMPARE(QSet<QString>(macs.begin(), macs.end()).size(), kDevices);
        for (int i = 1; i <= kDevices; ++i) {
            QCOMPARE(upgradesOf(sim, name(i)), 1);
            const QJsonObject line = lines[int(macs.indexOf(sim.state(name(i))["mac"].toString()))];
            QCOMPARE(line["success"].toBool(), i != kCut);
            QCOMPARE(line["ip"].toString(), QStringLiteral("127.0.215.%1").arg(i));
            // The report's own device object, every key of it.
            QCOMPARE(QStringList(line.keys()),
                     (QStringList{"cloudId", "elapsedSeconds", "final", "ip", "mac", "package", "statuses", "success"}));
            QCOMPARE(line["package"].toString(), QStringLiteral("fw.bin"));
        }
        QCOMPARE(sim.state(name(kCut))["upgrades"].toArray()[0].toObject()["status"].toString(), "unplugged");
        QCOMPARE(sim.state(name(kTwice))["plugIns"].toInt(), 2);
    }

    // A device that failed and comes back is worked again only with --retry-failed.
    void failedDeviceComingBack_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::addColumn<int>("upgrades");
        QTest::newRow("left alone") << false << 1;
        QTest::newRow("retried") << true << 2;
    }

    void failedDeviceComingBack()
    {
        QFETCH(bool, retry);
        QFETCH(int, upgrades);
        QJsonObject failing = lineDevice("bad", "127.0.216.1");
        failing["faults"] = QJsonObject{{"upgradeResult", 514}};
        DevSimFixture sim;
        sim.useControlFile();
        QVERIFY2(sim.start({failing, lineDevice("m1", "127.0.216.2"), lineDevice("m2", "127.0.216.3")}),
                 qPrintable(sim.error()));
        LineRun run(watchArgs(retry ? QStringList{"--retry-failed"} : QStringList{}), m_tmp.path());
        QVERIFY(sim.control({"plug bad"}));
        QVERIFY2(run.waitForLines(1), run.errors().constData());
        // Gone for one device's whole run, then back beside the next one.
        QVERIFY(sim.control({"unplug bad", "plug m1"}));
        QVERIFY(run.waitForLines(2));
        QVERIFY(sim.control({"plug bad", "plug m2"}));
        QVERIFY(run.waitForLines(3));
        if (retry)
            QVERIFY(run.waitForLines(4));
        QCOMPARE(run.stop(), 1);
        QCOMPARE(upgradesOf(sim, "bad"), upgrades);
        const QList<QJsonObject> lines = run.lines();
        QCOMPARE(lines.size(), 3 + upgrades);
        // Counted once, by its last end.
        QCOMPARE(lines.last(), (QJsonObject{{"summary", QJsonObject{{"succeeded", 2}, {"failed", 1}}}}));
    }

    // The OEM ID tab's provisioning on a line: devices one after another, each written and
    // switched once, the one that refuses every login counted as failed.
    void provisionLine()
    {
        QTemporaryDir app;
        QVERIFY(makeSqlCipherFile(app.filePath("license.db"), "Brevik7", productTableSql({"LINE1"}), nullptr));
        QJsonObject locked = lineDevice("locked", "127.0.216.32");
        locked["faults"] = QJsonObject{{"loginError", -11301}};
        DevSimFixture sim;
        sim.useControlFile();
        QVERIFY2(sim.start({lineDevice("p1", "127.0.216.31"), locked, lineDevice("p2", "127.0.216.33")}),
                 qPrintable(sim.error()));
        LineRun run({"provision", "--set-oemid", "--h264", "--watch", "--every", "1", "--wait", "300", "--json"}, app.path());
        int lines = 0;
        for (const QString device : {"p1", "locked", "p2"}) {
            QVERIFY(sim.control({"plug " + device}));
            QVERIFY2(run.waitForLines(++lines), run.errors().constData());
            // Still there on the next searches: not worked again.
            QVERIFY(sim.control({"unplug " + device, "plug " + device}));
        }
        QCOMPARE(run.stop(), 1);
        const QList<QJsonObject> out = run.lines();
        QCOMPARE(out.size(), 4);
        QCOMPARE(out[0]["ip"].toString(), "127.0.216.31");
        QCOMPARE(out[1]["ip"].toString(), "127.0.216.32");
        QCOMPARE(out[1]["success"].toBool(), false);
        QCOMPARE(out[2]["success"].toBool(), true);
        QCOMPARE(QStringList(out[2].keys()), (QStringList{"h265xResult", "ip", "result", "success"}));
        QCOMPARE(out[3], (QJsonObject{{"summary", QJsonObject{{"succeeded", 2}, {"failed", 1}}}}));
        for (const QString device : {"p1", "p2"}) {
            QCOMPARE(sim.state(device)["h265xWrites"].toArray().size(), 1);
            QCOMPARE(sim.state(device)["oemWrites"].toArray().size(), 1);
            QCOMPARE(sim.state(device)["oemId"].toString(), "LINE1");
        }
        QCOMPARE(sim.state("locked")["logins"].toObject()["refused"].toInt(), 1);
    }

    // The logo tab's batch on a line: each recorder that appears burned once.
    void logoLine()
    {
        const QString boot = m_tmp.filePath("boot.jpg");
        QVERIFY(writeJpegPicture(boot, 200, 100));
        DevSimFixture sim;
        sim.useControlFile();
        QVERIFY2(sim.start({lineDevice("r1", "127.0.216.51"), lineDevice("r2", "127.0.216.52")}), qPrintable(sim.error()));
        LineRun run({"logo", "--boot", boot, "--watch", "--every", "1", "--wait", "300", "--json"}, m_tmp.path());
        QVERIFY(sim.control({"plug r1"}));
        QVERIFY2(run.waitForLines(1), run.errors().constData());
        QVERIFY(sim.control({"plug r2"}));
        QVERIFY2(run.waitForLines(2), run.errors().constData());
        QCOMPARE(run.stop(), 0);
        const QList<QJsonObject> lines = run.lines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0]["ip"].toString(), "127.0.216.51");
        QCOMPARE(lines[1]["ip"].toString(), "127.0.216.52");
        QCOMPARE(lines[1]["mac"].toString(), sim.state("r2")["mac"].toString());
        QCOMPARE(lines[2], (QJsonObject{{"summary", QJsonObject{{"succeeded", 2}, {"failed", 0}}}}));
        for (const QString device : {"r1", "r2"}) {
            const QJsonArray u = sim.state(device)["upgrades"].toArray();
            QCOMPARE(u.size(), 1);
            QCOMPARE(u[0].toObject()["status"].toString(), "success");
        }
    }

    // The reader of the lines goes away (| head -1): the run stops searching, lets the devices
    // in progress finish and exits 1, rather than dying of SIGPIPE at the next line.
    void readerGoneStopsTheLine()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({lineDevice("fast", "127.0.216.41", 100, true), lineDevice("slow", "127.0.216.42", 1500, true),
                            lineDevice("slower", "127.0.216.43", 3000, true)}),
                 qPrintable(sim.error()));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BREVIK_APP_DIR", m_tmp.path());
        env.insert("BREVIK_BROADCAST", "127.255.255.255");
        p.setProcessEnvironment(env);
        const QString script = QStringLiteral("\"$0\" upgrade --file \"$1\" --watch --every 1 --wait 300 --json | head -1; "
                                              "exit \"${PIPESTATUS[0]}\"");
        p.start("bash", {"-c", script, QStringLiteral(BREVIK_BIN_DIR "/brevikctl"), m_package});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);  // 141 when killed by SIGPIPE
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("output lost"));
        QCOMPARE(QJsonDocument::fromJson(p.readAllStandardOutput()).object()["ip"].toString(), "127.0.216.41");
        for (const QString device : {"fast", "slow", "slower"}) {
            const QJsonArray u = sim.state(device)["upgrades"].toArray();
            QCOMPARE(u.size(), 1);
            QCOMPARE(u[0].toObject()["status"].toString(), "success");
        }
    }

    // SIGTERM while devices burn: no more searches, every started device still finishes and
    // has its line, and the summary adds up.
    void stopSignalLosesNoResult_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void stopSignalLosesNoResult()
    {
        QFETCH(int, signal);
        QJsonArray devices;
        for (int i = 1; i <= 6; ++i) {
            QJsonObject d = lineDevice(name(i), QStringLiteral("127.0.216.%1").arg(10 + i), 1500);
            d["plugged"] = i <= 4;
            devices << d;
        }
        DevSimFixture sim;
        sim.useControlFile();
        QVERIFY2(sim.start(devices), qPrintable(sim.error()));
        LineRun run(watchArgs(), m_tmp.path());
        QVERIFY(sim.waitForState(name(2), [](const QJsonObject &s) { return !s["upgrades"].toArray().isEmpty(); },
                                 60000));
        ::kill(pid_t(run.process().processId()), signal);
        // Plugged in after the stop: no search may find them any more.
        QVERIFY(sim.control({"plug " + name(5), "plug " + name(6)}));
        QCOMPARE(run.stop(signal), 0);
        const QList<QJsonObject> lines = run.lines();
        QVERIFY2(!lines.isEmpty(), run.rawOutput().constData());
        QStringList started;
        for (int i = 1; i <= 6; ++i) {
            const QJsonArray u = sim.state(name(i))["upgrades"].toArray();
            if (u.isEmpty())
                continue;
            started << sim.state(name(i))["mac"].toString();
            QCOMPARE(u.size(), 1);
            QCOMPARE(u[0].toObject()["status"].toString(), "success");  // never cut
        }
        QVERIFY(!started.contains(sim.state(name(5))["mac"].toString()));
        QVERIFY(!started.contains(sim.state(name(6))["mac"].toString()));
        QStringList macs = macsOf(lines);
        macs.sort();
        started.sort();
        QCOMPARE(macs, started);
        QCOMPARE(lines.last(),
                 (QJsonObject{{"summary", QJsonObject{{"succeeded", int(started.size())}, {"failed", 0}}}}));
    }
};

QTEST_GUILESS_MAIN(TestCliLine)
#include "tst_cli_line.moc"
