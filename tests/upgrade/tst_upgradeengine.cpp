// The upgrade engine against simulated devices: a mixed batch upgrading at once, the
// texts each row goes through, what the devices received, IP repair and the parallel bound.
#include "device/devicerow.h"
#include "common/filebytes.h"
#include "device/devicestore.h"
#include "device/iprepair.h"
#include "device/searchresults.h"
#include "common/devsimfixture.h"
#include "sdk/frame.h"
#include "sdk/protocol.h"
#include "sdk/sdk.h"
#include "upgrade/upgradeengine.h"
#include "common/packagemaker.h"

#include <QCryptographicHash>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Given to every engine built in this file as its second argument.
constexpr const char *kContext = "UpgradeWidget";

// Every text each row was given, in order, recorded on the writing thread.
class StatusLog
{
public:
    // The direct connection runs the slot on whichever thread writes the cell, as the text is
    // written; the mutex is there because rows upgrading at once write from several threads.
    explicit StatusLog(DeviceStore &store)
    {
        QObject::connect(&store, &DeviceStore::cellTextChanged, &store,
                         [this](int row, int column, const QString &text) {
                             std::lock_guard lock(m_mutex);
                             m_texts[{row, column}].append(text);
                         },
                         Qt::DirectConnection);
    }
    // Column 3 by default, the status column whose final text the tests read with cellText(row,
    // 3); a cell never written gives an empty list.
    QStringList texts(int row, int column = 3) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_texts.find({row, column});
        return it == m_texts.end() ? QStringList() : it->second;
    }

private:
    mutable std::mutex m_mutex;
    // Keyed by (row, column); each list grows in arrival order, so it is the cell's whole history.
    std::map<std::pair<int, int>, QStringList> m_texts;
};

