// A search reaches the devices behind every network card: in a network namespace of its own
// with two cards on two subnets and no default route, `brevikctl search` lists the
// devices of both. The simulator answers only the requests that reach a device's subnet.
#include "common/devsimfixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#define BREVIKCTL_PATH BREVIK_BIN_DIR "/brevikctl"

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
        const QString unshare = QStandardPaths::findExecutable("unshare");
        const QString ip = QStandardPaths::findExecutable("ip");
        if (unshare.isEmpty() || ip.isEmpty())
            QSKIP("needs unshare (util-linux) and ip (iproute2)");
        QProcess probe;
        probe.start(unshare, {"--net", "--", ip, "link", "add", "brvprobe", "type", "veth", "peer", "name", "brvprobe1"});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            QSKIP("this test may not create a network namespace with its own interfaces here "
                  "(needs root or user namespaces and veth interfaces)");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QJsonArray devices{device("nvr-a", "192.0.2.10"), device("nvr-b", "192.0.2.11"),
                                 device("cam-c", "198.51.100.10")};
        QFile config(dir.filePath("devices.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QJsonDocument(QJsonObject{{"devices", devices}}).toJson());
        config.close();
        QVERIFY(QDir().mkpath(dir.filePath("state")));

        // Documentation addresses on veth pairs that exist only inside the namespace; both
        // ends up, so each card has its carrier and counts as running.
        const QString script = QStringLiteral(R"(set -e
ip link set lo up
for n in 0 1; do ip link add brv$n type veth peer name brv${n}p; done
ip addr add 192.0.2.1/24 broadcast 192.0.2.255 dev brv0
ip addr add 192.0.2.10/24 dev brv0
ip addr add 192.0.2.11/24 dev brv0
ip addr add 198.51.100.1/24 broadcast 198.51.100.255 dev brv1
ip addr add 198.51.100.10/24 dev brv1
for n in 0 1; do ip link set brv$n up; ip link set brv${n}p up; done
"$DEVSIM" --config "$DIR/devices.json" --state "$DIR/state" > "$DIR/devsim.out" 2>&1 &
sim=$!
for i in $(seq 1 400); do grep -q "devsim ready" "$DIR/devsim.out" && break; sleep 0.05; done
grep -q "devsim ready" "$DIR/devsim.out"
env -u BREVIK_BROADCAST "$CTL" search --wait 1500
kill $sim; wait $sim || true
)");
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DEVSIM", DEVSIM_PATH);
        env.insert("CTL", BREVIKCTL_PATH);
        env.insert("DIR", dir.path());
        env.insert("BREVIK_DISCOVERY_PORT", "34569");  // a namespace of its own: no other test
        run.setProcessEnvironment(env);
        run.start(unshare, {"--net", "--", "bash", "-c", script});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray out = run.readAllStandardOutput();
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
        QStringList found;
        for (const QByteArray &line : out.split('\n'))
            if (!line.isEmpty())
                found << QString::fromLatin1(line.left(line.indexOf('\t')));
        QCOMPARE(found, QStringList({"192.0.2.10", "192.0.2.11", "198.51.100.10"}));
    }
};

QTEST_GUILESS_MAIN(TestSdkInterfaces)
#include "tst_sdk_interfaces.moc"
