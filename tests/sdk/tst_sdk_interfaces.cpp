// A search reaches the devices behind every network card: in a network namespace of its own
// with two cards on two subnets and no default route, `brevikctl search` lists the
// devices of both. The simulator answers only the requests that reach a device's subnet.
#include "common/devsimfixture.h"
#include "common/netnamespace.h"

#include <QtTest>

class TestSdkInterfaces : public QObject
{
    Q_OBJECT

    static QJsonObject device(const QString &name, const QString &ip)
    {
        QJsonObject d = DevSimFixture::device(name, ip);
        d["mask"] = "255.255.255.0";
        return d;
    }

private slots:
    void searchReachesEveryInterface()
    {
        if (const QString why = netnamespace::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QJsonArray devices{device("nvr-a", "192.0.2.10"), device("nvr-b", "192.0.2.11"),
                                 device("cam-c", "198.51.100.10")};
        // Documentation addresses on veth pairs that exist only inside the namespace; both
        // ends up, so each card has its carrier and counts as running.
        const auto r = netnamespace::runWithSimulator(
            QJsonObject{{"devices", devices}},
            "for n in 0 1; do ip link add brv$n type veth peer name brv${n}p; done\n"
            "ip addr add 192.0.2.1/24 broadcast 192.0.2.255 dev brv0\n"
            "ip addr add 192.0.2.10/24 dev brv0\n"
            "ip addr add 192.0.2.11/24 dev brv0\n"
            "ip addr add 198.51.100.1/24 broadcast 198.51.100.255 dev brv1\n"
            "ip addr add 198.51.100.10/24 dev brv1\n"
            "for n in 0 1; do ip link set brv$n up; ip link set brv${n}p up; done\n",
            "env -u BREVIK_BROADCAST \"$CTL\" search --wait 1500",
            {{"BREVIK_DISCOVERY_PORT", "34569"}});  // a namespace of its own: no other test
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QStringList found;
        for (const QByteArray &line : r.out.split('\n'))
            if (!line.isEmpty())
                found << QString::fromLatin1(line.left(line.indexOf('\t')));
        QCOMPARE(found, QStringList({"192.0.2.10", "192.0.2.11", "198.51.100.10"}));
    }
};

QTEST_GUILESS_MAIN(TestSdkInterfaces)
#include "tst_sdk_interfaces.moc"