// Every event each row was given, in order, recorded on the reporting thread.
class EventLog
{
public:
    // The same pattern for the engine's rowEvent signal, filed under the event's own row.
    explicit EventLog(UpgradeEngine &engine)
    {
        QObject::connect(&engine, &UpgradeEngine::rowEvent, &engine,
                         [this](const RowEvent &e) {
                             std::lock_guard lock(m_mutex);
                             m_events[e.row].push_back(e);
                         },
                         Qt::DirectConnection);
    }
    // The texts the events stand for, in the tab's wording.
    QStringList texts(int row) const
    {
        std::lock_guard lock(m_mutex);
        // Each event goes through upgradeTabRowText, so mixedBatch can compare this history with
        // StatusLog's, text for text.
        QStringList out;
        auto it = m_events.find(row);
        if (it != m_events.end())
            for (const RowEvent &e : it->second)
                out << upgradeTabRowText(e);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    // Per row, events in the order they were emitted.
    std::map<int, std::vector<RowEvent>> m_events;
};

// Index of the first text starting with `prefix`, -1 when none does.
int firstIndex(const QStringList &texts, const QString &prefix)
{
    // Returns at the first match. In mixedBatch a missing text gives -1, which breaks the chain of
    // < checks: with send at 3 and no burn text, burn is -1 and send < burn fails.
    for (int i = 0; i < texts.size(); ++i)
        if (texts[i].startsWith(prefix))
            return i;
    return -1;
}

// A device on the command port that takes every upload and names success at once, with
// no burn percentage before it (which the simulator always sends).
class SuccessWithoutPercentDevice
{
public:
    // Listens on the SDK's default command port at the given loopback address; m_ok records
    // whether bind and listen both worked, and the test stops at once through ok() when they did
    // not.
    explicit SuccessWithoutPercentDevice(const char *ip)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(brevik::sdk::kDefaultCommandPort);
        ::inet_pton(AF_INET, ip, &sa.sin_addr);
        m_ok = ::bind(m_listen, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 && ::listen(m_listen, 8) == 0;
        // The accept loop polls with a 20 ms timeout so it sees m_stop soon after the destructor
        // sets it; each connection gets its own thread, all joined once the loop ends.
        m_thread = std::thread([this] {
            std::vector<std::thread> connections;
            while (!m_stop) {
                pollfd p{m_listen, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    connections.emplace_back([this, fd] {
                        serve(fd);
                        ::close(fd);
                    });
            }
            for (auto &c : connections)
                c.join();
        });
    }
    // Setting m_stop first lets the accept loop and every connection's read loop leave within one
    // 20 ms poll, so the join returns; the listening socket is closed only once no thread uses it.
    ~SuccessWithoutPercentDevice()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    bool ok() const { return m_ok; }

private:
    // Hands out a frame already buffered in the reader before waiting again, since one recv can
    // bring several frames. Returns false when the peer closes (recv gives 0), on a receive error,
    // or once m_stop is set.
    bool read(int fd, brevik::sdk::FrameReader &reader, brevik::sdk::Frame &out)
    {
        char buf[65536];
        while (!m_stop) {
            if (reader.next(out) == brevik::sdk::FrameReader::Status::Frame)
                return true;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            reader.feed(buf, size_t(n));
        }
        return false;
    }
    void send(int fd, uint16_t id, uint32_t sequence, const std::string &body)
    {
        // 4242 is the same number the login reply gives as SessionID.
        const std::string f = brevik::sdk::encodeFrame(id, 4242, sequence, body);
        ::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    }
    // The first frame decides the connection's kind: anything but an upgrade start is taken as the
    // login connection and every request on it gets Ret 100; an upgrade start leads to the upload
    // and the success report.
    void serve(int fd)
    {
        using namespace brevik::sdk;
        FrameReader reader;
        Frame req;
        if (!read(fd, reader, req))
            return;
        if (req.header.messageId != kMsgUpgradeStart) {
            // The login connection: every request succeeds.
            send(fd, replyId(req.header.messageId), req.header.sequence,
                 R"({"Ret":100,"SessionID":4242,"SoftWareVersion":"V1","BuildDate":"2020-01-01","HardWare":"HW-TEST"})");
            while (read(fd, reader, req))
                send(fd, replyId(req.header.messageId), req.header.sequence, R"({"Ret":100})");
            return;
        }
        // FileSize in the start request's JSON sets how many body bytes make the whole upload.
        const int64_t size = jsonInt64(parseBody(req.body)->json, "FileSize");
        send(fd, replyId(kMsgUpgradeStart), req.header.sequence, R"({"Ret":100})");
        int64_t got = 0;
        // Counts body bytes only; the loop also ends if the connection closes first.
        while (got < size && read(fd, reader, req))
            got += int64_t(req.body.size());
        // Success goes out straight after the last byte, with no percentage frame before it.
        send(fd, kMsgUpgradeProgress, 0, progressBody(kProgressSuccess));
        // Keeps the connection open, reading and discarding, until the engine closes it or the
        // device stops.
        while (read(fd, reader, req)) {
        }
    }

    int m_listen = -1;
    bool m_ok = false;
    // Atomic because the destructor writes it while the accept and connection threads read it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class TestUpgradeEngine : public QObject
{
    Q_OBJECT
private:
    // Holds the package and the other files the tests write; removed with the test object.
    QTemporaryDir m_tmp;
    QString m_package;

    // Loads the simulated LAN into a store the way a tab's search does; only this test's
    // devices (their addresses share `prefix`), whatever else answers on loopback.
    static void fillFromSearch(DeviceStore &store, const QString &prefix, int expected)
    {
        // Whatever else answers the search is skipped by prefix, and the count afterwards must
        // equal expected exactly.
        std::vector<SDK_SEARCH_RECORD> records;
        QVERIFY(searchDevicesOrdered(1500, records));
        for (const SDK_SEARCH_RECORD &r : records) {
            if (!ipText(r.hostIp).startsWith(prefix))
                continue;
            // The row index given is rowCount(), the index appendRow is about to use.
            auto row = deviceRowFromSearch(r, TabKind::Upgrade, store.rowCount());
            QVERIFY(row);
            store.appendRow(row->record, row->cells);
        }
        QCOMPARE(store.rowCount(), expected);
    }

    // Copies every row's record in row order, the form startBatch takes; the result of getDevInfo
    // is not checked here.
    static std::vector<DEV_INFO> allRecords(const DeviceStore &store)
    {
        std::vector<DEV_INFO> records;
        for (int r = 0; r < store.rowCount(); ++r) {
            DEV_INFO d;
            store.getDevInfo(r, 0, &d);
            records.push_back(d);
        }
        return records;
    }

    // Finds a row by column 1, the address column; after an IP repair it holds the new address. -1
    // when no row matches.
    static int rowOf(const DeviceStore &store, const QString &ip)
    {
        for (int r = 0; r < store.rowCount(); ++r)
            if (store.cellText(r, 1) == ip)
                return r;
        return -1;
    }

private slots:
    void initTestCase()
    {
        // Once for the whole test object; cleanupTestCase releases the SDK.
        SdkInit(0, 0);
        SdkSetConnectTimeout(2000, 1);
        m_package = m_tmp.filePath("firmware.bin");
        // A zip whose InstallDesc names hardware HW-TEST and romfs.img, a pseudo-random image of 3
        // * 1024 * 1024 + 123 = 3145851 bytes. Devices reporting HW-TEST pass the hardware check
        // with it; HW-OTHER does not.
        QVERIFY(packagemaker::writeZip(m_package, {{"InstallDesc", packagemaker::installDesc("HW-TEST", "romfs.img")},
                                                   {"romfs.img", packagemaker::pseudoRandom(3 * 1024 * 1024 + 123, 9)}}));
        QVERIFY(!m_package.isEmpty());
    }
    void cleanupTestCase() { SdkCleanup(); }

    void mixedBatch()
    {
        // Each device sits at 127.0.21.<last> and burns for 400 ms; faults are set only when
        // given.
        auto dev = [](const QString &name, int last, const QJsonObject &faults = {}) {
            QJsonObject d = DevSimFixture::device(name, QStringLiteral("127.0.21.%1").arg(last));
            d["burnMs"] = 400;
            if (!faults.isEmpty())
                d["faults"] = faults;
            return d;
        };
        // Hardware other than the package's: the row is expected to stop at "Invalid hardware"
        // right after login.
        QJsonObject otherHardware = dev("hw", 3);
        otherHardware["hardware"] = "HW-OTHER";
        // Its only user is admin with password secret; the row's search credentials fail against
        // it and the row ends at "Password is error".
        QJsonObject lockedUser = dev("pw", 9);
        lockedUser["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "secret"}}};
        DevSimFixture sim;
        // Ten devices, one outcome each, checked by address below: .1 and .2 plain, .3 other
        // hardware, .4 and .5 import faults, .6 start refused with -11810, .7 and .8 bad results,
        // .9 the locked user, .10 without a progress port.
        QVERIFY2(sim.start({dev("ok1", 1), dev("ok2", 2), otherHardware,
                            dev("reboot", 4, {{"configImport", "needReboot"}}),
                            dev("refuse", 5, {{"configImport", "refuse"}}),
                            dev("start", 6, {{"startUpgradeError", -11810}}),
                            dev("fail514", 7, {{"upgradeResult", 514}}),
                            dev("bad", 8, {{"upgradeResult", -11805}}), lockedUser,
                            dev("noport", 10, {{"noProgressPort", true}})}),
                 qPrintable(sim.error()));

        DeviceStore store;
        StatusLog log(store);
        fillFromSearch(store, "127.0.21.", 10);
        // A 5000-byte config file: each row that reaches the import step gets it, hence
        // "ImportConfigSuccess" in the order check below.
        const QString cfg = m_tmp.filePath("device.cfg");
        QFile cfgFile(cfg);
        QVERIFY(cfgFile.open(QIODevice::WriteOnly));
        cfgFile.write(QByteArray(5000, 'c'));
        cfgFile.close();

        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        EventLog events(engine);
        // HW-TEST matches the package, cfg is imported, and the last field is false, as in the
        // tests here that expect no IP repair.
        UpgradeBatchJob job{m_package, QString(), "HW-TEST", cfg, false};
        QVERIFY(engine.startBatch(allRecords(store), job));
        // A second batch is refused while the first still runs.
        QVERIFY(!engine.startBatch(allRecords(store), job));  // one worker at a time
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 60000);

        const auto finalOf = [&](const QString &ip) { return store.cellText(rowOf(store, ip), 3); };
        const auto textsOf = [&](const QString &ip) { return log.texts(rowOf(store, ip)); };

        // Rows that must succeed: the plain ones, the one whose import asks for a reboot, and the
        // one without a progress port. Their texts start with login, then pass import, start, send
        // and burn in that order.
        for (const char *ip : {"127.0.21.1", "127.0.21.2", "127.0.21.4", "127.0.21.10"}) {
            QCOMPARE(finalOf(ip), QStringLiteral("Upgrade Success"));
            const QStringList t = textsOf(ip);
            const int login = firstIndex(t, "Login Success");
            const int import = firstIndex(t, "ImportConfigSuccess");
            const int start = firstIndex(t, "Start Upgrade");
            const int send = firstIndex(t, "Send Progress: ");
            const int burn = firstIndex(t, "Upgrade Progress: ");
            QVERIFY2(login == 0 && login < import && import < start && start < send && send < burn,
                     qPrintable(t.join(" | ")));
            // The upload reaches 100 before the burn.
            QVERIFY(t.contains("Send Progress: 100"));
        }
        // The missing progress port shows exactly one "connect Failed:" yet the row still ends in
        // success.
        QVERIFY(textsOf("127.0.21.10").filter("connect Failed:").size() == 1);
        QCOMPARE(finalOf("127.0.21.3"), QStringLiteral("Invalid hardware"));
        // The hardware mismatch ends the row with no import and no upgrade.
        QCOMPARE(textsOf("127.0.21.3"), QStringList({"Login Success", "Invalid hardware"}));
        QCOMPARE(finalOf("127.0.21.5"), QStringLiteral("Upgrade Success"));
        // A refused import is shown but does not stop the upgrade.
        QVERIFY(textsOf("127.0.21.5").contains("ImportConfigFailed"));
        QCOMPARE(finalOf("127.0.21.6"), QStringLiteral("Upgrade Failed,-11810"));
        QCOMPARE(finalOf("127.0.21.7"), QStringLiteral("Upgrade Fail"));
        QCOMPARE(finalOf("127.0.21.8"), QStringLiteral("Invaild upgrade packet"));
        // The failed login is the row's only text.
        QCOMPARE(textsOf("127.0.21.9"), QStringList({"Password is error"}));
        // The events tell the same story as the texts, in the same order.
        for (int r = 0; r < store.rowCount(); ++r)
            QCOMPARE(events.texts(r), log.texts(r));

        // Each device that burned got the chosen file byte for byte, and the configuration.
        const QByteArray package = fileBytes(m_package);
        // Only these four devices burned; each must hold one upgrade, ended with success, whose
        // stored file equals the package byte for byte, and one config import.
        for (const char *name : {"ok1", "ok2", "reboot", "noport"}) {
            // The device writes its state right after its last report.
            QVERIFY(sim.waitForState(name, [](const QJsonObject &s) {
                // Polled until the upgrade has an end time above 0.
                return s["upgrades"].toArray().size() == 1 && s["upgrades"].toArray()[0].toObject()["end"].toDouble() > 0;
            }));
            const QJsonArray upgrades = sim.state(name)["upgrades"].toArray();
            QCOMPARE(upgrades.size(), 1);
            QCOMPARE(upgrades[0].toObject()["status"].toString(), QStringLiteral("success"));
            QCOMPARE(fileBytes(upgrades[0].toObject()["path"].toString()), package);
            QCOMPARE(sim.state(name)["imports"].toArray().size(), 1);
        }
        // The devices were upgrading at the same time, not one after another.
        const QJsonObject a = sim.state("ok1")["upgrades"].toArray()[0].toObject();
        const QJsonObject b = sim.state("ok2")["upgrades"].toArray()[0].toObject();
        // ok2 started before ok1 ended, so the two upgrades overlapped.
        QVERIFY(b["start"].toDouble() < a["end"].toDouble());
        // A finished upgrade leaves no row logged in.
        DEV_INFO d;
        QVERIFY(store.getDevInfo(rowOf(store, "127.0.21.1"), 0, &d));
        // The store's record holds login id 0 once the batch is done.
        QCOMPARE(d.loginId, 0);
    }

    void packageWithoutHardwareRefusesEveryDeviceThatNamesOne()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({DevSimFixture::device("a", "127.0.22.1"), DevSimFixture::device("b", "127.0.22.2")}),
                 qPrintable(sim.error()));
        DeviceStore store;
        StatusLog log(store);
        fillFromSearch(store, "127.0.22.", 2);
        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        // The job names no hardware (third field empty), while the package names HW-TEST; both
        // devices log in and stop at "Invalid hardware".
        QVERIFY(engine.startBatch(allRecords(store), UpgradeBatchJob{m_package, QString(), QString(), QString(), false}));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 20000);
        for (int r = 0; r < 2; ++r)
            QCOMPARE(log.texts(r), QStringList({"Login Success", "Invalid hardware"}));
        // Nothing was uploaded to device a.
        QVERIFY(sim.state("a")["upgrades"].toArray().isEmpty());
    }

