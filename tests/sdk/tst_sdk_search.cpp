// LAN search and the address change without login, against simulated devices on 127.0.11.x.
#include "common/devsimfixture.h"
#include "common/timebounds.h"
#include "sdk/sdk.h"

#include <QtTest>

#include <vector>

namespace {

QString ipOf(const uint8_t *b)
{
    return QString("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

// Records of this test's devices only: other simulators may share the discovery port.
std::vector<SDK_SEARCH_RECORD> search(int waitMs, int bufferSize = SDK_SEARCH_BUFFER_SIZE, bool *ok = nullptr)
{
    QByteArray buf(bufferSize, '\0');
    // Preset to -1 so a failed call that leaves len untouched is filtered out below.
    int32_t len = -1;
    bool r = SdkSearchDevices(buf.data(), bufferSize, &len, waitMs);
    if (ok)
        *ok = r;
    std::vector<SDK_SEARCH_RECORD> out;
    // Returns no records if the call failed or len is negative or is not a whole number of
    // records.
    if (!r || len < 0 || len % int(sizeof(SDK_SEARCH_RECORD)) != 0)
        return out;
    for (int off = 0; off < len; off += int(sizeof(SDK_SEARCH_RECORD))) {
        SDK_SEARCH_RECORD rec;
        // Copied out with memcpy rather than cast in place, since an offset into the byte buffer
        // need not be aligned for the struct.
        std::memcpy(&rec, buf.constData() + off, sizeof rec);
        if (ipOf(rec.hostIp).startsWith("127.0.11."))
            out.push_back(rec);
    }
    return out;
}

const SDK_SEARCH_RECORD *byName(const std::vector<SDK_SEARCH_RECORD> &recs, const QByteArray &name)
{
    // Returns a pointer into recs, valid only while that vector lives unchanged; nullptr if no
    // record has the name.
    for (const auto &r : recs)
        if (name == r.hostName)
            return &r;
    return nullptr;
}

// The block is zeroed first, so the strncpy with sizeof - 1 always leaves mac terminated. Mask,
// gateway and ports[1] are fixed and only address and MAC vary. newIp must have four dotted parts,
// since o[i] is indexed unchecked.
SDK_NET_CONFIG_BLOCK blockFor(const QString &mac, const QString &newIp)
{
    SDK_NET_CONFIG_BLOCK b;
    std::memset(&b, 0, sizeof b);
    const QStringList o = newIp.split('.');
    for (int i = 0; i < 4; ++i)
        b.net.hostIp[i] = uint8_t(o[i].toInt());
    const uint8_t mask[4] = {255, 0, 0, 0}, gw[4] = {127, 0, 0, 1};
    std::memcpy(b.net.subnetMask, mask, 4);
    std::memcpy(b.net.gateway, gw, 4);
    b.net.ports[1] = 34567;
    std::strncpy(b.net.mac, mac.toLatin1().constData(), sizeof b.net.mac - 1);
    b.netConfigFlag = 1;
    return b;
}

QString macOf(const QString &ip)
{
    // Gives the MAC the fixture assigns to a device at ip, so rows can address a device by MAC
    // without a search.
    return DevSimFixture::device("x", ip)["mac"].toString();
}

} // namespace

class TestSdkSearch : public QObject {
    Q_OBJECT

private:
    DevSimFixture m_sim;

    static QJsonObject dev(const QString &name, const QString &ip, const QJsonObject &extra = {})
    {
        QJsonObject d = DevSimFixture::device(name, ip);
        // Keys in extra replace the fixture's defaults for the device.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            d[it.key()] = it.value();
        return d;
    }

private slots:
    void initTestCase()
    {
        QJsonObject second = dev("dup-b", "127.0.11.3");
        // dup-b shares dup-a's address but gets its own MAC, so the two answer searches as
        // separate devices.
        second["mac"] = "02:00:00:00:0b:03";
        QJsonArray devices{
            dev("rec", "127.0.11.1", {{"deviceType", 4}, {"version", "V4.03.R11"}, {"buildDate", "2019-06-12"},
                                      {"serial", "0123456789abcdef0123456789abcdef0123456789ab"}, {"gateway", "127.0.11.254"}}),
            dev("cam", "127.0.11.2", {{"deviceType", 3}, {"version", ""}, {"buildDate", ""}, {"serial", ""}, {"port", 34600}}),
            dev("dup-a", "127.0.11.3"),
            second,
            dev("mover", "127.0.11.4"),
            dev("needreboot", "127.0.11.5", {{"faults", QJsonObject{{"ipChange", "needReboot"}}}}),
            dev("silentchg", "127.0.11.6", {{"faults", QJsonObject{{"ipChange", "silent"}}}}),
            dev("ignorer", "127.0.11.7", {{"faults", QJsonObject{{"ipChange", "ignore"}}}}),
            dev("hidden", "127.0.11.8", {{"faults", QJsonObject{{"silent", QJsonArray{"search"}}}}}),
        };
        QVERIFY2(m_sim.start(devices), qPrintable(m_sim.error()));
        QVERIFY(SdkInit(0, 0));
        SdkSetConnectTimeout(1000, 1);
    }

    void cleanupTestCase()
    {
        SdkCleanup();
        QCOMPARE(m_sim.stop(), 0);
    }

    void searchWaitsAndFindsEveryDevice()
    {
        QElapsedTimer t;
        t.start();
        bool ok = false;
        auto recs = search(1500, SDK_SEARCH_BUFFER_SIZE, &ok);
        const qint64 elapsed = t.elapsed();
        QVERIFY(ok);
        // A search never ends early here: it must use at least 1450 of its 1500 ms and stay within
        // the timebounds limit.
        QVERIFY2(elapsed >= 1450 && elapsed <= timebounds::endsBy(1500), qPrintable(QString::number(elapsed)));
        QStringList names;
        for (const auto &r : recs)
            names << QString::fromLatin1(r.hostName);
        names.sort();
        // Both dup-a and dup-b appear despite sharing an IP: records are told apart by MAC.
        QCOMPARE(names, QStringList({"cam", "dup-a", "dup-b", "ignorer", "mover", "needreboot", "rec", "silentchg"}));
    }

    void recordFields()
    {
        auto recs = search(800);
        const SDK_SEARCH_RECORD *rec = byName(recs, "rec");
        QVERIFY(rec);
        QCOMPARE(ipOf(rec->hostIp), QString("127.0.11.1"));
        QCOMPARE(ipOf(rec->subnetMask), QString("255.0.0.0"));
        QCOMPARE(ipOf(rec->gateway), QString("127.0.11.254"));
        QCOMPARE(rec->ports[1], 34567);
        QCOMPARE(QByteArray(rec->mac), QByteArray("02:00:7f:00:0b:01"));
        // 39 bytes of room: a longer serial is cut and stays terminated.
        QCOMPARE(QByteArray(rec->cloudSerial), QByteArray("0123456789abcdef0123456789abcdef012345"));
        QCOMPARE(rec->deviceType, 4);
        QCOMPARE(QByteArray(rec->version), QByteArray("V4.03.R11"));
        QCOMPARE(rec->buildYear, 2019);
        QCOMPARE(rec->buildMonth, 6);
        QCOMPARE(rec->buildDay, 12);

        const SDK_SEARCH_RECORD *cam = byName(recs, "cam");
        QVERIFY(cam);
        // cam's port 34600 comes back in ports[1], the slot blockFor fills with 34567.
        QCOMPARE(cam->ports[1], 34600);
        QCOMPARE(cam->deviceType, 3);
        // Empty serial, version and build date give empty strings and a zero build year.
        QCOMPARE(cam->cloudSerial[0], '\0');
        QCOMPARE(cam->version[0], '\0');
        QCOMPARE(cam->buildYear, 0);
    }

    void addressConflict()
    {
        auto recs = search(800);
        const SDK_SEARCH_RECORD *a = byName(recs, "dup-a"), *b = byName(recs, "dup-b");
        QVERIFY(a && b);
        QCOMPARE(ipOf(a->hostIp), ipOf(b->hostIp));
        QVERIFY(QByteArray(a->mac) != QByteArray(b->mac));
        // Only the first one holds the address.
        QCOMPARE(m_sim.state("dup-a")["bound"].toBool(), true);
        QCOMPARE(m_sim.state("dup-b")["bound"].toBool(), false);
        int32_t err = 0;
        // A login to the shared address reaches dup-a, the one holding it, as its login total
        // shows.
        int32_t h = SdkLogin("127.0.11.3", 34567, "admin", "", nullptr, 1, &err);
        QVERIFY(h > 0);
        SdkLogout(h);
        QCOMPARE(m_sim.state("dup-a")["logins"].toObject()["total"].toInt(), 1);
    }

    void bufferLimitsTheCount()
    {
        // Room for two whole records plus 100 bytes, not enough for a third. len counts only whole
        // records, and the search ends early once full.
        QByteArray buf(2 * int(sizeof(SDK_SEARCH_RECORD)) + 100, '\0');
        int32_t len = 0;
        QElapsedTimer t;
        t.start();
        QVERIFY(SdkSearchDevices(buf.data(), buf.size(), &len, 3000));
        QCOMPARE(len, 2 * int(sizeof(SDK_SEARCH_RECORD)));
        QVERIFY2(t.elapsed() < 2500, "a full buffer ends the search early");
        // A null buffer fails and still sets len to 0.
        QVERIFY(!SdkSearchDevices(nullptr, 100, &len, 100));
        QCOMPARE(len, 0);
    }

    void addressChange_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("newIp");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("ipAfter"); // empty: the device is unknown

        QTest::newRow("accepted") << "mover" << macOf("127.0.11.4") << 1 << "127.0.11.40" << 0 << "127.0.11.40";
        QTest::newRow("needs a reboot") << "needreboot" << macOf("127.0.11.5") << 1 << "127.0.11.50"
                                        << int(SDK_ERR_NEED_REBOOT) << "127.0.11.5";
        // silentchg uses mode 254, and the mode check in addressChange confirms the simulator
        // received that same value.
        QTest::newRow("applied without answer") << "silentchg" << macOf("127.0.11.6") << 254 << "127.0.11.60"
                                                << int(SDK_ERR_TIMEOUT) << "127.0.11.60";
        QTest::newRow("ignored") << "ignorer" << macOf("127.0.11.7") << 1 << "127.0.11.70" << int(SDK_ERR_TIMEOUT)
                                 << "127.0.11.7";
        // No device has this MAC, so the call times out and there is no simulator state to
        // inspect.
        QTest::newRow("nobody has the MAC") << "" << "02:00:de:ad:be:ef" << 1 << "127.0.11.90" << int(SDK_ERR_TIMEOUT) << "";
        // Moving dup-b off the shared address resolves the conflict created in initTestCase.
        QTest::newRow("conflict resolved") << "dup-b" << "02:00:00:00:0b:03" << 1 << "127.0.11.33" << 0 << "127.0.11.33";
    }

    void addressChange()
    {
        QFETCH(QString, name);
        QFETCH(QString, mac);
        QFETCH(int, mode);
        QFETCH(QString, newIp);
        QFETCH(int, result);
        QFETCH(QString, ipAfter);
        SDK_NET_CONFIG_BLOCK block = blockFor(mac, newIp);
        QElapsedTimer t;
        t.start();
        // Each call must return within the timebounds limit for its 800 ms, whatever the result.
        QCOMPARE(SdkSetConfigWithoutLogin(SDK_CFG_NET, mode, &block, sizeof block, 800), result);
        QVERIFY(t.elapsed() <= timebounds::endsBy(800));
        if (name.isEmpty())
            return;
        QVERIFY(m_sim.waitForState(name, [&](const QJsonObject &s) { return s["ip"].toString() == ipAfter; }, 3000));
        const QJsonArray requests = m_sim.state(name)["addressRequests"].toArray();
        // The simulator recorded exactly one address request per device, so the SDK did not
        // resend.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].toObject()["mode"].toInt(), mode);
        // Devices that kept their old address end here; only moved devices are logged into at the
        // new one.
        if (ipAfter != newIp)
            return;
        // Moved: reachable at the new address only.
        QVERIFY(m_sim.waitForState(name, [](const QJsonObject &s) { return s["bound"].toBool(); }, 3000));
        int32_t err = -1;
        int32_t h = SdkLogin(newIp.toLatin1(), 34567, "admin", "", nullptr, 1, &err);
        QVERIFY(h > 0);
        SdkLogout(h);
        // A total of 1 shows this login is the only one that device has seen.
        QCOMPARE(m_sim.state(name)["logins"].toObject()["total"].toInt(), 1);
    }

    void movedDeviceLeavesOldAddress()
    {
        int32_t err = -1;
        // QtTest runs slots in declaration order, so "mover" has already moved in addressChange
        // and its old address refuses connections.
        QCOMPARE(SdkLogin("127.0.11.4", 34567, "admin", "", nullptr, 1, &err), 0);
        QCOMPARE(err, int(SDK_ERR_LOGIN_NETWORK));
        auto recs = search(800);
        const SDK_SEARCH_RECORD *moved = byName(recs, "mover");
        QVERIFY(moved);
        QCOMPARE(ipOf(moved->hostIp), QString("127.0.11.40"));
    }

    void addressChangeRejectsBadBlocks()
    {
        // An empty MAC is rejected before anything is sent.
        SDK_NET_CONFIG_BLOCK block = blockFor("", "127.0.11.99");
        QCOMPARE(SdkSetConfigWithoutLogin(SDK_CFG_NET, 1, &block, sizeof block, 500), int(SDK_ERR_INVALID_PARAM));
        block = blockFor(macOf("127.0.11.4"), "127.0.11.99");
        // A size of 300 is smaller than the block, so the call is refused.
        QCOMPARE(SdkSetConfigWithoutLogin(SDK_CFG_NET, 1, &block, 300, 500), int(SDK_ERR_INVALID_PARAM));
        QCOMPARE(SdkSetConfigWithoutLogin(SDK_CFG_NET, 1, nullptr, 400, 500), int(SDK_ERR_INVALID_PARAM));
        // A failed call also sets the calling thread's last error.
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_INVALID_PARAM));
    }
};

QTEST_GUILESS_MAIN(TestSdkSearch)
#include "tst_sdk_search.moc"
