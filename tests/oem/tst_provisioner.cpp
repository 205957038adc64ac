// The provisioning run against simulated devices: per-row texts in their order, what the
// devices end up holding, when factory records are asked for, and the refusals.
#include "oemlan.h"

#include "device/devicerow.h"
#include "device/devicestore.h"
#include "device/iprepair.h"
#include "device/searchresults.h"
#include "oem/factoryloghookup.h"
#include "oem/oemprovisioner.h"
#include "sdk/sdk.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The tests place their devices at distinct host numbers inside this block (20–21, 30–32, 40, 50,
// 60, 70), so no two tests reuse an address here.
constexpr int kBlock = 100;  // 127.0.100.x; the repair test moves devices within 127.0.103.x
// Used by the two data-driven tests whose simulated devices are built to stop the OEM ID write.
constexpr int kHardBlock = 160;  // 127.0.160.x: replies and records that must stop a write
// The OEM ID that prepare() hands the provisioner by default; it is expected both in the row texts
// and inside the plaintext the devices receive.
const QString kProduct = QStringLiteral("BRV-2024");

// One cellTextChanged notification from the store; texts() filters these by row and column.
struct Write {
    int row;
    int column;
    QString text;
};

} // namespace

// Each test starts simulated devices, searches them into a fresh DeviceStore, runs an
// OemProvisioner over that store, and then compares two things: the cell texts captured from the
// store's signal, and the simulator's per-device state (held ID, writes received, logins).
class TestProvisioner : public QObject
{
    Q_OBJECT
private:
    // state(name) returns a JSON object per simulated device, with keys such as "ip", "oemId",
    // "oemWrites", "h265xWrites", "showH265X" and "logins".
    DevSimFixture m_sim;
    // Owned by the test: searchInto() replaces it and cleanupTestCase() deletes the last one.
    DeviceStore *m_store = nullptr;
    // Filled by the direct connection made in searchInto(), in the order the store emits.
    QList<Write> m_writes;
    // Each device the recorder installed by prepare() was asked to record, in call order.
    QList<ProvisionedDevice> m_records;
    QStringList m_recordChecks;  // what was wrong when a record was asked for

    // The devices found, as rows of a fresh store (the row order is the search's).
    bool searchInto(int expectedRows)
    {
        // Deleting the old store also drops the connection made to it, so earlier tests cannot add
        // writes.
        delete m_store;
        m_store = new DeviceStore;
        // Recordings are reset here rather than per test, so every test that searches starts
        // empty.
        m_writes.clear();
        m_records.clear();
        m_recordChecks.clear();
        std::vector<SDK_SEARCH_RECORD> found;
        // A failed search returns false, and the caller's QVERIFY fails with it.
        if (!searchDevicesOrdered(1200, found))
            return false;
        for (const SDK_SEARCH_RECORD &r : found) {
            // Passes the current row count, which is the index this row takes when it is appended.
            auto row = deviceRowFromSearch(r, TabKind::Oem, m_store->rowCount());
            // A record that yields no row is skipped, which then makes the row-count check below
            // fail.
            if (row)
                m_store->appendRow(row->record, row->cells);
        }
        // Connected only after the rows are in, so nothing emitted while appending is recorded.
        // DirectConnection appends at the moment of emission in whichever thread emits, so the
        // order matches emission order even when the run goes through start().
        connect(m_store, &DeviceStore::cellTextChanged, this,
                [this](int row, int column, const QString &text) { m_writes.append({row, column, text}); },
                Qt::DirectConnection);
        // False when the search found a different number of devices or any row was dropped.
        return m_store->rowCount() == expectedRows;
    }

    // Looks the row up by the simulator's current IP in column 1, so a device moved by IP repair
    // is found at its new address.
    int rowOf(const QString &name) const
    {
        const QString ip = m_sim.state(name)["ip"].toString();
        for (int r = 0; r < m_store->rowCount(); ++r)
            if (m_store->cellText(r, 1) == ip)
                return r;
        // With -1, texts() matches no write and returns an empty list.
        return -1;
    }

    // repairFirst uses this to show that a device skipped by repair was never logged into.
    int loginsTotal(const QString &name) const { return m_sim.state(name)["logins"].toObject()["total"].toInt(); }

