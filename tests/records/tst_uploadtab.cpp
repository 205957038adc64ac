// The OEM ID tab's "uploadsetedlog": the button is disabled during the run, the progress bar
// follows the records and goes back to 0, the boxes come in the run's order, the end box
// names why records failed and the bar ends green only when every record went.
#include "oem/recordfiles.h"
#include "oem/setoemid.h"
#include "common/recordqueue.h"
#include "recordserverfixture.h"
#include "tabs/tabdriver.h"

#include <QColor>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace recordqueue;

class UploadTabTest : public QObject
{
    Q_OBJECT
    RecordServerFixture m_server;
    QTemporaryDir m_app;

    QString queuePath(const QString &name) const { return queueFile(m_app.path(), name); }

    void configure(const QString &host, int port, const QString &caFile)
    {
        QVERIFY(writeFile(m_app.path() + "/Config.ini",
                          QStringLiteral("[FactoryRecord]\nServerHost=%1\nServerPort=%2\nCaFile=%3\n")
                              .arg(host)
                              .arg(port)
                              .arg(caFile)
                              .toUtf8()));
    }

    // Queues records 1..`records`, runs an upload and returns its boxes; `barStyle` is the
    // bar's style while the last box was up.
    QList<ShownBox> upload(int records, QString *barStyle)
    {
        if (!writeQueue(m_app.path(), numbered(1, records)))
            return {};
        SetOEMID tab;
        auto *bar = tab.findChild<QProgressBar *>("progressBar");
        auto *button = tab.findChild<QPushButton *>("updatelog");
        QList<ShownBox> shown;
        // Answers each box itself, so the bar is read while the run still waits for it.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                if (const std::optional<ShownBox> box = readMessageBox(w)) {
                    shown << *box;
                    *barStyle = bar->styleSheet();
                    messageBoxButtons(w).first()->click();
                }
            }
        });
        answer.start(10);
        QTest::mouseClick(button, Qt::LeftButton);
        if (!QTest::qWaitFor([button] { return button->isEnabled(); }, 60000))
            return {};
        // Neutral again once the run is over.
        if (!bar->styleSheet().isEmpty())
            return {};
        return shown;
    }

