// brevikctl upload-records against the record server: output and exit codes, and no record
// lost when the upload or a record writer is killed at any moment.
#include "oem/factorylog.h"
#include "common/recordqueue.h"
#include "recordserverfixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct MeasuredRun {
    int exitCode = -1;  // -1: ended by a signal or did not end
    int signal = 0;
    long peakRssKb = 0;
    QByteArray out;
    QByteArray err;
};

// Runs brevikctl in a child of its own and reaps it itself, so that the peak memory is
// that run's alone; `fileLimit` > 0 puts a file-size limit (bytes) on it.
MeasuredRun runMeasured(const QStringList &args, const QString &scratch, rlim_t fileLimit = 0)
{
    QList<QByteArray> argBytes{QFile::encodeName(kBrevikctl)};
    for (const QString &a : args)
        argBytes.append(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray outPath = QFile::encodeName(scratch + "/run.out");
    const QByteArray errPath = QFile::encodeName(scratch + "/run.err");
    MeasuredRun r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        if (fileLimit > 0) {
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        return r;
    int status = 0;
    rusage usage{};
    QElapsedTimer t;
    t.start();
    pid_t done = 0;
    while ((done = ::wait4(pid, &status, WNOHANG, &usage)) == 0 && t.elapsed() < 120000)
        QTest::qSleep(20);
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::wait4(pid, &status, 0, &usage);
        return r;
    }
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    r.peakRssKb = usage.ru_maxrss;
    r.out = readFile(QFile::decodeName(outPath));
    r.err = readFile(QFile::decodeName(errPath));
    return r;
}

} // namespace

class CliRecordsTest : public QObject
{
    Q_OBJECT
    RecordServerFixture m_server;
    std::unique_ptr<QTemporaryDir> m_app;

    QString app() const { return m_app->path(); }
    QString dailyPath() const { return queueFile(app()); }

    QStringList serverArgs() const
    {
        return {"upload-records", "--host", m_server.host(), "--port", QString::number(m_server.port()), "--ca",
                m_server.caFile()};
    }

    CliResult brevikctl(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment())
    {
        QProcess p;
        if (!env.isEmpty())
            p.setProcessEnvironment(env);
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

    // The run names the day's archive after this PC's adapter.
    QString archivePath() const
    {
        return app() + "/oemidupload/upload/" + dailyLogName(getPcMac(), QDate::currentDate());
    }

    void writeSettings(const QString &extra = QString())
    {
        writeFile(app() + "/Config.ini", ("[FactoryRecord]\n" + extra).toUtf8());
    }

    QList<QByteArray> queueRecords(int first, int count)
    {
        writeQueue(app(), numbered(first, count));
        return lines(numbered(first, count));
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
                                     << QByteArray("loaded2item,failed1item,total3item\nrefused by the server: 1\n")
                                     << QByteArray();
        QTest::newRow("empty queue") << "accept" << 0 << kAddress << 2 << QByteArray()
                                     << QByteArray("the dir is empty\n");
        QTest::newRow("net is failed") << "accept" << 2 << "no-such-record-server.invalid" << 2 << QByteArray()
                                       << QByteArray("net is failed\nserver not found: 1\n");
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

    // Two runs of one folder at once: while the first waits for an answer, the second
    // reads and sends nothing, says why and exits 2.
    void secondRunAtOnceExitsTwo()
    {
        QVERIFY2(m_server.start(kAddress, "silent"), qPrintable(m_server.error()));
        queueRecords(1, 2);
        writeSettings("ResponseTimeoutMs=2000\n");
        QProcess first;
        first.start(kBrevikctl, serverArgs() + QStringList{"--json"});
        QVERIFY(first.waitForStarted(5000));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 1, 30000);
        const auto before = snapshot(app());
        const CliResult second = brevikctl(serverArgs() + QStringList{"--json"});
        QCOMPARE(second.exitCode, 2);
        QVERIFY2(second.err.endsWith("Another upload of the factory records is running\n"), second.err.constData());
        QCOMPARE(QJsonDocument::fromJson(second.out).object()["end"].toString(), QStringLiteral("busy"));
        QCOMPARE(snapshot(app()), before);
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(QJsonDocument::fromJson(first.readAllStandardOutput()).object()["total"].toInt(), 2);
        QCOMPARE(m_server.requests().size(), 2);
    }

    // TLS 1.2 at the least, even where the system's configuration allows older versions
    // (the configuration given here lowers the security level that would refuse them).
    void tlsFloor_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("requests");
        QTest::newRow("TLS 1.0 only") << "1.0" << 2 << 0;
        QTest::newRow("TLS 1.1 only") << "1.1" << 2 << 0;
        QTest::newRow("TLS 1.2") << "1.2" << 0 << 1;
    }
    void tlsFloor()
    {
        QFETCH(QString, version);
        QFETCH(int, exitCode);
        QFETCH(int, requests);
        QVERIFY2(m_server.start(kAddress, "accept", {"--max-tls", version}), qPrintable(m_server.error()));
        queueRecords(1, 1);
        const QString conf = app() + "/openssl-old.cnf";
        writeFile(conf, "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
                        "[tls]\nMinProtocol = TLSv1\nCipherString = DEFAULT:@SECLEVEL=0\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OPENSSL_CONF", conf);
        const CliResult r = brevikctl(serverArgs(), env);
        QVERIFY2(r.exitCode == exitCode, (r.out + r.err).constData());
        QCOMPARE(m_server.requests().size(), requests);
        if (exitCode == 2)
            QVERIFY2(r.err.endsWith("net is failed\nsecure connection failed: 1\n"), r.err.constData());
    }

