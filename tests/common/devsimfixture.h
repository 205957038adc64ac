// Starts the device simulator for one test: a temporary config and state directory, the
// process itself, and readers for the state files it writes.
//
//   DevSimFixture sim;
//   QVERIFY2(sim.start({DevSimFixture::device("cam", "127.0.9.1")}), qPrintable(sim.error()));
//   ... SdkLogin("127.0.9.1", 34567, ...) ...
//   QCOMPARE(sim.state("cam")["logins"].toObject()["total"].toInt(), 1);
//
// Link Qt6::Core and depend on the devsim target; DEVSIM_PATH may name the executable,
// otherwise it is looked up beside the other programs of the build.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <vector>

#ifndef DEVSIM_PATH
#define DEVSIM_PATH BREVIK_BIN_DIR "/devsim"
#endif

class DevSimFixture {
public:
    DevSimFixture()
    {
        // Searches and address changes must stay on loopback whatever the caller forgot.
        if (qEnvironmentVariableIsEmpty("BREVIK_BROADCAST"))
            qputenv("BREVIK_BROADCAST", "127.255.255.255");
        // A discovery port of this test process's own, so searches and address changes
        // reach only its simulator even when other test runs share the machine.
        if (qEnvironmentVariableIsEmpty("BREVIK_DISCOVERY_PORT"))
            qputenv("BREVIK_DISCOVERY_PORT", QByteArray::number(20000 + QCoreApplication::applicationPid() % 30000));
        // The same for ONVIF cameras' WS-Discovery, above the system's ephemeral ports.
        if (qEnvironmentVariableIsEmpty("BREVIK_WSD_ADDRESS"))
            qputenv("BREVIK_WSD_ADDRESS",
                    "127.255.255.255:" + QByteArray::number(61000 + QCoreApplication::applicationPid() % 4000));
    }
    ~DevSimFixture() { stop(); }
    DevSimFixture(const DevSimFixture &) = delete;
    DevSimFixture &operator=(const DevSimFixture &) = delete;

    // A device with defaults for everything but its name and address; the MAC is derived
    // from the address so devices of one test never share one.
    static QJsonObject device(const QString &name, const QString &ip)
    {
        const QStringList o = ip.split('.');
        QString mac = QString::asprintf("02:00:%02x:%02x:%02x:%02x", o.value(0).toInt(),
                                        o.value(1).toInt(), o.value(2).toInt(), o.value(3).toInt());
        return QJsonObject{{"name", name},
                           {"ip", ip},
                           {"mac", mac},
                           {"serial", "SN" + QString(mac).remove(':')},
                           {"deviceType", 1},
                           {"version", "V1.0.0.TEST"},
                           {"buildDate", "2021-03-04"},
                           {"hardware", "HW-TEST"},
                           {"vendor", "General"},
                           {"burnMs", 100}};
    }

    // onvif: simulated ONVIF cameras beside the devices.
    bool start(const QJsonArray &devices, int readyWaitMs = 15000, const QJsonArray &onvif = QJsonArray())
    {
        stop();
        m_error.clear();
        if (!m_dir.isValid())
            return fail("no temporary directory");
        m_configPath = m_dir.filePath("devices.json");
        QFile cfg(m_configPath);
        if (!cfg.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail("cannot write " + m_configPath);
        cfg.write(QJsonDocument(QJsonObject{{"devices", devices}, {"onvif", onvif}}).toJson());
        cfg.close();
        QDir().mkpath(stateDir());
        m_process.setProgram(QStringLiteral(DEVSIM_PATH));
        QStringList args{"--config", m_configPath, "--state", stateDir(), "--exit-with-parent"};
        if (m_controlled) {
            QFile(controlPath()).remove();
            m_controlSent = 0;
            args << "--control" << controlPath();
        }
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return fail("devsim did not start: " + m_process.errorString());
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains("devsim ready\n")) {
            if (m_process.state() != QProcess::Running)
                return fail("devsim exited: " + QString::fromLocal8Bit(m_process.readAllStandardError()));
            if (t.elapsed() > readyWaitMs)
                return fail("devsim not ready in time");
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        return true;
    }

    // SIGTERM and wait; the exit code (-1 when it had to be killed or was not running).
    int stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return -1;
        m_process.terminate();
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return -1;
        }
        m_stderr += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Before start(): the simulator takes plug and unplug lines from a file (control()).
    void useControlFile() { m_controlled = true; }
    QString controlPath() const { return m_dir.filePath("control"); }
    // Appends lines such as "plug cam" to the control file; true once the simulator has
    // dealt with every line sent so far (carried out or rejected).
    bool control(const QStringList &lines, int waitMs = 10000)
    {
        QFile f(controlPath());
        if (!m_controlled || !f.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        f.write((lines.join('\n') + '\n').toUtf8());
        f.close();
        m_controlSent += int(lines.size());
        QElapsedTimer t;
        t.start();
        for (;;) {
            const QJsonObject s = controlState();
            if (s["applied"].toInt() + s["rejectedCount"].toInt() >= m_controlSent)
                return true;
            if (t.elapsed() > waitMs || !running())
                return false;
            QThread::msleep(20);
        }
    }
    // What the simulator made of the control file so far.
    QJsonObject controlState() const
    {
        QFile f(stateDir() + "/.control.json");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    QString error() const { return m_error; }
    QString stderrText() { return QString::fromLocal8Bit(m_stderr + m_process.readAllStandardError()); }
    QString configPath() const { return m_configPath; }
    QString stateDir() const { return m_dir.filePath("state"); }
    QString deviceDir(const QString &name) const { return stateDir() + "/" + name; }
    QString scratchPath(const QString &file) const { return m_dir.filePath(file); }

    // The device's state file as written last; empty when it does not exist (yet).
    QJsonObject state(const QString &name) const
    {
        QFile f(stateDir() + "/" + name + ".json");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // The file names of the upgrade files the device received, in order.
    QStringList receivedFiles(const QString &name) const
    {
        QStringList files;
        for (const QJsonValue &u : state(name)["upgrades"].toArray())
            files << u.toObject()["fileName"].toString();
        return files;
    }

    // Polls the state file until `ready` holds; false after waitMs.
    bool waitForState(const QString &name, const std::function<bool(const QJsonObject &)> &ready,
                      int waitMs = 10000) const
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            if (ready(state(name)))
                return true;
            if (t.elapsed() > waitMs)
                return false;
            QThread::msleep(20);
        }
    }

    // The most upgrades the named devices were running at the same moment, by their own
    // records; each must have finished exactly one upgrade with `status`. -1 when one has not.
    int mostUpgradesAtOnce(const QStringList &names, const QString &status = "success") const
    {
        std::vector<std::pair<double, int>> edges;
        for (const QString &name : names) {
            const bool done = waitForState(name, [](const QJsonObject &s) {
                const QJsonArray u = s["upgrades"].toArray();
                return u.size() == 1 && u[0].toObject()["end"].toDouble() > 0;
            });
            const QJsonObject u = state(name)["upgrades"].toArray()[0].toObject();
            if (!done || u["status"].toString() != status)
                return -1;
            edges.push_back({u["start"].toDouble(), +1});
            edges.push_back({u["end"].toDouble(), -1});  // an end sorts before a start at the same ms
        }
        std::sort(edges.begin(), edges.end());
        int running = 0, most = 0;
        for (const auto &e : edges)
            most = std::max(most, running += e.second);
        return most;
    }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_configPath;
    QString m_error;
    QByteArray m_stderr;
    bool m_controlled = false;
    int m_controlSent = 0;
};