    void ipRepairMovesDevicesBeforeLogin()
    {
        QJsonObject conflict = DevSimFixture::device("conflict", "127.0.23.5");
        QJsonObject stuck = DevSimFixture::device("stuck", "127.0.23.6");
        // With this fault the device answers the address change by asking for a reboot.
        stuck["faults"] = QJsonObject{{"ipChange", "needReboot"}};
        DevSimFixture sim;
        QVERIFY2(sim.start({conflict, stuck}), qPrintable(sim.error()));
        DeviceStore store;
        StatusLog log(store);
        fillFromSearch(store, "127.0.23.", 2);
        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        // The last field true turns IP repair on for this batch.
        QVERIFY(engine.startBatch(allRecords(store), UpgradeBatchJob{m_package, QString(), "HW-TEST", QString(), true}));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 30000);

        // Row 0 takes .20 and is upgraded there; row 1's device asks for a reboot first.
        QCOMPARE(store.cellText(0, 1), QStringLiteral("127.0.23.20"));
        DEV_INFO moved;
        QVERIFY(store.getDevInfo(0, 0, &moved));
        QCOMPARE(QByteArray(moved.ip), QByteArray("127.0.23.20"));
        // The moved record also carries netConfigFlag 1.
        QCOMPARE(moved.netConfig.netConfigFlag, 1);
        QCOMPARE(sim.state("conflict")["ip"].toString(), QStringLiteral("127.0.23.20"));
        QCOMPARE(store.cellText(0, 3), QStringLiteral("Upgrade Success"));
        // Row 1 ends at "Need Reboot" before any login and keeps its address.
        QCOMPARE(log.texts(1), QStringList({"Need Reboot"}));
        QCOMPARE(store.cellText(1, 1), QStringLiteral("127.0.23.6"));
    }

    // The row's progress thread still waits for the device's phase when the success comes:
    // the report wakes it, so the engine goes idle instead of keeping it for ever.
    void successWithoutPercentEndsTheRow()
    {
        SuccessWithoutPercentDevice device("127.0.26.1");
        QVERIFY(device.ok());
        DeviceStore store;
        StatusLog log(store);
        // Built by hand rather than by search, since this device answers nothing but the command
        // port: address, default command port and user admin.
        DEV_INFO d = makeEmptyDevInfo();
        copyField(d.ip, "127.0.26.1");
        d.port = brevik::sdk::kDefaultCommandPort;
        copyField(d.userName, "admin");
        store.appendRow(d, {});
        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        QVERIFY(engine.startBatch(allRecords(store), UpgradeBatchJob{m_package, QString(), "HW-TEST", QString(), false}));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 20000);
        QCOMPARE(store.cellText(0, 3), QStringLiteral("Upgrade Success"));
        // No burn text, as the device sent no percentage.
        QCOMPARE(log.texts(0).filter("Upgrade Progress:").size(), 0);
    }

    // A row added or logged in by a double click already holds a login: the batch goes
    // straight to the hardware check, with no second login and no IP repair.
    void loggedInRowGoesStraightToTheHardwareCheck()
    {
        QJsonObject other = DevSimFixture::device("other", "127.0.161.2");
        other["hardware"] = "HW-OTHER";
        DevSimFixture sim;
        QVERIFY2(sim.start({DevSimFixture::device("added", "127.0.161.1"), other}), qPrintable(sim.error()));
        DeviceStore store;
        StatusLog log(store);
        fillFromSearch(store, "127.0.161.", 2);
        // Each record is logged in here with SdkLogin and written back into the store, so the
        // batch gets rows that already hold a login id.
        std::vector<DEV_INFO> records = allRecords(store);
        for (DEV_INFO &d : records) {
            int32_t error = 0;
            d.loginId = SdkLogin(d.ip, uint16_t(d.port), d.userName, d.password, &d.deviceInfo, 1, &error);
            QVERIFY2(d.loginId > 0, qPrintable(QString::number(error)));
            store.updateRecord(d.rowIndex, [&](DEV_INFO &t) { t = d; });
        }
        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        // IP repair is on, yet it must not run for these rows.
        QVERIFY(engine.startBatch(records, UpgradeBatchJob{m_package, QString(), "HW-TEST", QString(), true}));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 30000);

        QCOMPARE(store.cellText(0, 3), QStringLiteral("Upgrade Success"));
        QCOMPARE(store.cellText(1, 3), QStringLiteral("Invalid hardware"));
        // Row 1 gets only "Invalid hardware", with no second "Login Success".
        QCOMPARE(log.texts(1), QStringList({"Invalid hardware"}));
        for (const char *name : {"added", "other"}) {
            const QJsonObject state = sim.state(name);
            // One login per device in all, the test's own; no address request and the address
            // unchanged.
            QCOMPARE(state["logins"].toObject()["total"].toInt(), 1);
            QVERIFY(state["addressRequests"].toArray().isEmpty());
            QCOMPARE(state["ip"].toString(), QStringLiteral("127.0.161.%1").arg(name == QLatin1String("added") ? 1 : 2));
        }
        QVERIFY(!log.texts(0).contains("Login Success"));
    }

    // A device that refuses the new address for another reason than "reboot first" ends
    // with the tab's failure text, before any login.
    void ipRepairRefusalEndsTheRow()
    {
        QJsonObject refusing = DevSimFixture::device("refusing", "127.0.162.1");
        // A refusal other than "reboot first".
        refusing["faults"] = QJsonObject{{"ipChange", "refuse"}};
        DevSimFixture sim;
        QVERIFY2(sim.start({refusing}), qPrintable(sim.error()));
        DeviceStore store;
        StatusLog log(store);
        fillFromSearch(store, "127.0.162.", 1);
        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        QVERIFY(engine.startBatch(allRecords(store), UpgradeBatchJob{m_package, QString(), "HW-TEST", QString(), true}));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 30000);
        // One text, "Set Ip Fail"; the address column keeps the old address.
        QCOMPARE(log.texts(0), QStringList({"Set Ip Fail"}));
        QCOMPARE(store.cellText(0, 1), QStringLiteral("127.0.162.1"));
        const QJsonObject state = sim.state("refusing");
        // No login, one address request, address unchanged.
        QCOMPARE(state["logins"].toObject()["total"].toInt(), 0);
        QCOMPARE(state["addressRequests"].toArray().size(), 1);
        QCOMPARE(state["ip"].toString(), QStringLiteral("127.0.162.1"));
    }

    // Past 21474836 bytes, sent * 100 no longer fits 32 bits: the send percentages still
    // stay within 0..100 and only rise.
    void sendPercentagesOfALargeFile()
    {
        QJsonObject big = DevSimFixture::device("big", "127.0.163.1");
        big["keepUploads"] = false;
        DevSimFixture sim;
        QVERIFY2(sim.start({big}), qPrintable(sim.error()));
        const QString file = m_tmp.filePath("large.bin");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 24 * 1024 * 1024 + 7 = 25165831 bytes; times 100 that is 2516583100, above the
            // 2147483647 a signed 32-bit int holds.
            QVERIFY(f.resize(24 * 1024 * 1024 + 7));
        }
        DeviceStore store;
        fillFromSearch(store, "127.0.163.", 1);
        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        std::vector<int> percents;
        std::mutex mutex;
        // Collects each Sending event's value in emission order, on the reporting thread, under
        // the mutex.
        QObject::connect(&engine, &UpgradeEngine::rowEvent, &engine,
                         [&](const RowEvent &e) {
                             if (e.kind == RowEvent::Kind::Sending) {
                                 std::lock_guard lock(mutex);
                                 percents.push_back(e.value);
                             }
                         },
                         Qt::DirectConnection);
        QVERIFY(engine.startBatch(allRecords(store), UpgradeBatchJob{file, QString(), "HW-TEST", QString(), false}));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 60000);
        QCOMPARE(store.cellText(0, 3), QStringLiteral("Upgrade Success"));
        std::lock_guard lock(mutex);
        // More than two values, each in 0..100, none below the one before, and the last at 99 or
        // above.
        QVERIFY(percents.size() > 2);
        for (size_t i = 0; i < percents.size(); ++i) {
            QVERIFY2(percents[i] >= 0 && percents[i] <= 100, qPrintable(QString::number(percents[i])));
            if (i > 0)
                QVERIFY(percents[i] >= percents[i - 1]);
        }
        QVERIFY(percents.back() >= 99);
    }

    // Devices that answer late: with four starters every device is logged in before the
    // first upgrade starts; with one, each starts before the next logs in. Each row's texts
    // keep their order either way.
    void concurrentStartsOverlapSlowDevices_data()
    {
        // Each data row has its own subnet so the two runs' devices don't share addresses.
        QTest::addColumn<int>("starters");
        QTest::addColumn<int>("subnet");
        QTest::newRow("one at a time") << 1 << 190;
        QTest::newRow("four at once") << 4 << 191;
    }
    void concurrentStartsOverlapSlowDevices()
    {
        QFETCH(int, starters);
        QFETCH(int, subnet);
        const QString prefix = QStringLiteral("127.0.%1.").arg(subnet);
        QJsonArray devices;
        // Four devices answering every request 400 ms late and burning for 100 ms.
        for (int i = 1; i <= 4; ++i) {
            QJsonObject d = DevSimFixture::device(QStringLiteral("s%1").arg(i), prefix + QString::number(i));
            d["burnMs"] = 100;
            d["faults"] = QJsonObject{{"replyDelayMs", 400}};
            devices.append(d);
        }
        DevSimFixture sim;
        QVERIFY2(sim.start(devices), qPrintable(sim.error()));
        DeviceStore store;
        StatusLog log(store);
        fillFromSearch(store, prefix, 4);
        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        engine.setConcurrentStarts(starters);
        std::mutex mutex;
        // (row, kind) of every event, in the order the engine emitted them.
        std::vector<std::pair<int, RowEvent::Kind>> order;
        QObject::connect(&engine, &UpgradeEngine::rowEvent, &engine,
                         [&](const RowEvent &e) {
                             std::lock_guard lock(mutex);
                             order.emplace_back(e.row, e.kind);
                         },
                         Qt::DirectConnection);
        QVERIFY(engine.startBatch(allRecords(store), UpgradeBatchJob{m_package, QString(), "HW-TEST", QString(), false}));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 60000);

        // Index of the first event with that row and kind, -1 if none.
        const auto at = [&](int row, RowEvent::Kind kind) {
            for (size_t i = 0; i < order.size(); ++i)
                if (order[i] == std::make_pair(row, kind))
                    return int(i);
            return -1;
        };
        const int lastLogin = at(3, RowEvent::Kind::LoggedIn);
        const int firstStart = at(0, RowEvent::Kind::Started);
        QVERIFY(lastLogin >= 0 && firstStart >= 0);
        // With one starter, row 0 logs in and starts before row 3 logs in, so lastLogin >
        // firstStart and the comparison is false, matching 1 > 1; with four, all four log in
        // before row 0 starts.
        QCOMPARE(lastLogin < firstStart, starters > 1);
        for (int row = 0; row < 4; ++row) {
            const QStringList t = log.texts(row);
            QCOMPARE(t.first(), QStringLiteral("Login Success"));
            // The job has no config file, so "Start Upgrade" follows the login directly.
            QCOMPARE(t.at(1), QStringLiteral("Start Upgrade"));
            QCOMPARE(t.last(), QStringLiteral("Upgrade Success"));
        }
    }

    // A search while the batch still starts devices: nothing of the old batch lands on the
    // new rows, and the IP repair meant for an old row never readdresses the device that
    // now holds its number.
    void oldBatchStaysOffTheRowsOfANewSearch()
    {
        QJsonObject slow = DevSimFixture::device("slow", "127.0.168.21");
        // Replies 600 ms late, so the batch is still busy with it when the store is cleared.
        slow["faults"] = QJsonObject{{"replyDelayMs", 600}};
        QJsonObject conflict = DevSimFixture::device("conflict", "127.0.168.22");
        DevSimFixture sim;
        QVERIFY2(sim.start({slow, conflict, DevSimFixture::device("new1", "127.0.168.31"),
                            DevSimFixture::device("new2", "127.0.168.32")}),
                 qPrintable(sim.error()));
        DeviceStore store;
        fillFromSearch(store, "127.0.168.2", 2);
        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        engine.setConcurrentStarts(1);  // the second device is reached only after the new search
        std::atomic<bool> cleared{false};
        std::atomic<int> eventsAfterClear{0};
        QObject::connect(&engine, &UpgradeEngine::rowEvent, &engine,
                         [&](const RowEvent &) { eventsAfterClear += cleared ? 1 : 0; }, Qt::DirectConnection);
        // Repair on, so the old batch has an address change it could make.
        QVERIFY(engine.startBatch(allRecords(store), UpgradeBatchJob{m_package, QString(), "HW-TEST", QString(), true}));

        // Cleared while the batch runs; the new rows below reuse indices 0 and 1.
        store.clear();
        cleared = true;
        // Attached after the clear, so it records only texts written to the new rows.
        StatusLog log(store);
        fillFromSearch(store, "127.0.168.3", 2);
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 30000);

        for (int row = 0; row < 2; ++row) {
            // Neither the status column nor the address column of a new row was written.
            QCOMPARE(log.texts(row, 3), QStringList());
            QCOMPARE(log.texts(row, 1), QStringList());
        }
        QCOMPARE(eventsAfterClear.load(), 0);
        // new2 keeps its address and conflict was not moved.
        QCOMPARE(sim.state("new2")["ip"].toString(), QStringLiteral("127.0.168.32"));
        QCOMPARE(sim.state("conflict")["ip"].toString(), QStringLiteral("127.0.168.22"));
    }

    // A companion batch is as long as its search: a row past the tab's 256 gets its
    // channel and its texts like any other.
    void rowPastTheTabsLimitUpgrades()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({DevSimFixture::device("far", "127.0.168.40")}), qPrintable(sim.error()));
        DeviceStore store;
        // Doubles the store's row limit so rows past kMaxDeviceRows can be appended.
        store.setRowLimit(kMaxDeviceRows * 2);
        std::vector<SDK_SEARCH_RECORD> records;
        QVERIFY(searchDevicesOrdered(1500, records));
        std::optional<DeviceRow> far;
        for (const SDK_SEARCH_RECORD &r : records)
            if (ipText(r.hostIp) == QLatin1String("127.0.168.40"))
                far = deviceRowFromSearch(r, TabKind::Upgrade, 0);
        QVERIFY(far);
        // kMaxDeviceRows + 44; every row before it is a copy of the same device, each appended at
        // its own index.
        const int row = kMaxDeviceRows + 44;
        for (int i = 0; i < row; ++i)
            QCOMPARE(store.appendRow(far->record, far->cells), i);
        QCOMPARE(store.appendRow(far->record, far->cells), row);
        DEV_INFO d;
        QVERIFY(store.getDevInfo(row, 0, &d));
        StatusLog log(store);
        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        // The batch holds only that one record.
        QVERIFY(engine.startBatch({d}, UpgradeBatchJob{m_package, QString(), "HW-TEST", QString(), false}));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 30000);
        QCOMPARE(log.texts(row).first(), QStringLiteral("Login Success"));
        QCOMPARE(store.cellText(row, 3), QStringLiteral("Upgrade Success"));
    }

    void parallelLimitBoundsDevicesUpgradingAtOnce()
    {
        QJsonArray devices;
        // Five devices, each burning for 300 ms.
        for (int i = 1; i <= 5; ++i) {
            QJsonObject d = DevSimFixture::device(QStringLiteral("p%1").arg(i), QStringLiteral("127.0.24.%1").arg(i));
            d["burnMs"] = 300;
            devices.append(d);
        }
        DevSimFixture sim;
        QVERIFY2(sim.start(devices), qPrintable(sim.error()));
        DeviceStore store;
        fillFromSearch(store, "127.0.24.", 5);
        UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
        engine.setParallelLimit(2);
        int most = 0;
        QVERIFY(engine.startBatch(allRecords(store), UpgradeBatchJob{m_package, QString(), "HW-TEST", QString(), false}));
        // The comma expression samples activeUpgrades on each retry before testing isIdle, so most
        // is the peak seen at those polls.
        QTRY_VERIFY_WITH_TIMEOUT((most = std::max(most, engine.activeUpgrades()), engine.isIdle()), 60000);
        QVERIFY(most <= 2);

        // The devices' own records agree: never more than two upgrades overlap.
        QCOMPARE(sim.mostUpgradesAtOnce({"p1", "p2", "p3", "p4", "p5"}), 2);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestUpgradeEngine)
#include "tst_upgradeengine.moc"
