// Search answers becoming rows: cloud identifiers, de-duplication and order, the per-tab
// cells and records, and the thread-safe row store.
#include "device/cloudid.h"
#include "device/devicerow.h"
#include "device/devicestore.h"
#include "device/iprepair.h"
#include "device/searchresults.h"
#include "sdk/sdk.h"

#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <thread>
#include <vector>

namespace {

SDK_SEARCH_RECORD makeRecord(const char *mac, std::array<uint8_t, 4> ip, int deviceType = 1,
                             const char *version = "V4.02.R11", const char *cloud = "")
{
    SDK_SEARCH_RECORD r;
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.hostName, "dev");
    std::memcpy(r.hostIp, ip.data(), 4);
    const uint8_t mask[4] = {255, 255, 255, 0};
    const uint8_t gw[4] = {192, 168, 1, 1};
    std::memcpy(r.subnetMask, mask, 4);
    std::memcpy(r.gateway, gw, 4);
    // Slot 1 is the port the rows show: the upgrade tab's third cell and DEV_INFO::port both read
    // 34567.
    r.ports[1] = 34567;
    // This value comes back as byte 108 of the row's network block in
    // rowRecordCarriesTheNetworkBlock.
    r.flag = 7;
    std::strcpy(r.mac, mac);
    std::strcpy(r.cloudSerial, cloud);
    r.deviceType = deviceType;
    std::strcpy(r.version, version);
    r.buildYear = 2020;
    r.buildMonth = 7;
    r.buildDay = 4;
    return r;
}

// Packs the records back to back, the way orderSearchResults reads a raw search answer; the byte
// count is records × sizeof(SDK_SEARCH_RECORD), 560 bytes each as fullSearchBufferIsProcessed
// checks.
std::vector<char> bufferOf(const std::vector<SDK_SEARCH_RECORD> &records)
{
    std::vector<char> buffer(records.size() * sizeof(SDK_SEARCH_RECORD));
    std::memcpy(buffer.data(), records.data(), buffer.size());
    return buffer;
}

// Dotted text of each host address in the given order, so an expected order can be compared as one
// list.
QStringList ipsOf(const std::vector<SDK_SEARCH_RECORD> &records)
{
    QStringList ips;
    for (const auto &r : records)
        ips << ipText(r.hostIp);
    return ips;
}

} // namespace

