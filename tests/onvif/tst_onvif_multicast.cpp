// The ONVIF search through the real WS-Discovery group: in a network namespace of its own
// with one multicast-capable card (two addresses on it) and no BREVIK_WSD_ADDRESS,
// `brevikctl onvif-search` finds the simulated camera on 239.255.255.250:3702, once.
#include "common/netnamespace.h"

#include <QJsonArray>
#include <QtTest>

class TestOnvifMulticast : public QObject
{
    Q_OBJECT
private slots:
    void searchThroughTheGroup()
    {
        if (const QString why = netnamespace::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QJsonArray cameras{QJsonObject{{"name", "cam"}, {"ip", "192.0.2.20"}, {"port", 8080},
                                             {"scopeName", "Yard"}, {"password", "x"}}};
        // A veth pair that exists only inside the namespace, both ends up; loopback has no
        // multicast, so the card is the only way out.
        const auto r = netnamespace::runWithSimulator(
            QJsonObject{{"devices", QJsonArray()}, {"onvif", cameras}},
            "ip link add brv0 type veth peer name brv0p\n"
            "ip addr add 192.0.2.1/24 dev brv0\n"
            "ip addr add 192.0.2.20/24 dev brv0\n"
            "ip link set brv0 up; ip link set brv0p up\n",
            "env -u BREVIK_WSD_ADDRESS \"$CTL\" onvif-search --wait 1500", {{"BREVIK_WSD_ADDRESS", QString()}});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("192.0.2.20\tYard\t\thttp://192.0.2.20:8080/onvif/device_service\t"
                                   "urn:devsim:camera:cam\n"));
    }
};

QTEST_GUILESS_MAIN(TestOnvifMulticast)
#include "tst_onvif_multicast.moc"