    // Every text written into the device's row and column, in order.
    QStringList texts(const QString &name, int column) const
    {
        // Column 2 carries the OEM ID texts and column 3 the H.264 switch texts, as the tests
        // below compare them.
        QStringList out;
        const int row = rowOf(name);
        for (const Write &w : m_writes)
            if (w.row == row && w.column == column)
                out << w.text;
        return out;
    }

    // A recorder that checks, when asked, that the device already holds the ID and the
    // row already says so.
    void prepare(OemProvisioner &p, const QString &oemId = kProduct)
    {
        // "ok" with an empty error is the database state the refusals test shows is not refused.
        p.setProductInfo(oemId, "ok", QByteArray());
        // The recorder always reports success, so no recordWriteFailed is expected from these
        // runs.
        p.setFactoryLog(true, [this](const ProvisionedDevice &d, QString *) {
            m_records.append(d);
            // Runs at the moment the record is requested, so it catches a record asked for before
            // the row shows success.
            if (m_store->cellText(d.row, 2) != QLatin1String("Set OEMID Success"))
                m_recordChecks << d.ip + ": row says " + m_store->cellText(d.row, 2);
            // Only these four names are compared by IP; a device that matches but does not hold
            // the recorded ID adds a complaint.
            for (const char *name : {"fresh", "nserial", "juno", "keepold"})
                if (m_sim.state(name)["ip"].toString() == d.ip && m_sim.state(name)["oemId"].toString() != d.oemId)
                    m_recordChecks << d.ip + ": device does not hold " + d.oemId;
            return true;
        });
    }

private slots:
    void initTestCase()
    {
        // Called once for the whole test case, before any test searches.
        SdkInit(0, 0);
        SdkSetConnectTimeout(2000, 1);
    }
    void cleanupTestCase()
    {
        delete m_store;
        m_store = nullptr;
        // The store is deleted before SDK cleanup.
        SdkCleanup();
    }