class TestDeviceRecords : public QObject
{
    Q_OBJECT
private slots:
    // The expected identifiers are fixed outputs of deriveCloudId; the rows cover a plain MAC, one
    // whose low bytes are near all-ones and the all-ones MAC.
    void cloudIdFromMac_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "00:11:22:33:44:55" << "273ac2e6c7bd9ebc";
        QTest::newRow("carry across bytes") << "00:00:00:ff:ff:fe" << "d73baf19acd05f51";
        QTest::newRow("past 48 bits") << "ff:ff:ff:ff:ff:ff" << "23d90250629f4c95";
    }
    void cloudIdFromMac()
    {
        QFETCH(QString, mac);
        QFETCH(QString, expected);
        QCOMPARE(deriveCloudId(mac), expected);
    }

    // The serial here is 35 characters, so only its first 32 are kept. Without a serial the
    // identifier is the one derived from the MAC, the same as the "plain" row of cloudIdFromMac.
    void reportedCloudSerialIsCutTo32Characters()
    {
        const char *serial = "0123456789abcdef0123456789abcdefXYZ";
        const SDK_SEARCH_RECORD r = makeRecord("00:11:22:33:44:55", {10, 0, 0, 1}, 1, "v", serial);
        QCOMPARE(cloudIdOf(r), QString::fromLatin1(serial).left(32));
        const SDK_SEARCH_RECORD none = makeRecord("00:11:22:33:44:55", {10, 0, 0, 1});
        QCOMPARE(cloudIdOf(none), QStringLiteral("273ac2e6c7bd9ebc"));
    }

    void searchAnswersAreDeduplicatedAndOrdered()
    {
        // MAC 02 answers twice ("old" at .10, then "new" at .11), MACs 03 and 04 share .50, and
        // "bad-mac" is malformed.
        std::vector<SDK_SEARCH_RECORD> answers = {
            makeRecord("00:00:00:00:00:01", {192, 168, 1, 9}),
            makeRecord("00:00:00:00:00:02", {192, 168, 1, 10}, 1, "old"),
            makeRecord("00:00:00:00:00:03", {192, 168, 1, 50}),
            makeRecord("00:00:00:00:00:04", {192, 168, 1, 50}),
            makeRecord("bad-mac", {192, 168, 1, 2}),
            makeRecord("00:00:00:00:00:02", {192, 168, 1, 11}, 1, "new"),
        };
        // Order compares the dotted text: after "192.168.1." the next characters are 1, 5 and 9,
        // so .11 comes before .50 and .50 before .9.
        const std::vector<char> buffer = bufferOf(answers);
        const auto ordered = orderSearchResults(buffer.data(), int(buffer.size()));
        // .11 (the later answer for MAC 02) replaces .10; .50 twice, next to each other,
        // the greater MAC first; .9 after .50 in text order; the malformed MAC is gone.
        QCOMPARE(ipsOf(ordered), QStringList({"192.168.1.11", "192.168.1.50", "192.168.1.50", "192.168.1.9"}));
        // The later answer for MAC 02 is kept as a whole record, its version included, and not
        // just its address.
        QCOMPARE(QString::fromLatin1(ordered[0].version), QStringLiteral("new"));
        // Of the two records at .50, MAC 04 sorts ahead of 03.
        QCOMPARE(QString::fromLatin1(ordered[1].mac), QStringLiteral("00:00:00:00:00:04"));
        QCOMPARE(QString::fromLatin1(ordered[2].mac), QStringLiteral("00:00:00:00:00:03"));
    }

    // Fills a whole buffer of 256 distinct devices, then checks the count with a byte size that
    // matches, one that claims too much, and zero.
    void fullSearchBufferIsProcessed()
    {
        std::vector<SDK_SEARCH_RECORD> answers;
        for (int i = 0; i < 256; ++i) {
            // i / 256 is 0 for every i here, so the MACs differ only in their last byte, 00 to ff;
            // the addresses 10.0.(i/100).(i%100) are distinct as well.
            const QByteArray mac = QStringLiteral("00:00:00:00:%1:%2").arg(i / 256, 2, 16, QLatin1Char('0')).arg(i % 256, 2, 16, QLatin1Char('0')).toLatin1();
            answers.push_back(makeRecord(mac.constData(), {10, 0, uint8_t(i / 100), uint8_t(i % 100)}));
        }
        std::vector<char> buffer = bufferOf(answers);
        // 256 records × 560 bytes = 143360.
        QCOMPARE(int(buffer.size()), 143360);
        QCOMPARE(int(orderSearchResults(buffer.data(), int(buffer.size())).size()), 256);
        // A byte count that claims more than the buffer holds is cut to its 256 records.
        QCOMPARE(int(orderSearchResults(buffer.data(), 143360 + 560).size()), 256);
        // A zero byte count yields no rows.
        QCOMPARE(int(orderSearchResults(buffer.data(), 0).size()), 0);
    }

    // Types 1 and 2 are listed as DVR and 4 as NVR, while 0, 3 and 5 get no row; 9 and -1 are both
    // listed as DVR.
    void logoTabListsOnlyItsTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");  // empty: not listed
        QTest::newRow("0") << 0 << "";
        QTest::newRow("1") << 1 << "DVR";
        QTest::newRow("2") << 2 << "DVR";
        QTest::newRow("3") << 3 << "";
        QTest::newRow("4") << 4 << "NVR";
        QTest::newRow("5") << 5 << "";
        QTest::newRow("out of range high") << 9 << "DVR";
        QTest::newRow("negative") << -1 << "DVR";
    }
    void logoTabListsOnlyItsTypes()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        // cells[2] holds the type name and cells[4] the gateway.
        const auto row = deviceRowFromSearch(makeRecord("00:11:22:33:44:55", {10, 0, 0, 1}, type), TabKind::Logo, 0);
        QCOMPARE(row.has_value(), !name.isEmpty());
        if (row) {
            QCOMPARE(row->cells[2], name);
            QCOMPARE(row->cells[4], QStringLiteral("192.168.1.1"));  // gateway column
        }
    }

    // The first cell is the row index plus one: row 4 shows "5" and row 0 shows "1". The upgrade
    // tab puts the port third and the cloud id before the version; the OEM tab leaves the port
    // cell empty and puts the cloud id last. The build date is zero-padded to 2020-07-04.
    void rowCellsPerTab()
    {
        const SDK_SEARCH_RECORD r = makeRecord("00:11:22:33:44:55", {192, 168, 1, 10});
        const auto up = deviceRowFromSearch(r, TabKind::Upgrade, 4);
        QVERIFY(up);
        QCOMPARE(up->cells, RowTexts({"5", "192.168.1.10", "34567", "", "00:11:22:33:44:55", "273ac2e6c7bd9ebc",
                                      "V4.02.R11", "2020-07-04"}));
        const auto oem = deviceRowFromSearch(r, TabKind::Oem, 0);
        QVERIFY(oem);
        QCOMPARE(oem->cells, RowTexts({"1", "192.168.1.10", "", "", "00:11:22:33:44:55", "V4.02.R11", "2020-07-04",
                                       "273ac2e6c7bd9ebc"}));

        // An empty version empties the date cell too, even though the record still carries a build
        // date.
        const auto noVersion = deviceRowFromSearch(makeRecord("00:11:22:33:44:55", {1, 2, 3, 4}, 1, ""), TabKind::Upgrade, 0);
        QVERIFY(noVersion->cells[6].isEmpty());
        QVERIFY(noVersion->cells[7].isEmpty());
    }

    // The row's record copies the record's first 76 bytes and its 32 bytes from offset 236 into
    // the network block, and sets login id 0, user "admin", an empty password and the cloud id.
    void rowRecordCarriesTheNetworkBlock()
    {
        const SDK_SEARCH_RECORD r = makeRecord("00:11:22:33:44:55", {192, 168, 1, 10});
        const DEV_INFO d = deviceRowFromSearch(r, TabKind::Upgrade, 3)->record;
        QCOMPARE(d.rowIndex, 3);
        QCOMPARE(d.loginId, 0);
        QCOMPARE(d.port, 34567);
        QCOMPARE(QByteArray(d.ip), QByteArray("192.168.1.10"));
        QCOMPARE(QByteArray(d.userName), QByteArray("admin"));
        QCOMPARE(QByteArray(d.password), QByteArray(""));
        QCOMPARE(QByteArray(d.cloudId), QByteArray("273ac2e6c7bd9ebc"));
        // Byte views let the block's layout be checked against the search record directly.
        const auto *block = reinterpret_cast<const uint8_t *>(&d.netConfig);
        const auto *rec = reinterpret_cast<const uint8_t *>(&r);
        QCOMPARE(QByteArray((const char *)block, 76), QByteArray((const char *)rec, 76));
        QCOMPARE(QByteArray((const char *)block + 76, 32), QByteArray((const char *)rec + 236, 32));
        QCOMPARE(block[108], uint8_t(7));
        QCOMPARE(QByteArray(d.netConfig.net.mac), QByteArray("00:11:22:33:44:55"));
        // Nothing else of the block is set.
        QVERIFY(std::all_of(block + 144, block + 400, [](uint8_t b) { return b == 0; }));
    }

    // Four threads write to two rows, two threads per row (t % 2), 200 times each, so 4 × 200 =
    // 800 signals. Every call emits one signal, even when another thread wrote the same text.
    void storeKeepsWriteOrderAcrossThreads()
    {
        DeviceStore store;
        DEV_INFO d = makeEmptyDevInfo();
        QCOMPARE(store.appendRow(d, {}), 0);
        QCOMPARE(store.appendRow(d, {}), 1);
        QSignalSpy spy(&store, &DeviceStore::cellTextChanged);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&store, t] {
                for (int i = 0; i < 200; ++i)
                    store.setCellText(t % 2, 3, QString::number(i));
            });
        for (auto &w : writers)
            w.join();
        QCOMPARE(spy.count(), 800);
        // The last signal for each row carries the text the row holds.
        for (int row = 0; row < 2; ++row) {
            QString last;
            for (const auto &args : spy)
                if (args[0].toInt() == row)
                    last = args[2].toString();
            QCOMPARE(last, store.cellText(row, 3));
        }
        // Row 7 does not exist, so the write is dropped without a signal.
        store.setCellText(7, 3, "no such row");
        QCOMPARE(spy.count(), 800);
    }

    // Rows 0 to 255 fill the store: row 255 is readable and row 256 is not, while an append past
    // the limit returns -1 instead of an index.
    void storeRecordsAndLimit()
    {
        DeviceStore store;
        DEV_INFO d = makeEmptyDevInfo();
        d.loginId = -1;
        for (int i = 0; i < kMaxDeviceRows; ++i)
            QCOMPARE(store.appendRow(d, {}), i);
        QVERIFY(store.isFull());
        QCOMPARE(store.appendRow(d, {}), -1);

        DEV_INFO out;
        QVERIFY(store.getDevInfo(255, 0, &out));
        QCOMPARE(out.rowIndex, 255);
        QVERIFY(!store.getDevInfo(256, 0, &out));
        QVERIFY(!store.getDevInfo(1, 1, &out));  // only column 0 carries the record
        QVERIFY(store.updateRecord(2, [](DEV_INFO &r) { r.loginId = 0; }));
        // Clearing the login id works on an existing row and returns false for row 300, which is
        // past the limit.
        QVERIFY(store.clearLoginId(3));
        QVERIFY(!store.clearLoginId(300));

        QSignalSpy cleared(&store, &DeviceStore::cleared);
        // clear() empties the rows and emits cleared exactly once.
        store.clear();
        QCOMPARE(store.rowCount(), 0);
        QCOMPARE(cleared.count(), 1);
    }

    // A batch's accessors carry the generation it was started on; after a new search they
    // change nothing, while the current generation and "any" work as before.
    void generationBindsWritesToTheirRows_data()
    {
        QTest::addColumn<bool>("clearedBetween");
        QTest::addColumn<bool>("anyGeneration");
        QTest::addColumn<bool>("applied");
        QTest::newRow("same rows") << false << false << true;
        QTest::newRow("rows of a newer search") << true << false << false;
        QTest::newRow("any generation, newer rows") << true << true << true;
    }
    void generationBindsWritesToTheirRows()
    {
        QFETCH(bool, clearedBetween);
        QFETCH(bool, anyGeneration);
        QFETCH(bool, applied);
        DeviceStore store;
        DEV_INFO d = makeEmptyDevInfo();
        copyField(d.ip, "10.0.0.1");
        copyField(d.netConfig.net.mac, "02:00:00:00:00:01");
        store.appendRow(d, {});
        const uint64_t batch = store.generation();
        if (clearedBetween) {
            store.clear();
            QCOMPARE(store.generation(), batch + 1);
            copyField(d.ip, "10.0.0.2");
            d.loginId = 9;
            store.appendRow(d, {});
        }
        const uint64_t g = anyGeneration ? DeviceStore::kAnyGeneration : batch;
        QSignalSpy cells(&store, &DeviceStore::cellTextChanged);
        QCOMPARE(store.setCellText(0, 3, "Login Success", g), applied);
        QCOMPARE(store.cellText(0, 3), applied ? QStringLiteral("Login Success") : QString());
        QCOMPARE(cells.count(), applied ? 1 : 0);
        DEV_INFO out;
        QCOMPARE(store.getDevInfo(0, 0, &out, g), applied);
        QCOMPARE(store.updateRecord(0, [](DEV_INFO &r) { r.port = 1; }, g), applied);
        QCOMPARE(store.clearLoginId(0, g), applied);
        // Read with the default generation, this sees the current row 0, so its port is 1 only
        // where the update applied.
        QVERIFY(store.getDevInfo(0, 0, &out));
        QCOMPARE(out.port == 1, applied);
        if (!anyGeneration) {
            // IP repair of the old rows leaves the new row's device and texts alone.
            cells.clear();
            // Type 7 is not a known type, so on the same rows repair finds nothing to change; with
            // a stale generation it finds no record. In neither case is a cell text written.
            const IpRepairOutcome o = repairIp(store, 0, 7, upgradeTabIpRepair(), batch);
            QCOMPARE(o, applied ? IpRepairOutcome::NothingToChange : IpRepairOutcome::NoRecord);
            QCOMPARE(cells.count(), 0);
        }
    }

    // The companion's store takes every device found; a tab's keeps its 256 rows.
    void rowLimitIsTheStoresOwn()
    {
        DeviceStore store;
        QCOMPARE(store.rowLimit(), kMaxDeviceRows);
        store.setRowLimit(kMaxDeviceRows * 4);
        for (int i = 0; i < kMaxDeviceRows * 4; ++i)
            QCOMPARE(store.appendRow(makeEmptyDevInfo(), {}), i);
        QVERIFY(store.isFull());
        QCOMPARE(store.appendRow(makeEmptyDevInfo(), {}), -1);
        QVERIFY(store.setCellText(kMaxDeviceRows * 4 - 1, 3, "last"));
        QCOMPARE(store.cellText(kMaxDeviceRows * 4 - 1, 3), QStringLiteral("last"));
    }

    // The outcomes that need no device: each is told apart, and the tabs' number keeps
    // "no record" and a change together.
    void ipRepairOutcomes_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("tabResult");
        QTest::addColumn<QString>("status");
        QTest::newRow("no record") << 240 << 1 << int(IpRepairOutcome::NoRecord) << 1 << QString();
        QTest::newRow("no network settings") << 0 << 1 << int(IpRepairOutcome::NothingToChange) << 0 << QString();
        QTest::newRow("unknown type") << 1 << 7 << int(IpRepairOutcome::NothingToChange) << 0 << QString();
        QTest::newRow("last octet past 254") << 235 << 1 << int(IpRepairOutcome::Failed) << -1 << "Set Ip Fail";
    }
    void ipRepairOutcomes()
    {
        QFETCH(int, row);
        QFETCH(int, type);
        QFETCH(int, outcome);
        QFETCH(int, tabResult);
        QFETCH(QString, status);
        // Row 0 has no MAC, which is the "no network settings" case, and rows 1 to 235 carry one,
        // 236 rows in all. Row 240 is therefore absent, and row 235 asks for a last octet past
        // 254.
        DeviceStore store;
        store.appendRow(makeEmptyDevInfo(), {});
        DEV_INFO full = makeEmptyDevInfo();
        copyField(full.netConfig.net.mac, "02:00:00:00:00:01");
        for (int i = 1; i < 236; ++i)
            store.appendRow(full, {});
        QSignalSpy cells(&store, &DeviceStore::cellTextChanged);
        // No device function is passed: each of these outcomes is reached without a write to a
        // device.
        QCOMPARE(int(repairIp(store, row, type, upgradeTabIpRepair())), outcome);
        QCOMPARE(ipRepairResult(IpRepairOutcome(outcome)), tabResult);
        QCOMPARE(store.cellText(row, 3), status);
        // A status text is written, with exactly one signal, only on the failure row.
        QCOMPARE(cells.count(), status.isEmpty() ? 0 : 1);
    }

    // What the device's answer to the address write makes of the row: 1 is a success like 0,
    // a time-out is taken as a change (the device may be busy taking the address), "reboot
    // first" and any other refusal fail with their own texts. A change names the new address
    // in the upgrade tab's row; the OEM tab's row stays as it was.
    void ipRepairDeviceResults_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("oemTab");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("status");
        const int changed = int(IpRepairOutcome::Changed), failed = int(IpRepairOutcome::Failed);
        QTest::newRow("0") << 0 << false << changed << "192.168.1.23" << "IP changed to 192.168.1.23";
        QTest::newRow("1") << 1 << false << changed << "192.168.1.23" << "IP changed to 192.168.1.23";
        QTest::newRow("time-out") << int(SDK_ERR_TIMEOUT) << false << changed << "192.168.1.23" << "IP changed to 192.168.1.23";
        QTest::newRow("reboot first") << int(SDK_ERR_NEED_REBOOT) << false << failed << "192.168.1.9" << "Need Reboot";
        QTest::newRow("refused") << int(SDK_ERR_REFUSED) << false << failed << "192.168.1.9" << "Set Ip Fail";
        QTest::newRow("2") << 2 << false << failed << "192.168.1.9" << "Set Ip Fail";
        QTest::newRow("OEM tab, 1") << 1 << true << changed << "192.168.1.23" << QString();
        QTest::newRow("OEM tab, refused") << int(SDK_ERR_REFUSED) << true << failed << "192.168.1.9"
                                          << "change IP failed";
    }
    void ipRepairDeviceResults()
    {
        QFETCH(int, result);
        QFETCH(bool, oemTab);
        QFETCH(int, outcome);
        QFETCH(QString, address);
        QFETCH(QString, status);
        DeviceStore store;
        DEV_INFO dev = makeEmptyDevInfo();
        copyField(dev.ip, "192.168.1.9");
        copyField(dev.netConfig.net.mac, "02:00:00:00:00:01");
        const uint8_t host[4] = {192, 168, 1, 9}, mask[4] = {255, 255, 255, 0};
        std::memcpy(dev.netConfig.net.hostIp, host, 4);
        std::memcpy(dev.netConfig.net.subnetMask, mask, 4);
        for (int i = 0; i < 4; ++i)
            store.appendRow(dev, {"", "192.168.1.9", "", ""});
        const IpRepairVariant variant = oemTab ? oemTabIpRepair() : upgradeTabIpRepair();
        int writes = 0, sentMode = 0;
        uint8_t sentLastOctet = 0;
        // Answers the single address write with the row's scripted result, and records the mode
        // and the last octet that were sent.
        const auto device = [&](const SDK_NET_CONFIG_BLOCK &block, int mode) {
            ++writes;
            sentMode = mode;
            sentLastOctet = block.net.hostIp[3];
            return int32_t(result);
        };
        QCOMPARE(int(repairIp(store, 3, 1, variant, 0, device)), outcome);
        QCOMPARE(writes, 1);
        QCOMPARE(sentMode, 1);
        QCOMPARE(int(sentLastOctet), 23);  // row 3 asks for .23
        // Column 1 and the record's ip both move to .23 on a change and stay at .9 on a failure,
        // in either tab; the status goes to the variant's own column.
        QCOMPARE(store.cellText(3, 1), address);
        QCOMPARE(store.cellText(3, variant.statusColumn), status);
        DEV_INFO after;
        QVERIFY(store.getDevInfo(3, 0, &after));
        QCOMPARE(QString::fromLatin1(after.ip), address);
    }
};

// These tests use no widgets, so they run without a display.
QTEST_GUILESS_MAIN(TestDeviceRecords)
#include "tst_devicerecords.moc"
