// Configuration reads and writes, named JSON configurations and reboot, with their error paths
// and waits.
#include "common/devsimfixture.h"
#include "common/timebounds.h"
#include "sdk/sdk.h"

#include <QtTest>

#include <arpa/inet.h>

namespace {
// Five simulated devices on 127.0.10.x, each set up in initTestCase with a different behaviour:
// full settings, an import that needs a reboot, a refused import, silent replies and delayed
// replies.
const char *const kCfg = "127.0.10.1", *const kNoOem = "127.0.10.2", *const kRefuse = "127.0.10.3",
                  *const kQuiet = "127.0.10.4", *const kSlow = "127.0.10.5";
// Delay the slow device adds to every reply; the timeout cases wait less than this and the success
// cases wait more.
constexpr int kSlowDelayMs = 800;

QString ipOf(const uint8_t *b)
{
    return QString("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}
} // namespace

class TestSdkConfig : public QObject {
    Q_OBJECT

private:
    // One simulator serves every slot, and QtTest runs the slots in declaration order, so the
    // state counters the tests read (imports, resets, reboots) build up across the whole run.
    DevSimFixture m_sim;
    // Session handle per device address, filled by login(); reboot replaces the kCfg entry after
    // that session ends.
    QMap<QString, int32_t> m_login;

    // Records the handle whether or not the login succeeded; callers check the return value.
    int32_t login(const char *ip)
    {
        int32_t err = 0;
        int32_t h = SdkLogin(ip, 34567, "admin", "", nullptr, 1, &err);
        m_login[ip] = h;
        return h;
    }

private slots:
    void initTestCase()
    {
        QJsonObject cfg = DevSimFixture::device("cfg", kCfg);
        cfg["hardware"] = "HW-CFG";
        cfg["vendor"] = "VendorX";
        cfg["logoStart"] = "0x349E0000";
        cfg["logoEnd"] = "0x34A00000";
        cfg["logoFs"] = "squashfs";
        cfg["appLinkIos"] = true;
        cfg["oemId"] = "OEM123";
        cfg["httpPort"] = 8080;
        cfg["gateway"] = "127.0.10.254";
        QJsonObject noOem = DevSimFixture::device("noem", kNoOem);
        // With needReboot the device stores the import but answers that a reboot is needed.
        noOem["faults"] = QJsonObject{{"configImport", "needReboot"}};
        QJsonObject refuse = DevSimFixture::device("refuse", kRefuse);
        // With refuse the device keeps nothing and answers with a refusal.
        refuse["faults"] = QJsonObject{{"configImport", "refuse"}};
        QJsonObject quiet = DevSimFixture::device("quiet", kQuiet);
        // The quiet device ignores the reboot command, config command 61 and the ProducerInfo JSON
        // read, and its import fault "none" leaves imports unanswered; the timeout cases rely on
        // all of these.
        quiet["faults"] = QJsonObject{{"configImport", "none"},
                                      {"silent", QJsonArray{"reboot", "getconfig.61", "getjson.ProducerInfo"}}};
        QJsonObject slow = DevSimFixture::device("slow", kSlow);
        slow["faults"] = QJsonObject{{"replyDelayMs", kSlowDelayMs}};
        // The simulator is started before SdkInit and the logins, which need it listening.
        QVERIFY2(m_sim.start({cfg, noOem, refuse, quiet, slow}), qPrintable(m_sim.error()));
        QVERIFY(SdkInit(0, 0));
        SdkSetConnectTimeout(2000, 1);
        // All five devices are logged in once here, and later slots reuse these sessions.
        for (const char *ip : {kCfg, kNoOem, kRefuse, kQuiet, kSlow})
            QVERIFY2(login(ip) > 0, ip);
    }

    void cleanupTestCase()
    {
        SdkCleanup();
        QCOMPARE(m_sim.stop(), 0);
    }

    void networkSettings()
    {
        SDK_NET_SETTINGS net;
        // Filling the struct with 0xEE first means a field the reply leaves unwritten cannot match
        // an expected value by chance.
        std::memset(&net, 0xEE, sizeof net);
        uint32_t len = 0;
        QCOMPARE(SdkGetConfig(m_login[kCfg], SDK_CFG_NET, -1, &net, sizeof net, &len, 3000), 0);
        // The reported length is the size of the whole struct.
        QCOMPARE(len, uint32_t(sizeof net));
        QCOMPARE(QByteArray(net.hostName), QByteArray("cfg"));
        QCOMPARE(ipOf(net.hostIp), QString(kCfg));
        QCOMPARE(ipOf(net.subnetMask), QString("255.0.0.0"));
        QCOMPARE(ipOf(net.gateway), QString("127.0.10.254"));
        // ports[0] comes from the device's httpPort (8080); ports[1] is the login port 34567.
        QCOMPARE(net.ports[0], 8080);
        QCOMPARE(net.ports[1], 34567);
        QCOMPARE(QByteArray(net.mac), QByteArray("02:00:7f:00:0a:01"));
    }

    void logoAreaAndAppLink_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QByteArray>("hardware");
        QTest::addColumn<uint>("start");
        QTest::addColumn<uint>("end");
        QTest::addColumn<QByteArray>("fs");
        QTest::addColumn<int>("ios");
        QTest::newRow("squashfs area, iOS link") << kCfg << QByteArray("HW-CFG") << 0x349E0000u
                                                << 0x34A00000u << QByteArray("squashfs") << 1;
        // The no-OEM device sets none of the logo or app link fields, so this row checks the
        // defaults: hardware HW-TEST, a zero area, cramfs and no iOS link.
        QTest::newRow("defaults") << kNoOem << QByteArray("HW-TEST") << 0u << 0u << QByteArray("cramfs") << 0;
    }

    void logoAreaAndAppLink()
    {
        QFETCH(QString, ip);
        QFETCH(QByteArray, hardware);
        QFETCH(uint, start);
        QFETCH(uint, end);
        QFETCH(QByteArray, fs);
        QFETCH(int, ios);
        const int32_t h = m_login[ip];
        LogoUpgradeInfo logo;
        uint32_t len = 0;
        QCOMPARE(SdkGetConfig(h, SDK_CFG_LOGO_UPGRADE, -1, &logo, sizeof logo, &len, 4000), 0);
        // The length is checked against the reply sizes, 264 bytes for the logo area and 516 for
        // the app link below, rather than against the struct sizes.
        QCOMPARE(len, 264u);
        QCOMPARE(QByteArray(logo.hardwareName), hardware);
        QCOMPARE(logo.logoAreaStart, start);
        QCOMPARE(logo.logoAreaEnd, end);
        QCOMPARE(QByteArray(logo.logoFsType), fs);
        AppLinkInfo link;
        QCOMPARE(SdkGetConfig(h, SDK_CFG_APP_LINK, -1, &link, sizeof link, &len, 2000), 0);
        QCOMPARE(len, 516u);
        QCOMPARE(int(link.supportIos), ios);
    }

    void getConfigFailures_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("result");
        // Command 20 needs 144 bytes (checked below), so a 100-byte buffer fails, while the
        // 600-byte buffers in the slow rows are big enough.
        QTest::newRow("buffer too small") << kCfg << 20 << 100 << 2000 << int(SDK_ERR_BUFFER_TOO_SMALL);
        QTest::newRow("unknown command") << kCfg << 999 << 600 << 2000 << int(SDK_ERR_NOT_SUPPORTED);
        // Command 61 is on the quiet device's silent list, so only the 700 ms wait ends the call.
        QTest::newRow("device keeps quiet") << kQuiet << 61 << 600 << 700 << int(SDK_ERR_TIMEOUT);
        // The slow device answers after 800 ms: a 300 ms wait times out, and a 3000 ms wait gets
        // the reply.
        QTest::newRow("device slower than the wait") << kSlow << 20 << 600 << 300 << int(SDK_ERR_TIMEOUT);
        QTest::newRow("device slow but in time") << kSlow << 20 << 600 << 3000 << 0;
    }

