// The address a typed host logs in to: decimal for dotted parts, the resolver's first IPv4
// address for a name, the text as typed when nothing resolves.
#include "device/devicelogin.h"

#include <QElapsedTimer>
#include <QTest>

class TestDeviceLogin : public QObject
{
    Q_OBJECT
private slots:
    void resolvesTypedHost_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("used");
        QTest::newRow("plain") << "127.0.0.1" << "127.0.0.1";
        QTest::newRow("leading zeros are decimal, not octal") << "192.168.001.010" << "192.168.1.10";
        QTest::newRow("name") << "localhost" << "127.0.0.1";
        QTest::newRow("unresolvable name as typed") << "no-such-device.invalid" << "no-such-device.invalid";
        QTest::newRow("empty") << "" << "";
    }
    void resolvesTypedHost()
    {
        QFETCH(QString, typed);
        QElapsedTimer clock;
        clock.start();
        QTEST(resolveLoginHost(typed), "used");
        // However the system resolver fares, the caller is held at most for the bound.
        QVERIFY(clock.elapsed() < kHostLookupWaitMs + 1000);
    }
};

QTEST_MAIN(TestDeviceLogin)
#include "tst_devicelogin.moc"
