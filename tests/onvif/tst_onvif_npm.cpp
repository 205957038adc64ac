// A simulated camera as an independent ONVIF client reads it: the npm package "onvif" (run
// by node) connects, reads the device information and reboots the camera, through the
// WS-Security UsernameToken and through HTTP Digest after the camera's 401. Node and the
// package come from scripts/install-deps.sh; without them the test fails, it never skips.
#include "common/devsimfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// BREVIK_NPM_DIR in the environment overrides the directory fixed at build time.
QString npmDir()
{
    const QString env = qEnvironmentVariable("BREVIK_NPM_DIR");
    return env.isEmpty() ? QStringLiteral(BREVIK_NPM_DIR) : env;
}

QJsonObject camera(const QString &ip)
{
    // Texts no client could take for numbers or dates, one needing XML escapes.
    return QJsonObject{{"name", "cam"},
                       {"ip", ip},
                       {"port", 8080},
                       {"manufacturer", "Nordlys & Sønner"},
                       {"model", "NVT-4K <dome>"},
                       {"firmware", "V5.7.3 build 241120"},
                       {"serial", "NS-00042-A"},
                       {"hardwareId", "HW rev. C"},
                       {"mac", "02:0b:00:00:00:64"},
                       {"user", "operator"},
                       {"password", "s3cret-Pw_42"}};
}

QJsonObject with(QJsonObject o, const QString &key, const QJsonValue &v)
{
    o[key] = v;
    return o;
}

// exitCode stays -1 when node is missing, the client times out or it crashes; out is empty
// whenever stdout is not one JSON object.
struct ClientRun {
    int exitCode = -1;
    QJsonObject out;
    QString raw, err;
};

ClientRun runClient(const QString &ip, const QString &kind, const QString &password)
{
    ClientRun r;
    // Tries "node" first, then "nodejs".
    QString node = QStandardPaths::findExecutable("node");
    if (node.isEmpty())
        node = QStandardPaths::findExecutable("nodejs");
    if (node.isEmpty()) {
        r.err = "node is not installed: run scripts/install-deps.sh";
        return r;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NODE_PATH", npmDir() + "/node_modules");
    env.insert("BREVIK_PASSWORD", password);  // never in argv
    p.setProcessEnvironment(env);
    // Arguments: the client script, IP, port 8080, user "operator" and credential kind; the port
    // and user match camera().
    p.start(node, {QStringLiteral(BREVIK_SOURCE_DIR "/tests/onvif/onvif_npm_client.js"), ip, "8080", "operator", kind});
    // After a minute the client is killed, with up to five more seconds for it to end.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = "the client did not end within a minute";
        return r;
    }
    // A crash reports -1, never a real exit code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.raw = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    // The trimmed stdout must be a single JSON object; anything else leaves out empty.
    r.out = QJsonDocument::fromJson(r.raw.toUtf8()).object();
    return r;
}

} // namespace

class TstOnvifNpm : public QObject {
    Q_OBJECT

private slots:
    void clientReadsAndReboots_data();
    void clientReadsAndReboots();
};

// Each row uses its own IP, so the simulators of different rows never share an address.
void TstOnvifNpm::clientReadsAndReboots_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("requestCounter");  // the camera's count of accepted requests

    const QString pw = "s3cret-Pw_42";
    QTest::newRow("WS-Security") << camera("127.0.178.100") << "wsse" << pw << true << "tokenRequests";
    // The client takes the camera's clock from GetSystemDateAndTime for its Created.
    QTest::newRow("WS-Security, camera clock an hour ahead")
        << with(camera("127.0.178.101"), "clockOffset", 3600) << "wsse" << pw << true << "tokenRequests";
    QTest::newRow("WS-Security, wrong password") << camera("127.0.178.102") << "wsse" << "wrong" << false
                                                 << "tokenRequests";
    QTest::newRow("HTTP Digest MD5") << with(camera("127.0.178.103"), "auth", "digest") << "digest" << pw << true
                                     << "digestRequests";
    QTest::newRow("HTTP Digest SHA-256")
        << with(with(camera("127.0.178.104"), "auth", "digest"), "digestAlgorithm", "SHA-256") << "digest" << pw
        << true << "digestRequests";
    QTest::newRow("HTTP Digest, wrong password") << with(camera("127.0.178.105"), "auth", "digest") << "digest"
                                                 << "wrong" << false << "digestRequests";
}

void TstOnvifNpm::clientReadsAndReboots()
{
    QFETCH(QJsonObject, config);
    QFETCH(QString, kind);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QFETCH(QString, requestCounter);

    // Fails rather than skips when the package is missing, as the file's opening comment promises.
    QVERIFY2(QFileInfo(npmDir() + "/node_modules/onvif/package.json").isFile(),
             qPrintable("the npm package onvif is not installed in " + npmDir() + ": run scripts/install-deps.sh"));
    DevSimFixture sim;
    QVERIFY2(sim.start({}, 15000, {config}), qPrintable(sim.error()));
    const QString ip = config["ip"].toString();
    const ClientRun r = runClient(ip, kind, password);
    // Only 0 (accepted) or 1 (refused) are expected; -1 from a missing node, a timeout or a crash
    // fails here with the output shown.
    QVERIFY2(r.exitCode == 0 || r.exitCode == 1, qPrintable(r.raw + "\n" + r.err));

    // A refused row must leave the camera rebooted zero times and with zero accepted requests of
    // its kind, after at least one refusal.
    if (!accepted) {
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(!r.out["error"].toString().isEmpty(), qPrintable(r.raw));
        QVERIFY2(sim.waitForState("cam", [](const QJsonObject &s) { return s["refused"].toInt() > 0; }),
                 qPrintable(QJsonDocument(sim.state("cam")).toJson()));
        const QJsonObject s = sim.state("cam");
        QCOMPARE(s["reboots"].toInt(), 0);
        QCOMPARE(s[requestCounter].toInt(), 0);
        return;
    }
    QVERIFY2(r.exitCode == 0, qPrintable(r.raw + "\n" + r.err));
    const QJsonObject info = r.out["info"].toObject();
    QCOMPARE(info["manufacturer"].toString(), config["manufacturer"].toString());
    QCOMPARE(info["model"].toString(), config["model"].toString());
    QCOMPARE(info["firmware"].toString(), config["firmware"].toString());
    QCOMPARE(info["serial"].toString(), config["serial"].toString());
    QCOMPARE(info["hardwareId"].toString(), config["hardwareId"].toString());
    // The reboot answer's message must come through unchanged.
    QCOMPARE(r.out["reboot"].toString(), QString("Rebooting in 1 second"));

    // The reboot reached the camera, by the credential kind of this row only.
    QVERIFY2(sim.waitForState("cam", [](const QJsonObject &s) { return s["reboots"].toInt() == 1; }),
             qPrintable(QJsonDocument(sim.state("cam")).toJson()));
    const QJsonObject s = sim.state("cam");
    // The other credential kind must show no accepted request, so the row used only its own kind.
    const QString otherCounter = requestCounter == "tokenRequests" ? "digestRequests" : "tokenRequests";
    // At least two accepted requests of the row's kind, covering the information read and the
    // reboot.
    QVERIFY2(s[requestCounter].toInt() >= 2, qPrintable(QJsonDocument(s).toJson()));
    QCOMPARE(s[otherCounter].toInt(), 0);
}

QTEST_GUILESS_MAIN(TstOnvifNpm)
#include "tst_onvif_npm.moc"
