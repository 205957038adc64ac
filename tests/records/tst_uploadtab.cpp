// The OEM ID tab's "uploadsetedlog": the button is disabled during the run, the progress bar
// follows the records and goes back to 0, the boxes come in the run's order.
#include "oem/recordfiles.h"
#include "oem/setoemid.h"
#include "recordqueue.h"
#include "recordserverfixture.h"
#include "tabs/tabdriver.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

using namespace recordqueue;

class UploadTabTest : public QObject
{
    Q_OBJECT
    RecordServerFixture m_server;
    QTemporaryDir m_app;

    QString queuePath(const QString &name) const { return m_app.path() + "/oemidupload/unupload/" + name; }

private slots:
    void initTestCase()
    {
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_app.path()));
        QVERIFY2(m_server.start("127.0.125.1", "refuse-every", {"--every", "3"}), qPrintable(m_server.error()));
        QVERIFY(writeFile(m_app.path() + "/Config.ini",
                          QStringLiteral("[FactoryRecord]\nServerHost=%1\nServerPort=%2\nCaFile=%3\n")
                              .arg(m_server.host())
                              .arg(m_server.port())
                              .arg(m_server.caFile())
                              .toUtf8()));
    }

    void init() { QDir(m_app.path() + "/oemidupload").removeRecursively(); }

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
        QVERIFY(ensureUploadDirs(m_app.path()));
        QByteArray queue;
        for (int n = 1; n <= 6; ++n)
            queue += line(n) + '\n';
        QVERIFY(writeFile(queuePath(dailyLogName(kPcMac, QDate(2020, 7, 24))), queue));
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
        QVERIFY(ensureUploadDirs(m_app.path()));
        QVERIFY(writeFile(queuePath("2020-07-24.log"), line(10) + '\n'));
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
        QVERIFY(ensureUploadDirs(m_app.path()));
        QVERIFY(writeFile(queuePath("2020-07-24.log"), line(20) + '\n'));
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
};

QTEST_MAIN(UploadTabTest)
#include "tst_uploadtab.moc"
