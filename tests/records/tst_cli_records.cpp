// brevikctl upload-records against the record server: output and exit codes, and no record
// lost when the upload or a record writer is killed at any moment.
#include "oem/factorylog.h"
#include "recordqueue.h"
#include "recordserverfixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace recordqueue;

namespace {

const QString kAddress = QStringLiteral("127.0.122.1");
const QString kBrevikctl = QStringLiteral(BREVIKCTL_PATH);
const QString kWriter = QStringLiteral(RECORDWRITER_PATH);

struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class CliRecordsTest : public QObject
{
    Q_OBJECT
    RecordServerFixture m_server;
    std::unique_ptr<QTemporaryDir> m_app;

    QString app() const { return m_app->path(); }
    QString dailyPath() const { return app() + "/oemidupload/unupload/" + dailyLogName(kPcMac, QDate(2020, 7, 24)); }

    QStringList serverArgs() const
    {
        return {"upload-records", "--host", m_server.host(), "--port", QString::number(m_server.port()), "--ca",
                m_server.caFile()};
    }

    CliResult brevikctl(const QStringList &args)
    {
        QProcess p;
        p.start(kBrevikctl, args);
        CliResult r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    QList<QByteArray> queueRecords(int first, int count)
    {
        QList<QByteArray> records;
        QByteArray bytes;
        for (int n = first; n < first + count; ++n) {
            records.append(line(n));
            bytes += line(n) + '\n';
        }
        writeFile(dailyPath(), bytes);
        return records;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.makeCertificates("IP:127.0.122.1"), qPrintable(m_server.error()));
    }

    void init()
    {
        m_app = std::make_unique<QTemporaryDir>();
        qputenv("BREVIK_APP_DIR", QFile::encodeName(app()));
        QVERIFY(ensureUploadDirs(app()));
    }

    void exitCodes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("all accepted") << "accept" << 3 << kAddress << 0 << QByteArray("loaded3item,failed0item,total3item\n")
                                      << QByteArray();
        QTest::newRow("some failed") << "refuse-every" << 3 << kAddress << 1
                                     << QByteArray("loaded2item,failed1item,total3item\n") << QByteArray();
        QTest::newRow("empty queue") << "accept" << 0 << kAddress << 2 << QByteArray()
                                     << QByteArray("the dir is empty\n");
        QTest::newRow("net is failed") << "accept" << 2 << "no-such-record-server.invalid" << 2 << QByteArray()
                                       << QByteArray("net is failed\n");
        QTest::newRow("upload error") << "headers-only" << 2 << kAddress << 2 << QByteArray()
                                      << QByteArray("upload error\n");
    }
    void exitCodes()
    {
        QFETCH(QString, mode);
        QFETCH(int, records);
        QFETCH(QString, host);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QVERIFY2(m_server.start(kAddress, mode), qPrintable(m_server.error()));
        if (records > 0)
            queueRecords(1, records);
        QStringList args = serverArgs();
        args[2] = host;
        const CliResult r = brevikctl(args);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, out);
        QVERIFY2(r.err.endsWith(err), r.err.constData());  // the TLS library may have said more
    }

    void serverFromSettings()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        queueRecords(1, 1);
        writeFile(app() + "/Config.ini", QStringLiteral("[FactoryRecord]\nServerHost=%1\nServerPort=%2\nCaFile=%3\n")
                                             .arg(m_server.host())
                                             .arg(m_server.port())
                                             .arg(m_server.caFile())
                                             .toUtf8());
        const CliResult r = brevikctl({"upload-records"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("loaded1item,failed0item,total1item\n"));
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("stream");  // what the right stream starts with
        QTest::newRow("help") << QStringList{"upload-records", "--help"} << 0
                              << QByteArray("usage: brevikctl upload-records [--host H] [--port P] [--ca FILE]");
        QTest::newRow("bad port") << QStringList{"upload-records", "--port", "x"} << 2
                                  << QByteArray("brevikctl upload-records: --port takes a number from 1 to 65535\n"
                                                "usage: brevikctl upload-records");
        QTest::newRow("unknown option") << QStringList{"upload-records", "--hots", "a"} << 2
                                        << QByteArray("brevikctl upload-records: Unknown option 'hots'.\n"
                                                      "usage: brevikctl upload-records");
        QTest::newRow("positional") << QStringList{"upload-records", "extra"} << 2
                                    << QByteArray("brevikctl upload-records: unexpected argument 'extra'\n"
                                                  "usage: brevikctl upload-records");
    }
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, stream);
        const CliResult r = brevikctl(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2((exitCode == 0 ? r.out : r.err).startsWith(stream), (r.out + r.err).constData());
    }

    // SIGKILL at random moments of upload runs: afterwards every record is in the archive,
    // in "failed.log" or still queued. Then runs to the end file every record as uploaded.
    void killedUploadLosesNothing()
    {
        QVERIFY2(m_server.start(kAddress, "refuse-every", {"--every", "5"}), qPrintable(m_server.error()));
        const QList<QByteArray> records = queueRecords(1, 40);
        QRandomGenerator random(QRandomGenerator::global()->generate());
        // One whole run first: it says how long a run takes on this machine now, so the kills
        // fall inside runs however fast or loaded the machine is.
        QElapsedTimer whole;
        whole.start();
        QVERIFY(brevikctl(serverArgs()).exitCode >= 0);
        const int runMs = int(std::max<qint64>(2, whole.elapsed()));
        QElapsedTimer budget;
        budget.start();
        int kills = 0;
        for (int i = 0; i < 30 && budget.elapsed() < 40000; ++i) {
            if (queued(app()).isEmpty())  // the runs got through: queue the same records again
                queueRecords(1, 40);
            QProcess p;
            p.start(kBrevikctl, serverArgs());
            QVERIFY(p.waitForStarted(5000));
            QTest::qSleep(int(random.bounded(runMs * 9 / 10)));  // a moment inside the run
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            kills += p.exitStatus() == QProcess::CrashExit ? 1 : 0;
            const QList<QByteArray> lost = missing(app(), records);
            QVERIFY2(lost.isEmpty(), qPrintable(QString("run %1: lost %2").arg(i).arg(QString::fromLatin1(lost.join(' ')))));
        }
        QVERIFY2(kills > 0, "no run was killed");
        for (int i = 0; i < 12 && !queued(app()).isEmpty(); ++i)
            QVERIFY(brevikctl(serverArgs()).exitCode >= 0);
        QVERIFY(queued(app()).isEmpty());
        for (const QByteArray &r : records)
            QVERIFY2(archived(app()).contains(r), r.constData());
    }

    // SIGKILL at random moments of record writing: every record reported as written is
    // in the queue file, and the file holds whole lines only.
    void killedWriterLosesNothingShown()
    {
        QRandomGenerator random(QRandomGenerator::global()->generate());
        QElapsedTimer budget;
        budget.start();
        int next = 0;
        QList<QByteArray> shown;
        for (int i = 0; i < 20 && budget.elapsed() < 20000; ++i) {
            QProcess p;
            p.start(kWriter, {app(), QString::number(next), "100000"});
            QVERIFY(p.waitForStarted(5000));
            QTest::qSleep(int(random.bounded(150)));
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            for (const QByteArray &l : p.readAllStandardOutput().split('\n'))
                if (l.startsWith("written "))
                    shown.append(l.mid(8));
            next += 100000;
        }
        QVERIFY(!shown.isEmpty());
        QSet<QByteArray> serials;
        for (const QByteArray &l : queued(app())) {
            QCOMPARE(RecordFormatFields(l), 6);
            serials.insert(l.left(l.indexOf(',')));
        }
        for (const QByteArray &s : shown)
            QVERIFY2(serials.contains(s), s.constData());
    }

    // A writer appending records while upload runs come and go: the lines it adds after a
    // run read the file are kept for the next run, in this process or another.
    void writerAndUploadsTogether()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        QProcess writer;
        writer.start(kWriter, {app(), "500000", "1000"});
        QVERIFY(writer.waitForStarted(5000));
        int runs = 0;
        while (writer.state() == QProcess::Running && runs < 200) {
            brevikctl(serverArgs());
            ++runs;
        }
        QVERIFY(writer.waitForFinished(120000));
        QCOMPARE(writer.exitCode(), 0);
        brevikctl(serverArgs());
        QCOMPARE(queued(app()), QList<QByteArray>{});
        QSet<QByteArray> serials;
        for (const QByteArray &l : archived(app()))
            serials.insert(l.left(l.indexOf(',')));
        QCOMPARE(serials.size(), 1000);
        QVERIFY2(runs > 1, "no upload ran beside the writer");
    }

private:
    static int RecordFormatFields(const QByteArray &l) { return int(l.split(',').size()); }
};

QTEST_GUILESS_MAIN(CliRecordsTest)
#include "tst_cli_records.moc"
