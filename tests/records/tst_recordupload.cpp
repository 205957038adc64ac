// Upload runs against the record server and its fault modes: what is sent, what the
// operator is told, and where every record is afterwards.
#include "oem/recorduploader.h"
#include "common/recordqueue.h"
#include "recordserverfixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace recordqueue;

namespace {

const QString kAddress = QStringLiteral("127.0.121.1");
const QString kNoServer = QStringLiteral("127.0.121.3");  // nothing listens there

struct Run {
    UploadOutcome outcome;
    QList<QPair<QString, QString>> boxes;  // title, first line of the text, in the order shown
    QStringList causes;                    // the lines under the first of the boxes
    QList<bool> endings;                   // every record went, as said before the end box
    QList<int> progress;
};

QString summaryOf(int loaded, int failed, int total)
{
    return QStringLiteral("loaded%1item,failed%2item,total%3item").arg(loaded).arg(failed).arg(total);
}

} // namespace

class RecordUploadTest : public QObject
{
    Q_OBJECT
    RecordServerFixture m_server;
    std::unique_ptr<QTemporaryDir> m_app;

    QString app() const { return m_app->path(); }
    QString queuePath(const QString &name) const { return queueFile(app(), name); }
    QString archivePath() const
    {
        return app() + "/oemidupload/upload/" + dailyLogName(kPcMac, QDate::currentDate());
    }

    UploadOptions options() const
    {
        UploadOptions o;
        o.appDir = app();
        o.host = m_server.host();
        o.port = m_server.port();
        o.caFile = m_server.caFile();
        o.connectMs = 3000;
        o.handshakeMs = 5000;
        o.responseMs = 5000;
        o.pcMac = kPcMac;
        o.pcMacGiven = true;
        return o;
    }

    static Run run(const UploadOptions &o)
    {
        Run r;
        RecordUploader uploader(o);
        QObject::connect(&uploader, &RecordUploader::message, [&r](const QString &title, const QString &text) {
            QStringList lines = text.split(QLatin1Char('\n'));
            r.boxes.append({title, lines.takeFirst()});
            r.causes += lines;
        });
        QObject::connect(&uploader, &RecordUploader::ending, [&r](bool allWent) { r.endings.append(allWent); });
        QObject::connect(&uploader, &RecordUploader::progress, [&r](int done, int) { r.progress.append(done); });
        r.outcome = uploader.uploadRecords();
        return r;
    }