    void mixedLanWriteAndSwitch()
    {
        // The mixed LAN holds the nine devices named below, each set up to reach a different
        // outcome.
        QVERIFY2(m_sim.start(oemlan::mixedLan(kBlock)), qPrintable(m_sim.error()));
        QVERIFY(searchInto(9));
        OemProvisioner p(*m_store);
        prepare(p);
        ProvisionOptions o;
        o.setOemId = true;
        o.h264 = true;
        // run() returns only when every row is done, so the checks can follow directly.
        p.run(o);

        // Column 2 first shows the ID that was read or written, then the verdict. For juno that is
        // the read "JUNO" followed by the repeat text, because repeats are not allowed here.
        QCOMPARE(texts("fresh", 2), QStringList({kProduct, "Set OEMID Success"}));
        QCOMPARE(texts("nserial", 2), QStringList({kProduct, "Set OEMID Success"}));
        QCOMPARE(texts("juno", 2), QStringList({"JUNO", "OEMID Repeat(JUNO)"}));
        // keepold reads back nothing after the write, which gives "Incorrect"; refuse and noreread
        // fail at the write and at the read-back.
        QCOMPARE(texts("keepold", 2), QStringList({"", "Set OEMID Incorrect"}));
        QCOMPARE(texts("refuse", 2), QStringList({"Set OEMID Failed"}));
        QCOMPARE(texts("noreread", 2), QStringList({"Reget DevOEMID Failed"}));
        // A failed login leaves no column 3 text, and neither does the refused read on err.
        QCOMPARE(texts("locked", 2), QStringList({"Password is error", "dev login failed"}));
        QCOMPARE(texts("err", 2), QStringList({"OEMID ERROR"}));
        QCOMPARE(texts("nosw", 2), QStringList({kProduct, "Set OEMID Success"}));

        // The switch is still attempted where the OEM ID step failed or was refused for a repeat.
        for (const char *name : {"fresh", "nserial", "juno", "keepold", "refuse", "noreread"})
            QCOMPARE(texts(name, 3), QStringList({"set change H264 success"}));
        QCOMPARE(texts("nosw", 3), QStringList({"set change H264 fail"}));
        QCOMPARE(texts("locked", 3), QStringList());
        QCOMPARE(texts("err", 3), QStringList());

        // What the devices hold now.
        for (const char *name : {"fresh", "nserial", "noreread", "nosw"})
            QCOMPARE(m_sim.state(name)["oemId"].toString(), kProduct);
        QCOMPARE(m_sim.state("juno")["oemId"].toString(), QStringLiteral("JUNO"));
        // keepold and refuse still hold no ID, although noreread holds the product ID despite its
        // failed read-back.
        QVERIFY(m_sim.state("keepold")["oemId"].isNull());
        QVERIFY(m_sim.state("refuse")["oemId"].isNull());
        QCOMPARE(m_sim.state("err")["oemId"].toString(), QStringLiteral("OLD"));
        // No write reached a device with a foreign ID, a refused read or a failed login.
        QCOMPARE(m_sim.state("juno")["oemWrites"].toArray().size(), 0);
        QCOMPARE(m_sim.state("err")["oemWrites"].toArray().size(), 0);
        QCOMPARE(m_sim.state("locked")["oemWrites"].toArray().size(), 0);
        // The plaintext is compact JSON with MAC first and a trailing newline; MAC is empty
        // because no PC MAC was set on the row.
        const QJsonObject written = m_sim.state("fresh")["oemWrites"].toArray()[0].toObject();
        QCOMPARE(written["plaintext"].toString(), "{\"MAC\":\"\",\"OEMID\":\"" + kProduct + "\"}\n");
        // The switch turns showH265X off with exactly one write.
        QVERIFY(!m_sim.state("fresh")["showH265X"].toBool());
        QCOMPARE(m_sim.state("fresh")["h265xWrites"].toArray().size(), 1);
        QCOMPARE(m_sim.state("locked")["h265xWrites"].toArray().size(), 0);
        QCOMPARE(m_sim.state("err")["h265xWrites"].toArray().size(), 0);

        // One record per verified device, in row order, each asked for after the write.
        QStringList recorded;
        for (const ProvisionedDevice &d : std::as_const(m_records))
            recorded << d.ip;
        // Hosts 1, 8 and 9 are the three rows that end in "Set OEMID Success", listed in row
        // order.
        QCOMPARE(recorded, QStringList({oemlan::ip(kBlock, 1), oemlan::ip(kBlock, 8), oemlan::ip(kBlock, 9)}));
        QVERIFY2(m_recordChecks.isEmpty(), qPrintable(m_recordChecks.join('\n')));
        const ProvisionedDevice &first = m_records[0];
        // The record's cloud ID and MAC come from columns 7 and 4 of the row.
        QCOMPARE(first.cloudId, m_store->cellText(first.row, 7));
        QCOMPARE(first.mac, m_store->cellText(first.row, 4));
        QCOMPARE(first.oemId, kProduct);

        // Outcomes are indexed by row.
        const auto outcomes = p.outcomes();
        QVERIFY(outcomes.at(rowOf("fresh")).oemIdIsProducts);
        // Kept another maker's ID: the row did not get what was asked.
        QVERIFY(!outcomes.at(rowOf("juno")).oemIdIsProducts);
        QVERIFY(!outcomes.at(rowOf("keepold")).oemIdIsProducts);
        // The switch result is tracked per row separately from the ID, so juno counts as switched
        // while keeping its ID.
        QVERIFY(!outcomes.at(rowOf("nosw")).h264Switched);
        QVERIFY(outcomes.at(rowOf("juno")).h264Switched);
    }

    void allowRepeatWritesOverAnId()
    {
        QVERIFY2(m_sim.start({oemlan::device("juno", kBlock, 20, {{"oemId", "JUNO"}}),
                              oemlan::device("fresh", kBlock, 21)}),
                 qPrintable(m_sim.error()));
        QVERIFY(searchInto(2));
        OemProvisioner p(*m_store);
        prepare(p);
        ProvisionOptions o;
        o.setOemId = true;
        o.allowRepeat = true;
        p.run(o);
        // With allowRepeat, juno's row shows the ID it held, then the product ID written over it,
        // then success.
        QCOMPARE(texts("juno", 2), QStringList({"JUNO", kProduct, "Set OEMID Success"}));
        QCOMPARE(texts("fresh", 2), QStringList({kProduct, "Set OEMID Success"}));
        QCOMPARE(m_sim.state("juno")["oemId"].toString(), kProduct);
        QCOMPARE(m_records.size(), 2);
        QVERIFY2(m_recordChecks.isEmpty(), qPrintable(m_recordChecks.join('\n')));
        // Nothing was asked of the H.265X setting.
        QCOMPARE(texts("juno", 3), QStringList());
        // Without h264 set, there is no column 3 text and the device keeps showH265X on.
        QVERIFY(m_sim.state("juno")["showH265X"].toBool());
    }

