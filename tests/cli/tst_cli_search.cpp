// brevikctl search lists every device that answers, past the 256 rows a tab's table holds,
// in display order; a tab's search still stops at 256.
#include "common/devsimfixture.h"
#include "device/searchresults.h"
#include "sdk/sdk.h"

#include <QProcess>
#include <QtTest>

// Path of the built brevikctl, joined from the BREVIK_BIN_DIR string macro.
#define BREVIKCTL_PATH BREVIK_BIN_DIR "/brevikctl"

class TestCliSearch : public QObject
{
    Q_OBJECT
    static constexpr int kDevices = 300;
    DevSimFixture m_sim;

private slots:
    void initTestCase()
    {
        QJsonArray devices;
        for (int i = 0; i < kDevices; ++i)
            devices.append(DevSimFixture::device(QStringLiteral("d%1").arg(i),
                                                 QStringLiteral("127.0.%1.%2").arg(150 + i / 200).arg(i % 200 + 1)));
        QVERIFY2(m_sim.start(devices, 60000), qPrintable(m_sim.error()));
        // The SDK is set up in this process for tabSearchStopsAt256, which searches without
        // brevikctl.
        QVERIFY(SdkInit(0, 0));
    }
    void cleanupTestCase()
    {
        // The SDK is released before the simulator is stopped; stop() must return 0.
        SdkCleanup();
        QCOMPARE(m_sim.stop(), 0);
    }

    void companionListsEveryDevice()
    {
        QProcess p;
        p.start(QStringLiteral(BREVIKCTL_PATH), {QStringLiteral("search"), QStringLiteral("--wait"), QStringLiteral("2000")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QStringList ips;
        for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
            if (line.startsWith("127.0.15"))
                ips << QString::fromLatin1(line.left(line.indexOf('\t')));
        QCOMPARE(ips.size(), kDevices);
        QStringList sorted = ips;
        sorted.sort();  // display order is the IP text's order
        QCOMPARE(ips, sorted);
    }

    void tabSearchStopsAt256()
    {
        std::vector<SDK_SEARCH_RECORD> records;
        QVERIFY(searchDevicesOrdered(5000, records));
        // All 300 devices answer, yet the ordered search returns only kTabSearchLimit records.
        QCOMPARE(records.size(), kTabSearchLimit);
    }
};

QTEST_GUILESS_MAIN(TestCliSearch)
#include "tst_cli_search.moc"
