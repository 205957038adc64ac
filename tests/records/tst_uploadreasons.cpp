// The OEM ID tab's upload names why records failed, under the run's own text, and its bar
// ends green only when every record went (record servers on 127.0.173.30 - 127.0.173.32).
#include "oem/setoemid.h"
#include "recordqueue.h"
#include "recordserverfixture.h"
#include "tabs/tabdriver.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace recordqueue;

class UploadReasonsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_app;

    void configure(const QString &host, int port, const QString &caFile)
    {
        QVERIFY(writeFile(m_app.path() + "/Config.ini",
                          QStringLiteral("[FactoryRecord]\nServerHost=%1\nServerPort=%2\nCaFile=%3\n")
                              .arg(host)
                              .arg(port)
                              .arg(caFile)
                              .toUtf8()));
    }

    // Queues `records` lines, runs an upload and returns its boxes; `barStyle` is the bar's
    // style while the last box was up.
    QList<ShownBox> upload(int records, QString *barStyle)
    {
        QDir(m_app.path() + "/oemidupload").removeRecursively();
        if (!ensureUploadDirs(m_app.path()))
            return {};
        QByteArray queue;
        for (int n = 1; n <= records; ++n)
            queue += line(n) + '\n';
        writeFile(m_app.path() + "/oemidupload/unupload/" + dailyLogName(kPcMac, QDate(2020, 7, 24)), queue);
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
    void initTestCase() { qputenv("BREVIK_APP_DIR", QFile::encodeName(m_app.path())); }

    void refusedByTheServer()
    {
        RecordServerFixture server;
        QVERIFY2(server.start("127.0.173.30", "refuse-every", {"--every", "2"}), qPrintable(server.error()));
        configure(server.host(), server.port(), server.caFile());
        QString style;
        const QList<ShownBox> shown = upload(4, &style);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("load"));
        QCOMPARE(shown[0].text, QStringLiteral("loaded2item,failed2item,total4item\nrefused by the server: 2"));
        QVERIFY2(style.contains(QColor(200, 0, 0).name()), qPrintable(style));
    }

    void everyRecordWentIsGreen()
    {
        RecordServerFixture server;
        QVERIFY2(server.start("127.0.173.30", "accept"), qPrintable(server.error()));
        configure(server.host(), server.port(), server.caFile());
        QString style;
        const QList<ShownBox> shown = upload(2, &style);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("loaded2item,failed0item,total2item"));
        QVERIFY2(style.contains(QColor(0, 150, 0).name()), qPrintable(style));
    }

    void connectionRefused()
    {
        // A port that was free a moment ago: nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.173.31"))));
        const int port = probe.serverPort();
        probe.close();
        configure(QStringLiteral("127.0.173.31"), port, QString());
        QString style;
        const QList<ShownBox> shown = upload(3, &style);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("loaded0item,failed3item,total3item\nconnection refused: 3"));
        QVERIFY2(style.contains(QColor(200, 0, 0).name()), qPrintable(style));
    }

    // The server's chain leads to a CA the tab does not trust: the run stops at once.
    void certificateNotTrusted()
    {
        RecordServerFixture server;
        RecordServerFixture stranger;
        QVERIFY2(server.start("127.0.173.32", "accept"), qPrintable(server.error()));
        QVERIFY2(stranger.start("127.0.173.30", "accept"), qPrintable(stranger.error()));
        configure(server.host(), server.port(), stranger.caFile());
        QString style;
        const QList<ShownBox> shown = upload(2, &style);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("statuscode"));
        QCOMPARE(shown[0].text, QStringLiteral("net is failed\ncertificate not trusted: 1"));
    }
};

QTEST_MAIN(UploadReasonsTest)
#include "tst_uploadreasons.moc"