    // A CA file named on the command line that is not a regular file is refused at once.
    void caFileMustBeARegularFile()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        queueRecords(1, 1);
        const QString fifo = app() + "/ca.pem";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QStringList args = serverArgs();
        args.last() = fifo;
        const CliResult r = brevikctl(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QFile::encodeName(fifo) + ": not a regular file\n"), r.err.constData());
        QVERIFY2(r.err.endsWith("The trusted certificates cannot be loaded\n"), r.err.constData());
        QCOMPARE(m_server.requests().size(), 0);
    }

    // Past the file-size limit a write fails like a full disk: the run is not killed half-way
    // through a line, rolls back and keeps the queue. A later run files each record once and
    // sends none that it had archived.
    void fileSizeLimit_data()
    {
        QTest::addColumn<QString>("full");  // the file that reaches the limit
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("archive") << "archive" << QByteArray("create upload successful file failed\nThe queue files are kept\n");
        QTest::newRow("failed.log") << "failed.log" << QByteArray("create upload unsuccessful file failed\nThe queue files are kept\n");
    }
    void fileSizeLimit()
    {
        QFETCH(QString, full);
        QFETCH(QByteArray, err);
        const bool archiveFull = full == QLatin1String("archive");
        QByteArray earlier;  // earlier lines of the archive
        QByteArray queue;
        QList<QByteArray> records;
        rlim_t limit = 0;
        if (archiveFull) {
            QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
            earlier = queueBytes(numbered(1000, 20));
            QVERIFY(writeFile(archivePath(), earlier));
            limit = rlim_t(earlier.size() + 50);  // half-way through the next line
        } else {
            // Every second record is refused, and those are long: the archive's lines fit
            // below the limit, "failed.log"'s do not.
            QVERIFY2(m_server.start(kAddress, "refuse-every", {"--every", "2"}), qPrintable(m_server.error()));
            limit = 1200;
        }
        for (int n = 1; n <= 20; ++n) {
            records.append(line(n, !archiveFull && n % 2 == 0 ? QString(200, QLatin1Char('C')) : kPcMac));
            queue += records.last() + '\n';
        }
        QVERIFY(writeFile(dailyPath(), queue));
        const auto before = snapshot(app());
        const MeasuredRun limited = runMeasured(serverArgs(), app(), limit);
        QVERIFY2(limited.signal == 0, qPrintable(QString("killed by signal %1").arg(limited.signal)));
        QCOMPARE(limited.exitCode, 2);
        QVERIFY2(limited.err.endsWith(err), limited.err.constData());
        QCOMPARE(m_server.requests().size(), 20);
        if (archiveFull) {
            QCOMPARE(snapshot(app()), before);
        } else {
            QCOMPARE(archived(app()).size(), 10);
            QCOMPARE(readFile(dailyPath()), queue);
            QCOMPARE(readFile(app() + "/oemidupload/unupload/failed.log"), QByteArray());  // cut back
        }

        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        QCOMPARE(brevikctl(serverArgs()).exitCode, 0);
        QVERIFY(queued(app()).isEmpty());
        const QList<QByteArray> inArchive = archived(app());
        QCOMPARE(QSet<QByteArray>(inArchive.begin(), inArchive.end()).size(), inArchive.size());
        for (const QByteArray &r : records)
            QVERIFY2(inArchive.contains(r), r.constData());
        // Those archived before the failed write of "failed.log" were not sent again.
        QCOMPARE(int(m_server.requests().size()), archiveFull ? 20 : 10);
    }

    // Killed right after the archive was written, before the queue file was retired: the
    // records are in both places, and the next run retires them without sending them again.
    void killedAfterArchivingSendsNothingTwice()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        const QList<QByteArray> records = queueRecords(1, 5);
        // A reader's shared lock holds the run where it would retire the queue file.
        const int held = ::open(QFile::encodeName(dailyPath()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_SH), 0);
        QProcess run;
        run.start(kBrevikctl, serverArgs());
        QVERIFY(run.waitForStarted(5000));
        QTRY_COMPARE_WITH_TIMEOUT(archived(app()).size(), 5, 30000);
        ::kill(pid_t(run.processId()), SIGKILL);
        QVERIFY(run.waitForFinished(10000));
        ::close(held);
        QCOMPARE(queued(app()), records);
        QCOMPARE(m_server.requests().size(), 5);

        const CliResult next = brevikctl(serverArgs());
        QCOMPARE(next.exitCode, 0);
        QCOMPARE(next.out, QByteArray("loaded5item,failed0item,total5item\n"));
        QCOMPARE(m_server.requests().size(), 5);
        QCOMPARE(archived(app()), records);
        QVERIFY(queued(app()).isEmpty());
    }

    // A sparse queue file of 1 GiB whose middle line has no end in sight: read a line at a
    // time, the run's memory stays far below the file, and the line is kept as failed.
    void hugeLineKeepsMemoryFlat()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        const qint64 hole = qint64(1) << 30;
        {
            QFile f(dailyPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(line(1) + '\n') > 0);
            QVERIFY(f.resize(f.size() + hole) && f.seek(f.size()));
            QVERIFY(f.write('\n' + line(2) + '\n') > 0);
        }
        const MeasuredRun r = runMeasured(serverArgs(), app());
        QCOMPARE(r.signal, 0);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray("loaded2item,failed1item,total3item\nrecord line too long: 1\n"));
        // Generous: the program itself with its libraries is a few tens of MB.
        QVERIFY2(r.peakRssKb < 256 * 1024, qPrintable(QString("peak %1 kB").arg(r.peakRssKb)));
        QCOMPARE(archived(app()), (QList<QByteArray>{line(1), line(2)}));
        QCOMPARE(QFileInfo(app() + "/oemidupload/unupload/failed.log").size(), hole + 1);
    }

private:
    static int RecordFormatFields(const QByteArray &l) { return int(l.split(',').size()); }
};

QTEST_GUILESS_MAIN(CliRecordsTest)
#include "tst_cli_records.moc"