    // A day's file with records `daily` and "failed.log" with records `failed`.
    QList<QByteArray> queueRecords(const QList<int> &daily, const QList<int> &failed = {})
    {
        if (!daily.isEmpty())
            writeQueue(app(), daily);
        if (!failed.isEmpty())
            writeQueue(app(), failed, "failed.log");
        return lines(daily + failed);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.makeCertificates("IP:127.0.121.1,IP:127.0.121.2"), qPrintable(m_server.error()));
    }

    void init()
    {
        m_app = std::make_unique<QTemporaryDir>();
        qputenv("BREVIK_APP_DIR", QFile::encodeName(app()));
        QVERIFY(ensureUploadDirs(app()));
    }

    void allAcceptedEmptiesTheQueue()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        const QList<QByteArray> records = queueRecords({1, 2, 3}, {4});
        const Run r = run(options());
        QCOMPARE(r.outcome.end, UploadEnd::Completed);
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(4, 0, 4)}}));
        QCOMPARE(r.causes, QStringList());
        QCOMPARE(r.outcome.failureReasons, QStringList());
        QCOMPARE(r.endings, QList<bool>{true});
        QCOMPARE(r.progress, (QList<int>{1, 2, 3, 4}));
        QCOMPARE(m_server.requests().size(), 4);
        QCOMPARE(m_server.records().size(), 4);
        QVERIFY(queued(app()).isEmpty());
        QVERIFY(QDir(app() + "/oemidupload/unupload").isEmpty());
        QList<QByteArray> inArchive = archived(app());
        std::sort(inArchive.begin(), inArchive.end());
        QCOMPARE(inArchive, records);
    }

    // One refused record goes to "failed.log"; the next run sends only that one and
    // counts from 0.
    void refusedRecordIsSentAgainAlone()
    {
        QVERIFY2(m_server.start(kAddress, "refuse-every", {"--every", "3"}), qPrintable(m_server.error()));
        queueRecords({1, 2, 3, 4});
        const Run first = run(options());
        QCOMPARE(first.boxes.last(), (QPair<QString, QString>{"load", summaryOf(3, 1, 4)}));
        QCOMPARE(first.outcome.end, UploadEnd::Completed);
        QCOMPARE(readFile(queuePath("failed.log")), line(3) + '\n');
        QCOMPARE(QDir(app() + "/oemidupload/unupload").entryList(QDir::Files), QStringList{"failed.log"});
        QCOMPARE(archived(app()), (QList<QByteArray>{line(1), line(2), line(4)}));

        const Run second = run(options());
        QCOMPARE(second.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(1, 0, 1)}}));
        const QList<QJsonObject> requests = m_server.requests();
        QCOMPARE(requests.size(), 5);
        QCOMPARE(requests.last()["serialNumber"].toString(), QStringLiteral("SN000003"));
        QVERIFY(queued(app()).isEmpty());
        QCOMPARE(archived(app()).size(), 4);
    }

    void everyReplyCountsAsFailed_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("cause");
        QTest::newRow("ret as text") << "ret-text" << kAddress << "refused by the server: 3";
        QTest::newRow("connection refused") << "" << kNoServer << "connection refused: 3";
    }
    void everyReplyCountsAsFailed()
    {
        QFETCH(QString, mode);
        QFETCH(QString, host);
        QFETCH(QString, cause);
        if (!mode.isEmpty())
            QVERIFY2(m_server.start(kAddress, mode), qPrintable(m_server.error()));
        const QList<QByteArray> records = queueRecords({1, 2, 3});
        UploadOptions o = options();
        o.host = host;
        if (mode.isEmpty())
            o.port = 9;
        const Run r = run(o);
        QCOMPARE(r.outcome.end, UploadEnd::Completed);
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(0, 3, 3)}}));
        QCOMPARE(r.causes, QStringList{cause});
        QCOMPARE(r.outcome.failureReasons, QStringList{cause});
        QCOMPARE(r.endings, QList<bool>{false});
        QCOMPARE(QDir(app() + "/oemidupload/unupload").entryList(QDir::Files), QStringList{"failed.log"});
        QCOMPARE(readFile(queuePath("failed.log")), records.join('\n') + '\n');
        QCOMPARE(readFile(archivePath()), QByteArray());  // the day's archive file exists, empty
        QVERIFY(QFileInfo::exists(archivePath()));
    }

    // The run ends at the first record and changes no file.
    void runEndsEarlyAndChangesNothing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("causes");
        QTest::newRow("headers only in the first chunk")
            << "headers-only" << "server" << kAddress << "Load" << "upload error" << int(UploadEnd::UploadError)
            << QStringList();
        QTest::newRow("closed without an answer")
            << "close" << "server" << kAddress << "Load" << "upload error" << int(UploadEnd::UploadError)
            << QStringList();
        QTest::newRow("certificate for another host")
            << "accept" << "other" << kAddress << "statuscode" << "net is failed" << int(UploadEnd::NetFailed)
            << QStringList{"certificate not trusted: 1"};
        QTest::newRow("host not resolving")
            << "" << "" << "no-such-record-server.invalid" << "statuscode" << "net is failed"
            << int(UploadEnd::NetFailed) << QStringList{"server not found: 1"};
        QTest::newRow("no server set") << "" << "" << "" << "warning" << "No record server is set"
                                       << int(UploadEnd::Refused) << QStringList();
        QTest::newRow("host that would bend the request")
            << "" << "" << "records.test\r\nX-Evil: 1" << "warning" << "The record server address is not valid"
            << int(UploadEnd::Refused) << QStringList();
    }
    void runEndsEarlyAndChangesNothing()
    {
        QFETCH(QString, mode);
        QFETCH(QString, certificate);
        QFETCH(QString, host);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, end);
        QFETCH(QStringList, causes);
        if (!mode.isEmpty())
            QVERIFY2(m_server.start(kAddress, mode, {}, certificate), qPrintable(m_server.error()));
        queueRecords({1, 2}, {3});
        const auto before = snapshot(app());
        UploadOptions o = options();
        o.host = host;
        const Run r = run(o);
        QCOMPARE(int(r.outcome.end), end);
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{title, text}}));
        QCOMPARE(r.causes, causes);
        // Only the boxes that end a run are told whether every record went: none did here.
        QCOMPARE(r.endings, title == QLatin1String("warning") ? QList<bool>() : QList<bool>{false});
        QCOMPARE(snapshot(app()), before);
        if (mode == QLatin1String("accept"))  // refused in the handshake: no request at all
            QCOMPARE(m_server.requests().size(), 0);
        else if (!mode.isEmpty())
            QCOMPARE(m_server.requests().size(), 1);
    }

    // The chain must lead to the trusted CA: the system's store when no CA file is set.
    void trustSetUp_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("end");
        QTest::newRow("system store does not know the test CA")
            << "" << "net is failed" << int(UploadEnd::NetFailed);
        QTest::newRow("CA file missing") << "/nonexistent/ca.pem" << "The trusted certificates cannot be loaded"
                                         << int(UploadEnd::Refused);
        // Named by the setting: a pipe would hold the run for ever, a folder is no file.
        QTest::newRow("CA file is a pipe") << "<fifo>" << "The trusted certificates cannot be loaded"
                                           << int(UploadEnd::Refused);
        QTest::newRow("CA file is a folder") << "<dir>" << "The trusted certificates cannot be loaded"
                                             << int(UploadEnd::Refused);
    }
    void trustSetUp()
    {
        QFETCH(QString, caFile);
        QFETCH(QString, text);
        QFETCH(int, end);
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        queueRecords({1});
        const auto before = snapshot(app());
        UploadOptions o = options();
        o.caFile = caFile;
        if (caFile == QLatin1String("<fifo>")) {
            o.caFile = app() + "/ca-fifo.pem";
            QCOMPARE(::mkfifo(QFile::encodeName(o.caFile).constData(), 0644), 0);
        } else if (caFile == QLatin1String("<dir>")) {
            o.caFile = app() + "/oemidupload";
        }
        const Run r = run(o);
        QCOMPARE(int(r.outcome.end), end);
        QCOMPARE(r.boxes.size(), 1);
        QCOMPARE(r.boxes[0].second, text);
        QCOMPARE(snapshot(app()), before);
        QCOMPARE(m_server.requests().size(), 0);
    }

    // A peer that takes the connection but never speaks TLS: the handshake's bound ends it.
    void silentHandshakeIsBounded()
    {
        QTcpServer mute;  // the kernel accepts connections into the backlog; nobody answers
        QVERIFY(mute.listen(QHostAddress(QStringLiteral("127.0.121.4")), 0));
        queueRecords({1, 2});
        const auto before = snapshot(app());
        UploadOptions o = options();
        o.host = QStringLiteral("127.0.121.4");
        o.port = mute.serverPort();
        o.handshakeMs = 500;
        QElapsedTimer t;
        t.start();
        const Run r = run(o);
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"statuscode", "net is failed"}}));
        QCOMPARE(snapshot(app()), before);
    }

    // A server that takes the request and never answers costs each record its bound only.
    void silentServerIsBounded()
    {
        QVERIFY2(m_server.start(kAddress, "silent"), qPrintable(m_server.error()));
        const QList<QByteArray> records = queueRecords({1, 2});
        UploadOptions o = options();
        o.responseMs = 500;
        QElapsedTimer t;
        t.start();
        const Run r = run(o);
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(0, 2, 2)}}));
        QCOMPARE(queued(app()), records);
        QCOMPARE(QDir(app() + "/oemidupload/unupload").entryList(QDir::Files), QStringList{"failed.log"});
    }

    // A queue file that cannot be read is reported at its turn, kept, and counts nothing;
    // the other files go on.
    void unreadableFileIsKept()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        queueRecords({1, 2});
        // Opens, but every read fails (EIO), even for root.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), queuePath("broken.log")));
        const Run r = run(options());
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"File", "uploadfile open failed"},
                                                          {"load", summaryOf(2, 0, 2)}}));
        QCOMPARE(QDir(app() + "/oemidupload/unupload").entryList(QDir::Files | QDir::System),
                 QStringList{"broken.log"});
        QCOMPARE(archived(app()).size(), 2);
    }

    void emptyQueue()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        const Run r = run(options());
        QCOMPARE(r.outcome.end, UploadEnd::DirEmpty);
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"About", "the dir is empty"}}));
        QCOMPARE(m_server.requests().size(), 0);
    }

    // Empty lines are neither counted nor sent; an empty field is sent as an empty text;
    // a line cut short is not sent and stays queued as failed.
    void oddLines()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        const QByteArray noPcMac = line(7, QString());
        const QByteArray cut = "SN9,0012ab000009,JUNO";
        writeFile(queuePath("2020-07-24.log"), "\n" + noPcMac + "\r\n\n" + cut + "\n\n");
        const Run r = run(options());
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(1, 1, 2)}}));
        const QList<QJsonObject> requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0]["answer"].toInt(), 200);
        QCOMPARE(requests[0]["pcMac"].toString(), QString());
        QCOMPARE(archived(app()), QList<QByteArray>{noPcMac});
        QCOMPARE(readFile(queuePath("failed.log")), cut + '\n');
    }

    // Sessions are resumed between the records of a run, over TLS 1.3 and 1.2, and not
    // when switched off; each record still has its own connection.
    void sessionsResumed_data()
    {
        QTest::addColumn<QString>("tls");
        QTest::addColumn<bool>("resume");
        QTest::newRow("TLS 1.3") << "1.3" << true;
        QTest::newRow("TLS 1.2") << "1.2" << true;
        QTest::newRow("full handshakes") << "1.3" << false;
    }
    void sessionsResumed()
    {
        QFETCH(QString, tls);
        QFETCH(bool, resume);
        QVERIFY2(m_server.start(kAddress, "accept", {"--max-tls", tls}), qPrintable(m_server.error()));
        queueRecords({1, 2, 3, 4});
        UploadOptions o = options();
        o.resumeSessions = resume;
        const Run r = run(o);
        QCOMPARE(r.outcome.uploaded, 4);
        QCOMPARE(r.outcome.fullHandshakes, resume ? 1 : 4);
        QCOMPARE(r.outcome.resumedHandshakes, resume ? 3 : 0);
        int resumedOnServer = 0;
        for (const QJsonObject &q : m_server.requests())
            resumedOnServer += q["resumed"].toBool() ? 1 : 0;
        QCOMPARE(resumedOnServer, resume ? 3 : 0);
    }

    // The day's archive cannot be written: nothing is removed and the operator is told.
    void archiveNotWritableKeepsTheQueue()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        queueRecords({1, 2}, {3});
        QVERIFY(QDir().mkpath(archivePath()));  // a folder where the file belongs
        const auto before = snapshot(app());
        const Run r = run(options());
        QCOMPARE(r.outcome.end, UploadEnd::NotFiled);
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"file", "create upload successful file failed"},
                                                          {"file", "The queue files are kept"},
                                                          {"load", summaryOf(3, 0, 3)}}));
        QCOMPARE(snapshot(app()), before);
    }

    // "failed.log" cannot be rewritten: the archive holds the accepted lines, and every
    // queue file stays as it was (a record may be in both; none is in neither).
    void failedLogNotWritableKeepsTheQueue()
    {
        QVERIFY2(m_server.start(kAddress, "refuse-every", {"--every", "2"}), qPrintable(m_server.error()));
        const QList<QByteArray> records = queueRecords({1, 2}, {3, 4});
        QVERIFY(QDir().mkpath(queuePath("failed.log.part")));  // the rewrite's temporary cannot be made
        const QByteArray daily = readFile(queuePath(dayFile()));
        const QByteArray failed = readFile(queuePath("failed.log"));
        const Run r = run(options());
        QCOMPARE(r.outcome.end, UploadEnd::NotFiled);
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"file", "create upload unsuccessful file failed"},
                                                          {"file", "The queue files are kept"},
                                                          {"load", summaryOf(2, 2, 4)}}));
        QCOMPARE(readFile(queuePath(dayFile())), daily);
        QCOMPARE(readFile(queuePath("failed.log")), failed);
        QCOMPARE(archived(app()).size(), 2);
        QCOMPARE(missing(app(), records), QList<QByteArray>{});
    }

    // A line longer than any record is neither loaded nor sent: it is copied into
    // "failed.log" as it is (a hole stays a hole), and the records around it go on. The
    // next run keeps it there again.
    void lineTooLongIsKeptAsFailed_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("sparse");
        QTest::newRow("8 MB of text") << qint64(8 * 1024 * 1024) << false;
        QTest::newRow("sparse 256 MB, no break") << qint64(256 * 1024 * 1024) << true;
    }
    void lineTooLongIsKeptAsFailed()
    {
        QFETCH(qint64, length);
        QFETCH(bool, sparse);
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        const QString daily = queuePath(dayFile());
        QByteArray text;
        if (!sparse) {
            text.reserve(length);
            for (int i = 0; text.size() < length; ++i)
                text += line(i) + ';';
            text.truncate(length);
        }
        {
            QFile f(daily);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(line(1) + '\n') > 0);
            if (sparse)
                QVERIFY(f.resize(f.size() + length - 3) && f.seek(f.size()) && f.write("end") == 3);
            else
                QVERIFY(f.write(text) == length);
            QVERIFY(f.write("\n" + line(2) + '\n') > 0);
        }
        const Run first = run(options());
        QCOMPARE(first.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(2, 1, 3)}}));
        QCOMPARE(m_server.requests().size(), 2);
        QCOMPARE(archived(app()), (QList<QByteArray>{line(1), line(2)}));
        QCOMPARE(QDir(app() + "/oemidupload/unupload").entryList(QDir::Files), QStringList{"failed.log"});
        auto checkKept = [&] {
            const QString failed = queuePath("failed.log");
            if (QFileInfo(failed).size() != length + 1)
                return false;
            QFile f(failed);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            if (!sparse)
                return f.readAll() == text + '\n';
            struct stat st {};
            return f.seek(length - 5) && f.readAll() == QByteArray("\0\0end\n", 6) &&
                   ::stat(QFile::encodeName(failed).constData(), &st) == 0 && st.st_blocks * 512 < 4 * 1024 * 1024;
        };
        QVERIFY(checkKept());
        const Run second = run(options());
        QCOMPARE(second.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(0, 1, 1)}}));
        QCOMPARE(m_server.requests().size(), 2);
        QVERIFY(checkKept());
    }

    // A long line goes into "failed.log" once: not again when a run was cut short after
    // filing it but before retiring its day's file, nor twice when it is queued twice. A
    // line of the same length with other bytes is another line.
    void longLineFiledOnce_data()
    {
        const QByteArray longLine(3 * RecordFiles::kMaxLineLength, 'x');
        const QByteArray other = longLine.chopped(1) + 'y';
        QTest::addColumn<QList<QByteArray>>("daily");   // after record 1
        QTest::addColumn<QList<QByteArray>>("failed");  // "failed.log" before the run
        QTest::addColumn<QList<QByteArray>>("kept");    // "failed.log" after it, sorted
        QTest::newRow("filed before the cut") << QList<QByteArray>{longLine} << QList<QByteArray>{longLine}
                                              << QList<QByteArray>{longLine};
        QTest::newRow("queued twice") << QList<QByteArray>{longLine, longLine} << QList<QByteArray>{}
                                      << QList<QByteArray>{longLine};
        QTest::newRow("other bytes") << QList<QByteArray>{longLine} << QList<QByteArray>{other}
                                     << QList<QByteArray>{longLine, other};
    }
    void longLineFiledOnce()
    {
        QFETCH(QList<QByteArray>, daily);
        QFETCH(QList<QByteArray>, failed);
        QFETCH(QList<QByteArray>, kept);
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        QVERIFY(writeFile(queuePath(dayFile()), (QList<QByteArray>{line(1)} + daily).join('\n') + '\n'));
        if (!failed.isEmpty())
            QVERIFY(writeFile(queuePath("failed.log"), failed.join('\n') + '\n'));
        const int longLines = int(daily.size() + failed.size());
        const Run r = run(options());
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(1, longLines, 1 + longLines)}}));
        QCOMPARE(archived(app()), QList<QByteArray>{line(1)});
        QCOMPARE(QDir(app() + "/oemidupload/unupload").entryList(QDir::Files), QStringList{"failed.log"});
        QList<QByteArray> inFailed = readFile(queuePath("failed.log")).split('\n');
        QCOMPARE(inFailed.takeLast(), QByteArray());
        std::sort(inFailed.begin(), inFailed.end());
        QCOMPARE(inFailed, kept);
    }

    // A run cut short after archiving left records both archived and queued, and a record
    // may be queued twice (in its day's file and in "failed.log"): each is filed once, and
    // none that is archived is sent again. Every archive file counts, not only today's.
    void archivedOrRepeatedRecordsAreNotSentAgain()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        QVERIFY(writeFile(archivePath(), line(1) + '\n'));
        QVERIFY(writeFile(app() + "/oemidupload/upload/" + dailyLogName(kPcMac, QDate(2020, 7, 24)),
                          line(2) + '\n'));
        queueRecords({1, 2, 3, 4}, {4, 3});
        const Run r = run(options());
        QCOMPARE(r.outcome.end, UploadEnd::Completed);
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(6, 0, 6)}}));
        QStringList sent;
        for (const QJsonObject &q : m_server.requests())
            sent.append(q["serialNumber"].toString());
        sent.sort();
        QCOMPARE(sent, (QStringList{"SN000003", "SN000004"}));
        QVERIFY(queued(app()).isEmpty());
        QList<QByteArray> inArchive = archived(app());
        std::sort(inArchive.begin(), inArchive.end());
        QCOMPARE(inArchive, (QList<QByteArray>{line(1), line(2), line(3), line(4)}));
    }

    // A refused record queued twice is sent once and kept once.
    void repeatedRefusedRecordIsKeptOnce()
    {
        QVERIFY2(m_server.start(kAddress, "refuse-every", {"--every", "1"}), qPrintable(m_server.error()));
        queueRecords({5}, {5});
        const Run r = run(options());
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(0, 2, 2)}}));
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(readFile(queuePath("failed.log")), line(5) + '\n');
        QCOMPARE(QDir(app() + "/oemidupload/unupload").entryList(QDir::Files), QStringList{"failed.log"});
    }

    // The server stops answering after two records: the two it accepted are archived, the
    // line refused before the end is in "failed.log", and only the rest stays queued, so
    // the next run sends each record the server has not seen.
    void earlyEndFilesWhatWasAnswered_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("end");
        QTest::newRow("upload error") << "headers-only" << "Load" << "upload error" << int(UploadEnd::UploadError);
        QTest::newRow("net is failed") << "no-tls" << "statuscode" << "net is failed" << int(UploadEnd::NetFailed);
    }
    void earlyEndFilesWhatWasAnswered()
    {
        QFETCH(QString, mode);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, end);
        QVERIFY2(m_server.start(kAddress, mode, {"--after", "2"}), qPrintable(m_server.error()));
        const QByteArray cut = "SN9,0012ab000009,JUNO";
        const QString daily = queuePath(dayFile());
        QVERIFY(writeFile(daily, line(1) + '\n' + cut + "\n\n" + line(2) + '\n' + line(3) + '\n' + line(4) + '\n'));
        const Run first = run(options());
        QCOMPARE(int(first.outcome.end), end);
        QCOMPARE(first.boxes, (QList<QPair<QString, QString>>{{title, text}}));
        QCOMPARE(archived(app()), (QList<QByteArray>{line(1), line(2)}));
        QCOMPARE(readFile(queuePath("failed.log")), cut + '\n');
        QCOMPARE(readFile(daily), line(3) + '\n' + line(4) + '\n');

        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        const Run second = run(options());
        QCOMPARE(second.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(2, 1, 3)}}));
        QStringList sent;
        for (const QJsonObject &q : m_server.requests())
            sent.append(q["serialNumber"].toString());
        QCOMPARE(sent, (QStringList{"SN000003", "SN000004"}));
        QCOMPARE(archived(app()), (QList<QByteArray>{line(1), line(2), line(3), line(4)}));
        QCOMPARE(queued(app()), QList<QByteArray>{cut});
    }

    // However many records are on their way at once, each is decided in queue order: the
    // server meets them in that order, and the files, counts and progress are those of a
    // run that sends one after another. Each ticket is offered once, so only the first
    // record makes a full handshake.
    void recordsDecidedInQueueOrder_data()
    {
        QTest::addColumn<int>("connections");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("four at once") << 4;
        QTest::newRow("sixteen at once") << 16;
    }
    void recordsDecidedInQueueOrder()
    {
        QFETCH(int, connections);
        QVERIFY2(m_server.start(kAddress, "refuse-every", {"--every", "4"}), qPrintable(m_server.error()));
        const QList<int> numbers = numbered(1, 30);
        queueRecords(numbers);
        UploadOptions o = options();
        o.connections = connections;
        const Run r = run(o);
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(23, 7, 30)}}));
        QStringList sent;
        for (const QJsonObject &q : m_server.requests())
            sent.append(q["serialNumber"].toString());
        QStringList expected;
        QList<int> refused, accepted;
        for (int n : numbers) {
            expected.append(QStringLiteral("SN%1").arg(n, 6, 10, QLatin1Char('0')));
            (n % 4 == 0 ? refused : accepted).append(n);
        }
        QCOMPARE(sent, expected);
        QCOMPARE(readFile(queuePath("failed.log")), queueBytes(refused));
        QCOMPARE(archived(app()), lines(accepted));
        QCOMPARE(r.progress, numbers);
        QCOMPARE(r.outcome.fullHandshakes, 1);
        QCOMPARE(r.outcome.resumedHandshakes, 29);
    }

    // The run ends early while the next records are on their way: they are awaited, those the
    // server accepted are archived at once, and the next run retires them unsent, so every
    // record reaches the server once and the archive once. Each answer brings a ticket that
    // starts the next record, so at least record 7 is on its way when record 6 ends the run.
    void earlyEndAwaitsRecordsOnTheirWay()
    {
        QVERIFY2(m_server.start(kAddress, "no-tls", {"--after", "5", "--count", "1"}),
                 qPrintable(m_server.error()));
        const QList<int> numbers = numbered(1, 12);
        queueRecords(numbers);
        UploadOptions o = options();
        o.connections = 4;
        const Run first = run(o);
        QCOMPARE(first.outcome.end, UploadEnd::NetFailed);
        QCOMPARE(first.boxes, (QList<QPair<QString, QString>>{{"statuscode", "net is failed"}}));
        QList<int> acceptedFirst;
        for (const QJsonObject &rec : m_server.records())
            acceptedFirst.append(rec["serialNumber"].toString().mid(2).toInt());
        QCOMPARE(acceptedFirst.mid(0, 6), (QList<int>{1, 2, 3, 4, 5, 7}));
        QCOMPARE(archived(app()), lines(acceptedFirst));
        QCOMPARE(readFile(queuePath(dayFile())), queueBytes(numbered(6, 7)));

        const qsizetype requestsFirst = m_server.requests().size();
        const Run second = run(o);
        QCOMPARE(second.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(7, 0, 7)}}));
        QList<int> sentSecond;
        const QList<QJsonObject> requests = m_server.requests();
        for (qsizetype i = requestsFirst; i < requests.size(); ++i)
            sentSecond.append(requests[i]["serialNumber"].toString().mid(2).toInt());
        QList<int> notYetAccepted;
        for (int n : numbered(6, 7))
            if (!acceptedFirst.contains(n))
                notYetAccepted.append(n);
        QCOMPARE(sentSecond, notYetAccepted);
        QList<int> atServer;
        for (const QJsonObject &rec : m_server.records())
            atServer.append(rec["serialNumber"].toString().mid(2).toInt());
        std::sort(atServer.begin(), atServer.end());
        QCOMPARE(atServer, numbers);
        QList<QByteArray> inArchive = archived(app());
        QList<QByteArray> all = lines(numbers);
        std::sort(inArchive.begin(), inArchive.end());
        std::sort(all.begin(), all.end());
        QCOMPARE(inArchive, all);
        QVERIFY(queued(app()).isEmpty());
    }

    // While another run of the folder holds the lock, a run reads and sends nothing.
    void secondRunAtOnceIsRefused()
    {
        QVERIFY2(m_server.start(kAddress, "accept"), qPrintable(m_server.error()));
        queueRecords({1, 2});
        const auto before = snapshot(app());
        {
            RecordFiles::RunLock other;
            QCOMPARE(other.take(app() + "/oemidupload/.upload.lock"), RecordFiles::RunLock::Held);
            const Run r = run(options());
            QCOMPARE(r.outcome.end, UploadEnd::Busy);
            QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"warning", "Another upload of the factory records is running"}}));
            QCOMPARE(snapshot(app()), before);
            QCOMPARE(m_server.requests().size(), 0);
        }
        const Run r = run(options());
        QCOMPARE(r.boxes, (QList<QPair<QString, QString>>{{"load", summaryOf(2, 0, 2)}}));
    }
};

QTEST_GUILESS_MAIN(RecordUploadTest)
#include "tst_recordupload.moc"
