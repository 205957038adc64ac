// The row text and verdict of each batch reset or reboot report.
#include "device/cbatchdealthread.h"
#include "device/logintexts.h"
#include "sdk/sdk.h"

#include <QtTest>

class TestBatchResult : public QObject
{
    Q_OBJECT
private slots:
    void texts_data()
    {
        QTest::addColumn<int>("ret");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("success");
        // cmd 1 is a reset and cmd 2 a reboot. A reset that times out still counts as done, while
        // a refused one fails.
        QTest::newRow("reset done") << 0 << 0 << 1 << "Reset Config Successfully" << true;
        QTest::newRow("reset timed out") << int(SDK_ERR_TIMEOUT) << int(SDK_ERR_TIMEOUT) << 1
                                         << "Reset Config Successfully" << true;
        QTest::newRow("reset refused") << int(SDK_ERR_REFUSED) << int(SDK_ERR_REFUSED) << 1 << "Reset Config Failed"
                                       << false;
        // A reboot succeeds with ret 1 and no error. A network error fails it even with ret 0.
        QTest::newRow("reboot done") << 1 << 0 << 2 << "Reboot Successfully" << true;
        QTest::newRow("reboot failed") << 0 << int(SDK_ERR_NETWORK) << 2 << "Reboot Failed" << false;
        // With cmd 0 the text is the login error for the same widget name.
        QTest::newRow("login refused") << -1 << int(SDK_ERR_PASSWORD) << 0
                                       << loginErrorText(SDK_ERR_PASSWORD, "UpgradeLogoWidget") << false;
        // Any other command gives an empty text and reports success.
        QTest::newRow("other command") << 0 << 0 << 7 << "" << true;
    }
    void texts()
    {
        QFETCH(int, ret);
        QFETCH(int, error);
        QFETCH(int, cmd);
        QFETCH(QString, text);
        QFETCH(bool, success);
        // ok starts as the opposite of the expected value, so the compare below proves
        // batchResultText writes it.
        bool ok = !success;
        QCOMPARE(batchResultText(ret, error, cmd, "UpgradeLogoWidget", &ok), text);
        QCOMPARE(ok, success);
    }

    // Copies are kept under 0, 1, 2 ... in the order added; a run empties the list.
    void runEmptiesTheList()
    {
        CBatchDealThread thread;
        // The wait time defaults to 8000.
        QCOMPARE(thread.waitTime(), 8000);
        DEV_INFO dev = makeEmptyDevInfo();
        thread.addDevice(&dev);
        // A null device is skipped, so three calls leave two copies.
        thread.addDevice(nullptr);
        thread.addDevice(&dev);
        QCOMPARE(thread.deviceCount(), 2);
        thread.setCmd(99);  // does nothing for a device, but each still needs a login
        QSignalSpy messages(&thread, &CBatchDealThread::message);
        thread.start();
        QVERIFY(thread.wait(30000));
        QCOMPARE(thread.deviceCount(), 0);
        QCOMPARE(messages.size(), 2);  // both logins fail: no address
        // The first message carries 0 as its fourth argument, the key of the first copy added.
        QCOMPARE(messages[0][3].toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBatchResult)
#include "tst_batchresult.moc"
