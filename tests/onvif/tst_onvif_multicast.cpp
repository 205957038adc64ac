// The ONVIF search through the real WS-Discovery group: in a network namespace of its own
// with one multicast-capable card (two addresses on it) and no BREVIK_WSD_ADDRESS,
// `brevikctl onvif-search` finds the simulated camera on 239.255.255.250:3702, once.
#include "common/devsimfixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#define BREVIKCTL_PATH BREVIK_BIN_DIR "/brevikctl"

class TestOnvifMulticast : public QObject
{
    Q_OBJECT
private slots:
    void searchThroughTheGroup()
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
        const QJsonArray cameras{QJsonObject{{"name", "cam"}, {"ip", "192.0.2.20"}, {"port", 8080},
                                             {"scopeName", "Yard"}, {"password", "x"}}};
        QFile config(dir.filePath("devices.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QJsonDocument(QJsonObject{{"devices", QJsonArray()}, {"onvif", cameras}}).toJson());
        config.close();
        QVERIFY(QDir().mkpath(dir.filePath("state")));

        // A veth pair that exists only inside the namespace, both ends up; loopback has no
        // multicast, so the card is the only way out.
        const QString script = QStringLiteral(R"(set -e
ip link set lo up
ip link add brv0 type veth peer name brv0p
ip addr add 192.0.2.1/24 dev brv0
ip addr add 192.0.2.20/24 dev brv0
ip link set brv0 up; ip link set brv0p up
"$DEVSIM" --config "$DIR/devices.json" --state "$DIR/state" > "$DIR/devsim.out" 2>&1 &
sim=$!
for i in $(seq 1 400); do grep -q "devsim ready" "$DIR/devsim.out" && break; sleep 0.05; done
grep -q "devsim ready" "$DIR/devsim.out"
env -u BREVIK_WSD_ADDRESS "$CTL" onvif-search --wait 1500
kill $sim; wait $sim || true
)");
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("BREVIK_WSD_ADDRESS");
        env.insert("DEVSIM", DEVSIM_PATH);
        env.insert("CTL", BREVIKCTL_PATH);
        env.insert("DIR", dir.path());
        run.setProcessEnvironment(env);
        run.start(unshare, {"--net", "--", "bash", "-c", script});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray out = run.readAllStandardOutput();
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
        QCOMPARE(out, QByteArray("192.0.2.20\tYard\t\thttp://192.0.2.20:8080/onvif/device_service\t"
                                 "urn:devsim:camera:cam\n"));
    }
};

QTEST_GUILESS_MAIN(TestOnvifMulticast)
#include "tst_onvif_multicast.moc"
