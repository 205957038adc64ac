// Factory records from end to end: `brevikctl provision` against simulated devices writes
// the day's queue file, `brevikctl upload-records` files what the record server accepts and
// refuses, and a provisioning run killed at any moment loses no record it has shown.
// Devices on 127.0.200.x - 127.0.201.x, the record server on 127.0.210.1.
#include "../oem/sqlcipherfile.h"
#include "common/devsimfixture.h"
#include "oem/factorylog.h"
#include "common/recordqueue.h"
#include "recordserverfixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace recordqueue;

namespace {

const QString kServerAddress = QStringLiteral("127.0.210.1");
const QByteArray kOemId = "BRV-E2E";
const QByteArray kDbKey = "Brevik7";  // the product database key's default

QString deviceIp(int block, int host)
{
    return QStringLiteral("127.0.%1.%2").arg(block).arg(host);
}

// The serial the simulator fixture gives the device on `ip` (derived from its MAC).
QByteArray serialOf(const QString &ip)
{
    return DevSimFixture::device(QString(), ip)["serial"].toString().toUtf8();
}

QJsonArray devices(int block, int count)
{
    QJsonArray list;
    for (int host = 1; host <= count; ++host)
        list.append(DevSimFixture::device(QStringLiteral("dev%1").arg(host), deviceIp(block, host)));
    return list;
}

QByteArray serialOfLine(const QByteArray &line)
{
    return line.left(line.indexOf(','));
}

QByteArray burnTimeOfLine(const QByteArray &line)
{
    return line.split(',').value(3);
}

struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class RecordsEndToEndTest : public QObject
{
    Q_OBJECT
    DevSimFixture m_sim;
    RecordServerFixture m_server;
    std::unique_ptr<QTemporaryDir> m_app;

    QString app() const { return m_app->path(); }

    QStringList uploadArgs() const
    {
        return {"upload-records", "--host", m_server.host(), "--port", QString::number(m_server.port()), "--ca",
                m_server.caFile()};
    }

    static QStringList provisionArgs() { return {"provision", "--set-oemid", "--allow-repeat", "--wait", "800"}; }

    void startBrevikctl(QProcess &p, const QStringList &args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BREVIK_APP_DIR", app());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(BREVIKCTL_PATH), args);
    }

    CliResult brevikctl(const QStringList &args) const
    {
        QProcess p;
        startBrevikctl(p, args);
        CliResult r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // Queue files of the day (every queue file but "failed.log").
    QStringList dayFiles() const
    {
        QStringList names = QDir(queueDir(app())).entryList({"*.log"}, QDir::Files);
        names.removeAll(QStringLiteral("failed.log"));
        return names;
    }

    QList<QByteArray> dayLines() const
    {
        QList<QByteArray> lines;
        for (const QString &name : dayFiles())
            for (const QByteArray &l : readFile(queueDir(app()) + '/' + name).split('\n'))
                if (!l.isEmpty())
                    lines.append(l);
        return lines;
    }

    QList<QByteArray> failedLines() const
    {
        QList<QByteArray> lines;
        for (const QByteArray &l : readFile(queueDir(app()) + "/failed.log").split('\n'))
            if (!l.isEmpty())
                lines.append(l);
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.makeCertificates("IP:" + kServerAddress), qPrintable(m_server.error()));
    }

    void init()
    {
        m_app = std::make_unique<QTemporaryDir>();
        QVERIFY(m_app->isValid());
        QString error;
        QVERIFY2(makeSqlCipherFile(app() + "/license.db", kDbKey, productTableSql({kOemId}), &error),
                 qPrintable(error));
    }

    // Provision six devices, upload with the server refusing every third record, then upload
    // again: the refused records, and only they, go out the second time.
    void provisionThenUpload()
    {
        constexpr int kBlock = 200;
        constexpr int kDevices = 6;
        QVERIFY2(m_sim.start(devices(kBlock, kDevices)), qPrintable(m_sim.error()));
        const QDate before = QDate::currentDate();
        const CliResult provision = brevikctl({"provision", "--set-oemid", "--wait", "3000"});
        QCOMPARE(provision.exitCode, 0);
        QStringList expectedOut;
        for (int host = 1; host <= kDevices; ++host)
            expectedOut << deviceIp(kBlock, host) + "\tSet OEMID Success\t";
        QCOMPARE(QString::fromUtf8(provision.out).split('\n', Qt::SkipEmptyParts), expectedOut);

        // One line per device in the day's file, each with a check code the server accepts.
        const QString pcMac = getPcMac();
        QVERIFY(!pcMac.isEmpty());
        const QStringList dayNames{dailyLogName(pcMac, before), dailyLogName(pcMac, QDate::currentDate())};
        QCOMPARE(dayFiles().size(), 1);
        QVERIFY2(dayNames.contains(dayFiles().first()), qPrintable(dayFiles().first()));
        const QList<QByteArray> records = dayLines();
        QCOMPARE(records.size(), kDevices);
        QSet<QByteArray> serials;
        for (const QByteArray &r : records) {
            const QList<QByteArray> f = r.split(',');
            QCOMPARE(f.size(), 6);
            QCOMPARE(f[2], kOemId);
            QCOMPARE(f[4], pcMac.toUtf8());
            serials.insert(f[0]);
        }
        for (int host = 1; host <= kDevices; ++host)
            QVERIFY2(serials.contains(serialOf(deviceIp(kBlock, host))), qPrintable(deviceIp(kBlock, host)));

        // First upload: the 3rd and 6th records are refused.
        QVERIFY2(m_server.start(kServerAddress, "refuse-every", {"--every", "3"}), qPrintable(m_server.error()));
        const CliResult first = brevikctl(uploadArgs());
        QCOMPARE(first.exitCode, 1);
        QCOMPARE(first.out, QByteArray("loaded4item,failed2item,total6item\nrefused by the server: 2\n"));
        QCOMPARE(dayFiles(), QStringList());
        const QList<QByteArray> refused{records[2], records[5]};
        QCOMPARE(failedLines(), refused);
        QCOMPARE(archived(app()), (QList<QByteArray>{records[0], records[1], records[3], records[4]}));
        QCOMPARE(m_server.records().size(), 4);
        for (const QJsonObject &accepted : m_server.records())
            QVERIFY(serialOfLine(refused[0]) != accepted["serialNumber"].toString().toUtf8() &&
                    serialOfLine(refused[1]) != accepted["serialNumber"].toString().toUtf8());

        // Second upload: only the two refused records are sent, and now accepted.
        QVERIFY2(m_server.start(kServerAddress, "accept"), qPrintable(m_server.error()));
        const CliResult second = brevikctl(uploadArgs());
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.out, QByteArray("loaded2item,failed0item,total2item\n"));
        const QList<QJsonObject> sent = m_server.requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0]["serialNumber"].toString().toUtf8(), serialOfLine(refused[0]));
        QCOMPARE(sent[1]["serialNumber"].toString().toUtf8(), serialOfLine(refused[1]));

        // Every record accounted for: all six archived, nothing queued.
        QCOMPARE(queued(app()), QList<QByteArray>());
        QList<QByteArray> archive = archived(app());
        QList<QByteArray> sortedRecords = records;
        std::sort(archive.begin(), archive.end());
        std::sort(sortedRecords.begin(), sortedRecords.end());
        QCOMPARE(archive, sortedRecords);
    }

    // SIGKILL at random moments of provisioning runs, with uploads now and then: every
    // record ever seen in a queue file and every device a finished run showed as "Set OEMID
    // Success" is still in the queue, the archive or "failed.log".
    void killedProvisionLosesNothingShown()
    {
        constexpr int kBlock = 201;
        constexpr int kDevices = 8;
        QVERIFY2(m_sim.start(devices(kBlock, kDevices)), qPrintable(m_sim.error()));
        QVERIFY2(m_server.start(kServerAddress, "refuse-every", {"--every", "3"}), qPrintable(m_server.error()));

        QSet<QByteArray> seen;  // record lines seen on disk at any time
        struct Shown {
            QByteArray serial;
            QByteArray notBefore;  // the run's start, as a burn time
        };
        QList<Shown> shown;
        auto collectSeen = [&] {
            for (const QByteArray &l : queued(app()))
                seen.insert(l);
        };
        auto checkAccounted = [&](int run) {
            const QList<QByteArray> present = archived(app()) + queued(app());
            const QSet<QByteArray> presentSet(present.begin(), present.end());
            for (const QByteArray &l : seen)
                QVERIFY2(presentSet.contains(l), qPrintable(QString("run %1: lost %2").arg(run).arg(l)));
            for (const Shown &s : shown) {
                bool found = false;
                for (const QByteArray &l : present)
                    found = found || (serialOfLine(l) == s.serial && burnTimeOfLine(l) >= s.notBefore);
                QVERIFY2(found, qPrintable(QString("run %1: no record of %2 shown as written").arg(run).arg(s.serial)));
            }
        };

        QRandomGenerator random(QRandomGenerator::global()->generate());
        QElapsedTimer budget;
        budget.start();
        qint64 fullRunMs = 0;
        int kills = 0;
        int finished = 0;
        for (int run = 0; run < 30 && budget.elapsed() < 90000; ++run) {
            const QByteArray startedAt = burnTimeText(QDateTime::currentDateTime()).toUtf8();
            QProcess provision;
            startBrevikctl(provision, provisionArgs());
            QVERIFY(provision.waitForStarted(10000));
            QElapsedTimer runTime;
            runTime.start();
            // The first run goes to its end and tells how long a run takes here; later runs
            // are killed somewhere between their start and a little after that length.
            const qint64 killAt = run == 0 ? -1 : qint64(random.bounded(int(fullRunMs) + 200));
            QProcess upload;
            if (run % 3 == 2)  // an upload beside the provisioning run
                startBrevikctl(upload, uploadArgs());
            while (provision.state() != QProcess::NotRunning) {
                collectSeen();
                if (killAt >= 0 && runTime.elapsed() >= killAt) {
                    ::kill(pid_t(provision.processId()), SIGKILL);
                    break;
                }
                provision.waitForFinished(5);
                QVERIFY2(runTime.elapsed() < 120000, "provisioning run did not end");
            }
            if (provision.state() != QProcess::NotRunning)
                QVERIFY(provision.waitForFinished(30000));
            if (upload.state() != QProcess::NotRunning)
                QVERIFY(upload.waitForFinished(60000));
            if (provision.exitStatus() == QProcess::CrashExit) {
                ++kills;
            } else {
                ++finished;
                if (run == 0) {
                    fullRunMs = runTime.elapsed();
                    QCOMPARE(provision.exitCode(), 0);
                }
            }
            // Whatever the run printed before it ended is its rows' final text.
            for (const QByteArray &l : provision.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> cells = l.split('\t');
                if (cells.value(1) == "Set OEMID Success")
                    shown.append({serialOf(QString::fromUtf8(cells[0])), startedAt});
            }
            if (run == 0)  // a loaded machine may leave a device out of a short search
                QVERIFY(!shown.isEmpty() && shown.size() <= kDevices);
            collectSeen();
            checkAccounted(run);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(kills > 0, "no provisioning run was killed");
        QVERIFY(!seen.isEmpty());

        // Uploads to the end: every record reaches the archive, none stays queued.
        QVERIFY2(m_server.start(kServerAddress, "accept"), qPrintable(m_server.error()));
        for (int i = 0; i < 5 && !queued(app()).isEmpty(); ++i)
            QVERIFY(brevikctl(uploadArgs()).exitCode >= 0);
        QCOMPARE(queued(app()), QList<QByteArray>());
        const QList<QByteArray> archive = archived(app());
        for (const QByteArray &l : seen)
            QVERIFY2(archive.contains(l), l.constData());
        qInfo("%d runs killed, %d finished, %lld records seen", kills, finished, qlonglong(seen.size()));
    }
};

QTEST_GUILESS_MAIN(RecordsEndToEndTest)
#include "tst_records_e2e.moc"