    void h265xOnlyOnTheWorkerThread()
    {
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 30), oemlan::device("juno", kBlock, 31, {{"oemId", "JUNO"}}),
                              oemlan::device("locked", kBlock, 32, {}, {{"loginError", -11301}})}),
                 qPrintable(m_sim.error()));
        QVERIFY(searchInto(3));
        OemProvisioner p(*m_store);
        prepare(p);
        ProvisionOptions o;
        o.h264 = true;
        QSignalSpy finished(&p, &OemProvisioner::finished);
        // start() runs the job in the background and returns false while a run is still going, as
        // the next line checks.
        QVERIFY(p.start(o));
        QVERIFY(!p.start(o));  // one run at a time
        // Waits for up to 30 seconds for finished.
        QVERIFY(finished.wait(30000));
        QVERIFY(!p.isRunning());
        QCOMPARE(texts("fresh", 3), QStringList({"set change H264 success"}));
        QCOMPARE(texts("juno", 3), QStringList({"set change H264 success"}));
        // Without setOemId, an ID the device already holds is still shown, a device with no ID
        // gets no column 2 text, and nothing is written or recorded.
        QCOMPARE(texts("juno", 2), QStringList({"JUNO"}));
        QCOMPARE(texts("fresh", 2), QStringList());
        QCOMPARE(texts("locked", 2), QStringList({"Password is error", "dev login failed"}));
        for (const char *name : {"fresh", "juno", "locked"})
            QCOMPARE(m_sim.state(name)["oemWrites"].toArray().size(), 0);
        QVERIFY(m_records.isEmpty());
    }

    // A repaired device's record carries the PC's MAC, which goes into the plaintext; an
    // OEM ID whose envelope would pass 127 Base64 characters is never sent.
    void pcMacAndEnvelopeBound()
    {
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 40)}), qPrintable(m_sim.error()));
        QVERIFY(searchInto(1));
        // Sets the PC MAC on the row's record, which then goes into the plaintext in place of the
        // empty MAC.
        m_store->updateRecord(0, [](DEV_INFO &d) { copyField(d.netConfig.pcMac, "a0b1c2d3e4f5"); });
        OemProvisioner p(*m_store);
        ProvisionOptions o;
        o.setOemId = true;
        // A 63-character ID fails on the first run with no write sent to the device.
        prepare(p, QString(63, 'L'));
        p.run(o);
        QCOMPARE(texts("fresh", 2), QStringList({"Set OEMID Failed"}));
        QCOMPARE(m_sim.state("fresh")["oemWrites"].toArray().size(), 0);

        // Calling prepare() again on the same provisioner replaces the product info and the
        // recorder for the second run.
        prepare(p);
        p.run(o);
        QCOMPARE(m_store->cellText(0, 2), QStringLiteral("Set OEMID Success"));
        const QJsonObject written = m_sim.state("fresh")["oemWrites"].toArray()[0].toObject();
        QCOMPARE(written["plaintext"].toString(), "{\"MAC\":\"a0b1c2d3e4f5\",\"OEMID\":\"" + kProduct + "\"}\n");
    }

    // IP conflict repair first: a moved device is provisioned at its new address with the
    // PC's MAC in the plaintext; one that cannot be moved is skipped without a login.
    void repairFirst()
    {
        // Both devices sit in 127.0.103.x; "stuck" answers the IP change with a reboot demand.
        QVERIFY2(m_sim.start({oemlan::device("moves", 103, 5),
                              oemlan::device("stuck", 103, 6, {}, {{"ipChange", "needReboot"}})}),
                 qPrintable(m_sim.error()));
        QVERIFY(searchInto(2));
        OemProvisioner p(*m_store);
        prepare(p);
        ProvisionOptions o;
        o.setOemId = true;
        o.modifyIp = true;
        p.run(o);
        // Row 0 now shows the address repair moved "moves" to.
        QCOMPARE(m_store->cellText(0, 1), oemlan::ip(103, 20));
        // The repair text comes first in column 2, ahead of the OEM ID texts for the new address.
        QCOMPARE(texts("moves", 2), QStringList({"set IP success", kProduct, "Set OEMID Success"}));
        QCOMPARE(texts("stuck", 2), QStringList({"Need Reboot"}));
        // A device that could not be moved is neither logged into nor given an ID.
        QCOMPARE(loginsTotal("stuck"), 0);
        QCOMPARE(m_sim.state("moves")["ip"].toString(), oemlan::ip(103, 20));
        // A moved device's plaintext carries this machine's running interface MAC.
        const QString pcMac = QString::fromLatin1(runningInterfaceMac());
        const QJsonObject written = m_sim.state("moves")["oemWrites"].toArray()[0].toObject();
        QCOMPARE(written["plaintext"].toString(), "{\"MAC\":\"" + pcMac + "\",\"OEMID\":\"" + kProduct + "\"}\n");
        QCOMPARE(m_records.size(), 1);
        QCOMPARE(m_records[0].ip, oemlan::ip(103, 20));
    }

    // Logged in but the ID could not be read: the repeat text with nothing in brackets,
    // which does not count as a device carrying an ID.
    void unreadableIdIsNoRepeat()
    {
        // The device holds "JUNO" but never answers the ProducerInfo read.
        QVERIFY2(m_sim.start({oemlan::device("mute", kBlock, 70, {{"oemId", "JUNO"}},
                                             {{"silent", QJsonArray{"getjson.ProducerInfo"}}})}),
                 qPrintable(m_sim.error()));
        QVERIFY(searchInto(1));
        OemProvisioner p(*m_store);
        prepare(p);
        ProvisionOptions o;
        o.setOemId = true;
        p.run(o);
        // Nothing can go between the brackets because the ID was never read, and no write follows.
        QCOMPARE(texts("mute", 2), QStringList({"OEMID Repeat()"}));
        QVERIFY(!p.outcomes().at(0).oemIdIsProducts);
        QCOMPARE(m_sim.state("mute")["oemWrites"].toArray().size(), 0);
    }

    // A key the device does not share: it reads nonsense and keeps its ID.
    void wrongKeyPositionsShowIncorrect()
    {
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 50)}), qPrintable(m_sim.error()));
        QVERIFY(searchInto(1));
        OemProvisioner p(*m_store);
        prepare(p);
        // Positions the simulator does not share: the write still arrives, but it cannot be
        // decoded.
        p.setKeyPositions({0, 1, 2, 3, 4, 5});
        ProvisionOptions o;
        o.setOemId = true;
        p.run(o);
        QCOMPARE(m_store->cellText(0, 2), QStringLiteral("Set OEMID Incorrect"));
        QVERIFY(!m_sim.state("fresh")["oemWrites"].toArray()[0].toObject()["decoded"].toBool());
        // No record, because the read-back did not verify.
        QVERIFY(m_records.isEmpty());
    }

    void recordFailureIsReported()
    {
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 60)}), qPrintable(m_sim.error()));
        QVERIFY(searchInto(1));
        OemProvisioner p(*m_store);
        p.setProductInfo(kProduct, "ok", QByteArray());
        // The writer fails and fills the error text, which the signal then carries.
        p.setFactoryLog(true, [](const ProvisionedDevice &, QString *error) {
            *error = QStringLiteral("disk full");
            return false;
        });
        QSignalSpy failed(&p, &OemProvisioner::recordWriteFailed);
        ProvisionOptions o;
        o.setOemId = true;
        p.run(o);
        QCOMPARE(failed.size(), 1);
        // The signal arguments are the row and the writer's error text.
        QCOMPARE(failed[0][0].toInt(), 0);
        QCOMPARE(failed[0][1].toString(), QStringLiteral("disk full"));
        // The device is provisioned all the same.
        QCOMPARE(m_store->cellText(0, 2), QStringLiteral("Set OEMID Success"));
    }

    // "Ret" decides before the body is looked at: a refused read is "OEMID ERROR" with no
    // write and no switch, even when repeats are allowed; "no ID" is "000", so the ID is
    // written without "allowrepeat".
    void retJudgedBeforeBody_data()
    {
        QTest::addColumn<int>("ret");
        QTest::addColumn<bool>("allowRepeat");
        QTest::addColumn<QStringList>("rowTexts");
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("switches");
        QTest::newRow("Ret 101, repeats allowed") << 101 << true << QStringList{"OEMID ERROR"} << 0 << 0;
        QTest::newRow("Ret 101") << 101 << false << QStringList{"OEMID ERROR"} << 0 << 0;
        // The device keeps answering 109 with a text body, so the read-back fails.
        QTest::newRow("Ret 109") << 109 << false << QStringList{"Reget DevOEMID Failed"} << 1 << 1;
    }
    void retJudgedBeforeBody()
    {
        QFETCH(int, ret);
        QFETCH(bool, allowRepeat);
        QFETCH(QStringList, rowTexts);
        QFETCH(int, writes);
        QFETCH(int, switches);
        // The device holds "OLD" and answers the ID read with the given Ret and a plain text body
        // "x".
        QVERIFY2(m_sim.start({oemlan::device("odd", kHardBlock, 1, {{"oemId", "OLD"}},
                                             {{"producerInfoRet", ret}, {"producerInfoText", "x"}})}),
                 qPrintable(m_sim.error()));
        QVERIFY(searchInto(1));
        OemProvisioner p(*m_store);
        prepare(p);
        ProvisionOptions o;
        o.setOemId = true;
        o.allowRepeat = allowRepeat;
        o.h264 = true;
        p.run(o);
        QCOMPARE(texts("odd", 2), rowTexts);
        QCOMPARE(m_sim.state("odd")["oemWrites"].toArray().size(), writes);
        QCOMPARE(m_sim.state("odd")["h265xWrites"].toArray().size(), switches);
        // Neither a refused read nor a failed read-back counts as the product ID.
        QVERIFY(!p.outcomes().at(0).oemIdIsProducts);
    }

    // A device whose factory record could never be written is not given the ID at all;
    // the others are, each with its record.
    void recordCheckedBeforeTheWrite_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("text");
        // The serial becomes the cloud ID, which the factory record check refuses.
        QTest::newRow("comma") << "SN,0000000000001" << "the cloud ID holds a comma";
        QTest::newRow("escape") << "SN\u001b[2J000000001" << "the cloud ID holds a control character";
    }
    void recordCheckedBeforeTheWrite()
    {
        QFETCH(QString, serial);
        QFETCH(QString, text);
        // A temporary directory serves as the application directory, so the log files start empty.
        QTemporaryDir appDir;
        QVERIFY2(m_sim.start({oemlan::device("odd", kHardBlock, 10, {{"serial", serial}}),
                              oemlan::device("fresh", kHardBlock, 11)}),
                 qPrintable(m_sim.error()));
        QVERIFY(searchInto(2));
        const FactoryLogHookup log = factoryLogHookup(appDir.path());
        OemProvisioner p(*m_store);
        p.setProductInfo(kProduct, "ok", QByteArray());
        // The check from the hookup is consulted before any write; the writer only after a
        // verified one.
        p.setFactoryLog(log.dirsOk, log.writer, log.check);
        // The product ID itself is recordable, so the run goes ahead.
        QVERIFY(!p.refusal());
        QSignalSpy failed(&p, &OemProvisioner::recordWriteFailed);
        ProvisionOptions o;
        o.setOemId = true;
        o.allowRepeat = true;
        o.h264 = true;
        p.run(o);
        QCOMPARE(texts("odd", 2), QStringList({"No factory record possible, OEMID not written: " + text}));
        QCOMPARE(m_sim.state("odd")["oemWrites"].toArray().size(), 0);
        QVERIFY(!p.outcomes().at(rowOf("odd")).oemIdIsProducts);
        // A refused record only stops the ID write; the H.264 switch still runs.
        QCOMPARE(texts("odd", 3), QStringList({"set change H264 success"}));
        QCOMPARE(texts("fresh", 2), QStringList({kProduct, "Set OEMID Success"}));
        // A record refused by the check is not reported as a failed write.
        QCOMPARE(failed.size(), 0);
        QStringList lines;
        // Every record written goes into a .log file under oemidupload/unupload.
        for (const QFileInfo &f : QDir(appDir.path() + "/oemidupload/unupload").entryInfoList({"*.log"}, QDir::Files)) {
            QFile file(f.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            lines += QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        }
        QCOMPARE(lines.size(), 1);
        // Only fresh was recorded, and its line starts with its cloud ID followed by a comma.
        QVERIFY2(lines[0].startsWith(m_store->cellText(rowOf("fresh"), 7) + ","), qPrintable(lines[0]));
    }

    // An OEM ID that no record can hold refuses the whole run.
    void unrecordableOemIdRefusesTheRun_data()
    {
        QTest::addColumn<QString>("oemId");
        QTest::addColumn<QString>("text");
        QTest::newRow("comma") << "BRV,1" << "the OEM ID holds a comma";
        QTest::newRow("line break") << "BRV\n1" << "the OEM ID holds a line break";
        // Passing the length keeps the embedded NUL, which a conversion stopping at NUL would
        // drop.
        QTest::newRow("NUL") << QString::fromLatin1("BRV\0001", 5) << "the OEM ID holds a control character";
    }
    void unrecordableOemIdRefusesTheRun()
    {
        QFETCH(QString, oemId);
        QFETCH(QString, text);
        QTemporaryDir appDir;
        const FactoryLogHookup log = factoryLogHookup(appDir.path());
        // An empty store is enough, because the refusal depends only on the product info and the
        // record setup.
        DeviceStore store;
        OemProvisioner p(store);
        p.setProductInfo(oemId, "ok", QByteArray());
        p.setFactoryLog(log.dirsOk, log.writer, log.check);
        const auto r = p.refusal();
        QVERIFY(r.has_value());
        QVERIFY(r->warning);
        QCOMPARE(r->title, QStringLiteral("error"));
        QCOMPARE(r->text, text);
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("dirsOk");
        QTest::addColumn<QString>("dbState");
        QTest::addColumn<QByteArray>("dbError");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("label");
        QTest::newRow("ok") << true << "ok" << QByteArray() << false << false << "" << "" << false;
        // A folder failure is reported ahead of the database state.
        QTest::newRow("folders first") << false << "nofile" << QByteArray() << true << false << "warning"
                                       << "Create uploaddir failed" << false;
        QTest::newRow("no file") << true << "nofile" << QByteArray() << true << false << "warning" << "No liscen file"
                                 << false;
        QTest::newRow("no value") << true << "novalue" << QByteArray() << true << true << "error" << "OEMID no value"
                                  << true;
        QTest::newRow("no data") << true << "nodata" << QByteArray("No Data") << true << true << "error"
                                 << "OEMID no value" << true;
        QTest::newRow("others") << true << "others" << QByteArray("file is encrypted or is not a database") << true
                                << true << "error" << "file is encrypted or is not a database" << true;
        QTest::newRow("key refused") << true << "others" << QByteArray("Key is error!") << true << true << "error"
                                     << "Key is error!" << true;
    }
    void refusals()
    {
        QFETCH(bool, dirsOk);
        QFETCH(QString, dbState);
        QFETCH(QByteArray, dbError);
        QFETCH(bool, refused);
        QFETCH(bool, warning);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, label);
        DeviceStore store;
        OemProvisioner p(store);
        // Only the database state and error vary; no writer is given.
        p.setProductInfo("000", dbState, dbError);
        p.setFactoryLog(dirsOk, {});
        const auto r = p.refusal();
        QCOMPARE(r.has_value(), refused);
        // With no refusal there are no fields to compare.
        if (!r)
            return;
        QCOMPARE(r->warning, warning);
        QCOMPARE(r->title, title);
        QCOMPARE(r->text, text);
        QCOMPARE(r->showOemIdInLabel, label);
    }
};

// The tests need no GUI, but QSignalSpy::wait still runs an event loop.
QTEST_GUILESS_MAIN(TestProvisioner)
#include "tst_provisioner.moc"