private slots:
    void initTestCase()
    {
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_app.path()));
        QVERIFY2(m_server.start("127.0.125.1", "refuse-every", {"--every", "3"}), qPrintable(m_server.error()));
    }

    void init()
    {
        QDir(m_app.path() + "/oemidupload").removeRecursively();
        configure(m_server.host(), m_server.port(), m_server.caFile());
    }

    void emptyQueue()
    {
        SetOEMID tab;
        BoxAnswerer boxes;
        auto *button = tab.findChild<QPushButton *>("updatelog");
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.shown.size(), 1, 30000);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("About"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("the dir is empty"));
        QVERIFY(boxes.shown[0].themed);  // the program's one box, as in the other tabs
    }

    void runFeedsTheBarAndFilesTheRecords()
    {
        SetOEMID tab;
        QVERIFY(writeQueue(m_app.path(), numbered(1, 6)));
        auto *button = tab.findChild<QPushButton *>("updatelog");
        auto *bar = tab.findChild<QProgressBar *>("progressBar");
        QList<int> values;
        connect(bar, &QProgressBar::valueChanged, this, [&values](int v) { values.append(v); });
        BoxAnswerer boxes;
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("load"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("loaded4item,failed2item,total6item\nrefused by the server: 2"));
        QCOMPARE(bar->maximum(), 6);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(values, (QList<int>{1, 2, 3, 4, 5, 6, 0}));
        QCOMPARE(readFile(queuePath("failed.log")), line(3) + '\n' + line(6) + '\n');
        QCOMPARE(archived(m_app.path()).size(), 4);
    }

    // Boxes during the run keep their order: the run waits for each to be closed.
    void boxesInTheRunsOrder()
    {
        SetOEMID tab;
        QVERIFY(writeQueue(m_app.path(), {10}, "2020-07-24.log"));
        const QString archive = m_app.path() + "/oemidupload/upload/" + dailyLogName(getPcMac(), QDate::currentDate());
        QVERIFY(QDir().mkpath(archive));  // the day's archive cannot be written
        auto *button = tab.findChild<QPushButton *>("updatelog");
        BoxAnswerer boxes;
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
        QStringList texts;
        for (const ShownBox &b : boxes.shown) {
            texts << b.title + ": " + b.text;
            QVERIFY(b.themed);
        }
        QCOMPARE(texts, (QStringList{"file: create upload successful file failed", "file: The queue files are kept",
                                     "load: " + QStringLiteral("loaded1item,failed0item,total1item")}));
        QCOMPARE(readFile(queuePath("2020-07-24.log")), line(10) + '\n');
        QDir(archive).removeRecursively();
    }

    // A script's upload of the same folder is going on: the tab's run says so in its box,
    // sends nothing and gives the button back.
    void anotherRunHoldsTheFolder()
    {
        SetOEMID tab;
        QVERIFY(writeQueue(m_app.path(), {20}, "2020-07-24.log"));
        RecordFiles::RunLock script;
        QCOMPARE(script.take(m_app.path() + "/oemidupload/.upload.lock"), RecordFiles::RunLock::Held);
        const qsizetype requestsBefore = m_server.requests().size();
        auto *button = tab.findChild<QPushButton *>("updatelog");
        BoxAnswerer boxes;
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("warning"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Another upload of the factory records is running"));
        QCOMPARE(m_server.requests().size(), requestsBefore);
        QCOMPARE(readFile(queuePath("2020-07-24.log")), line(20) + '\n');
    }

    // Servers of their own (127.0.125.2 - 127.0.125.4): the end box names why records
    // failed under the run's own text, and the bar's colour while it is up says whether
    // every record went.
    void endBoxNamesTheCauses_data()
    {
        QTest::addColumn<QString>("mode");  // none: nothing listens
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("trusted");  // the tab trusts the server's CA
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        const QColor red(200, 0, 0);
        QTest::newRow("refused by the server")
            << "refuse-every" << QStringList{"--every", "2"} << "127.0.125.2" << true << 4 << "load"
            << "loaded2item,failed2item,total4item\nrefused by the server: 2" << red;
        QTest::newRow("every record went") << "accept" << QStringList() << "127.0.125.2" << true << 2 << "load"
                                           << "loaded2item,failed0item,total2item" << QColor(0, 150, 0);
        QTest::newRow("connection refused") << "" << QStringList() << "127.0.125.3" << true << 3 << "load"
                                            << "loaded0item,failed3item,total3item\nconnection refused: 3" << red;
        // The server's chain leads to a CA the tab does not trust: the run stops at once.
        QTest::newRow("certificate not trusted") << "accept" << QStringList() << "127.0.125.4" << false << 2
                                                 << "statuscode" << "net is failed\ncertificate not trusted: 1" << red;
    }
    void endBoxNamesTheCauses()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, extra);
        QFETCH(QString, address);
        QFETCH(bool, trusted);
        QFETCH(int, records);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        RecordServerFixture server;
        RecordServerFixture stranger;
        if (mode.isEmpty()) {
            // A port that was free a moment ago: nothing listens there.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress(address)));
            const int port = probe.serverPort();
            probe.close();
            configure(address, port, QString());
        } else {
            QVERIFY2(server.start(address, mode, extra), qPrintable(server.error()));
            QVERIFY2(trusted || stranger.makeCertificates("IP:" + address), qPrintable(stranger.error()));
            configure(server.host(), server.port(), trusted ? server.caFile() : stranger.caFile());
        }
        QString style;
        const QList<ShownBox> shown = upload(records, &style);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, title);
        QCOMPARE(shown[0].text, text);
        QVERIFY2(style.contains(colour.name()), qPrintable(style));
    }
};

QTEST_MAIN(UploadTabTest)
#include "tst_uploadtab.moc"