    void getConfigFailures()
    {
        QFETCH(QString, ip);
        QFETCH(int, command);
        QFETCH(int, bufferSize);
        QFETCH(int, waitMs);
        QFETCH(int, result);
        QByteArray buf(bufferSize, '\0');
        uint32_t len = 0;
        QElapsedTimer t;
        t.start();
        QCOMPARE(SdkGetConfig(m_login[ip], command, -1, buf.data(), uint32_t(buf.size()), &len, waitMs), result);
        // Checks that the call returns within a bound of its own wait instead of blocking past it;
        // timebounds::endsBy supplies that bound.
        QVERIFY2(t.elapsed() <= timebounds::endsBy(waitMs), "call outlived its wait");
        // On failure, the same code must also be left as the last error.
        if (result != 0)
            QCOMPARE(SdkGetLastError(), result);
        if (result == SDK_ERR_BUFFER_TOO_SMALL)
            QCOMPARE(len, 144u); // tells the caller what it needs
    }

    // A reply that arrives after its call gave up must not be taken for the next call's.
    void lateReplyIsNotMistaken()
    {
        // With a 200 ms wait the logo request times out, but the slow device still sends its reply
        // at about 800 ms, while the next request is waiting for up to 2400 ms.
        const int32_t h = m_login[kSlow];
        LogoUpgradeInfo logo;
        uint32_t len = 0;
        QCOMPARE(SdkGetConfig(h, SDK_CFG_LOGO_UPGRADE, -1, &logo, sizeof logo, &len, 200), int(SDK_ERR_TIMEOUT));
        SDK_NET_SETTINGS net;
        QCOMPARE(SdkGetConfig(h, SDK_CFG_NET, -1, &net, sizeof net, &len, 3 * kSlowDelayMs), 0);
        // A 264-byte logo reply taken for this request would fail both the length check and the
        // host name check.
        QCOMPARE(len, uint32_t(sizeof net));
        QCOMPARE(QByteArray(net.hostName), QByteArray("slow"));
    }

    void badHandles()
    {
        char buf[600];
        uint32_t len = 0;
        // No login issued any of these handles. Each call reports the bad handle in its own way:
        // an error code, false with the last error set, 0 from the JSON read, and a value not
        // above 0 from the JSON write.
        QCOMPARE(SdkGetConfig(0, SDK_CFG_NET, -1, buf, sizeof buf, &len, 500), int(SDK_ERR_INVALID_HANDLE));
        QCOMPARE(SdkSetConfig(-1, SDK_CFG_RESET, -1, buf, 11, 500), int(SDK_ERR_INVALID_HANDLE));
        QVERIFY(!SdkControlDevice(123456, SDK_CONTROL_REBOOT, 500));
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_INVALID_HANDLE));
        QCOMPARE(SdkGetConfigJson(777, "ProducerInfo", 2162, -1, buf, sizeof buf, nullptr, 500), 0);
        QVERIFY(SdkSetConfigJson(777, "ProducerInfo", 2160, -1, "{}", 2, 500) <= 0);
    }

    void configImport_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("stored");
        QTest::newRow("accepted") << kCfg << "cfg" << 0 << true;
        QTest::newRow("accepted, needs reboot") << kNoOem << "noem" << int(SDK_ERR_NEED_REBOOT) << true;
        QTest::newRow("refused") << kRefuse << "refuse" << int(SDK_ERR_REFUSED) << false;
        QTest::newRow("no answer") << kQuiet << "quiet" << int(SDK_ERR_TIMEOUT) << false;
    }

    void configImport()
    {
        QFETCH(QString, ip);
        QFETCH(QString, name);
        QFETCH(int, result);
        QFETCH(bool, stored);
        QByteArray config;
        // 70000 bytes of char(i*7+3), a sequence that includes NUL bytes, so a transfer that
        // stopped at a NUL or dropped bytes would change the stored file.
        for (int i = 0; i < 70000; ++i)
            config.append(char(i * 7 + 3)); // binary, with NULs
        QElapsedTimer t;
        t.start();
        QCOMPARE(SdkSetConfig(m_login[ip], SDK_CFG_IMPORT, -1, config.constData(), uint32_t(config.size()), 1500), result);
        // The quiet row ends only at the 1500 ms wait, and this check bounds it.
        QVERIFY(t.elapsed() <= timebounds::endsBy(1500));
        // Each device is imported to only once in the whole run, so its import list holds at most
        // this one entry.
        const QJsonArray imports = m_sim.state(name)["imports"].toArray();
        QCOMPARE(imports.size(), stored ? 1 : 0);
        if (stored) {
            // The simulator records where it wrote the import, and that file must equal the sent
            // bytes exactly.
            QFile f(imports[0].toObject()["path"].toString());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), config);
        }
    }

    void resetToDefaults()
    {
        // An 11-byte block, the same size that badHandles passes with SDK_CFG_RESET.
        const char block[11] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
        QCOMPARE(SdkSetConfig(m_login[kCfg], SDK_CFG_RESET, -1, block, sizeof block, 3000), 0);
        // Only this slot resets cfg, so the counter is exactly 1.
        QCOMPARE(m_sim.state("cfg")["resets"].toInt(), 1);
    }

    void producerInfo_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("ret");
        QTest::addColumn<QString>("oemId");
        // Ret is 100 for the device with an OEM ID and 109 for the one without, whose OEMID reads
        // as empty.
        QTest::newRow("has an OEM ID") << kCfg << 100 << "OEM123";
        QTest::newRow("has none") << kNoOem << 109 << "";
    }

    void producerInfo()
    {
        QFETCH(QString, ip);
        QFETCH(int, ret);
        QFETCH(QString, oemId);
        QByteArray buf(10240, '\0');
        int32_t len = 0;
        // A nonzero return means success, and the reply is NUL-terminated JSON text.
        QVERIFY(SdkGetConfigJson(m_login[ip], "ProducerInfo", 2162, -1, buf.data(), buf.size(), &len, 1000) != 0);
        // len counts the text up to its NUL, so it must equal the buffer's strlen.
        QCOMPARE(len, int(qstrlen(buf.constData())));
        QJsonObject doc = QJsonDocument::fromJson(buf.left(len)).object();
        QCOMPARE(doc["Ret"].toInt(), ret);
        QCOMPARE(doc["ProducerInfo"].toObject()["OEMID"].toString(), oemId);
    }

    void producerInfoFailures()
    {
        char small[8];
        int32_t len = 0;
        // An 8-byte buffer cannot hold the reply, so the call returns 0 and sets the
        // buffer-too-small error.
        QCOMPARE(SdkGetConfigJson(m_login[kCfg], "ProducerInfo", 2162, -1, small, sizeof small, &len, 1000), 0);
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_BUFFER_TOO_SMALL));
        char buf[1024];
        QElapsedTimer t;
        t.start();
        // The quiet device ignores ProducerInfo reads, so this call waits out the full second and
        // must not run past it.
        QCOMPARE(SdkGetConfigJson(m_login[kQuiet], "ProducerInfo", 2162, -1, buf, sizeof buf, &len, 1000), 0);
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_TIMEOUT));
        QVERIFY(t.elapsed() <= timebounds::endsBy(1000));
        // An unknown configuration name also makes the call return 0.
        QCOMPARE(SdkGetConfigJson(m_login[kCfg], "No.Such.Config", 2162, -1, buf, sizeof buf, &len, 1000), 0);
    }

    void writeOemEnvelope()
    {
        const QByteArray envelope = "{\"Data\":\"q83vASNFZ4k=\"}\n";
        // Success is a return of at least 1; the simulator keeps the envelope byte for byte,
        // trailing newline included.
        QVERIFY(SdkSetConfigJson(m_login[kCfg], "ProducerInfo", 2160, -1, envelope.constData(), envelope.size(), 1000) >= 1);
        QCOMPARE(m_sim.state("cfg")["oemEnvelope"].toString().toLatin1(), envelope);
        const QByteArray broken = "{\"Data\":";
        // Unterminated JSON is refused, and the envelope stored by the first write stays
        // unchanged.
        QVERIFY(SdkSetConfigJson(m_login[kCfg], "ProducerInfo", 2160, -1, broken.constData(), broken.size(), 1000) <= 0);
        QCOMPARE(m_sim.state("cfg")["oemEnvelope"].toString().toLatin1(), envelope);
    }

    void switchH265X()
    {
        const QByteArray doc = "{\"ShowH265X\":false}\n";
        char reply[1024];
        // The buffer is filled with 'x' rather than NULs, so reading it as a C string below relies
        // on the reply bringing its own terminator.
        std::memset(reply, 'x', sizeof reply);
        QVERIFY(SdkSetConfigJsonEx(m_login[kNoOem], "Custom.ShowH265X", 1040, -1, doc.constData(), doc.size(), reply, sizeof reply, 1000) >= 1);
        // Ret 100 marks the write as accepted, the same value ProducerInfo gives on the cfg
        // device.
        QCOMPARE(QJsonDocument::fromJson(QByteArray(reply)).object()["Ret"].toInt(), 100);
        QCOMPARE(m_sim.state("noem")["showH265X"].toBool(), false);
        char buf[1024];
        int32_t len = 0;
        QVERIFY(SdkGetConfigJson(m_login[kNoOem], "Custom.ShowH265X", 1042, -1, buf, sizeof buf, &len, 1000) != 0);
        // toBool(true) makes a missing key read as true, so only a stored false passes.
        QCOMPARE(QJsonDocument::fromJson(QByteArray(buf, len)).object()["Custom.ShowH265X"].toObject()["ShowH265X"].toBool(true), false);
        const QByteArray wrong = "{\"ShowH265X\":\"off\"}";
        // A string where a boolean belongs is refused.
        QVERIFY(SdkSetConfigJsonEx(m_login[kNoOem], "Custom.ShowH265X", 1040, -1, wrong.constData(), wrong.size(), reply, sizeof reply, 1000) <= 0);
    }

    // Last: rebooting ends the sessions.
    void reboot()
    {
        // Returns true once the device accepts the command; the reboot itself is then observed
        // through the simulator's state.
        QVERIFY(SdkControlDevice(m_login[kCfg], SDK_CONTROL_REBOOT, 3000));
        // Waits until the reboot is counted and the device has dropped its sessions.
        QVERIFY(m_sim.waitForState("cfg", [](const QJsonObject &s) {
            return s["reboots"].toInt() == 1 && s["logins"].toObject()["current"].toInt() == 0;
        }));
        // The device dropped the connection: the old handle fails fast, a new login works.
        char buf[600];
        uint32_t len = 0;
        QElapsedTimer t;
        t.start();
        // The old handle gets a network error well inside its 3000 ms wait, as the 1 s bound below
        // checks.
        QCOMPARE(SdkGetConfig(m_login[kCfg], SDK_CFG_NET, -1, buf, sizeof buf, &len, 3000), int(SDK_ERR_NETWORK));
        QVERIFY(t.elapsed() < 1000);
        // login() replaces m_login[kCfg] with the new handle.
        QVERIFY(login(kCfg) > 0);

        t.restart();
        // The quiet device never answers a reboot, so the call fails with a timeout near 800 ms
        // and the device's reboot counter stays 0.
        QVERIFY(!SdkControlDevice(m_login[kQuiet], SDK_CONTROL_REBOOT, 800));
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_TIMEOUT));
        QVERIFY(t.elapsed() <= timebounds::endsBy(800));
        QCOMPARE(m_sim.state("quiet")["reboots"].toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSdkConfig)
#include "tst_sdk_config.moc"
