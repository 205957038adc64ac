// Firmware and logo uploads: the callback contract, device verdicts, release at any moment,
// concurrent uploads and the progress port.
#include "common/devsimfixture.h"
#include "sdk/frame.h"
#include "common/packagemaker.h"
#include "sdk/sdk.h"
#include "sdk/upgrade.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using brevik::sdk::waitForUpgradeWorkers;

namespace {

// Hardware name given to every simulated device and, by default, to every package built here, so
// packages match their device unless a test builds one for other hardware.
const QString kHw = "HW-UP";

// Threads of this process by the name they gave themselves.
int threadsNamed(const QByteArray &name)
{
    // Lists /proc/self/task and compares each thread's comm with name, which ties this helper to
    // Linux. A thread that exits between the listing and the open is skipped, because the open
    // fails.
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

// Arguments of one callback call, plus the thread that made it, so a test can check the handle,
// the user pointer and that reports never arrive on the test thread.
struct Report {
    int32_t handle, total, value;
    void *user;
    std::thread::id thread;
};

// Collects the reports of one upload; optionally releases the handle from inside a report.
struct Recorder {
    // Guards reports and finals; tests that read them after a wait either take it or rely on
    // waitForUpgradeWorkers having stopped all reports.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Report> reports;
    // Count of reports with a negative value; a correct upload produces exactly one.
    int finals = 0;
    enum ReleaseAt { Never, OnFinal, OnFirstTransfer } releaseAt = Never;
    // Result of the SdkReleaseUpgrade made inside the callback; stays false when releaseAt is
    // Never.
    bool releaseResult = false;
    // Sleep at the start of each report, which widens the window in which a release from another
    // thread meets a running report.
    int callbackSleepMs = 0;
    // Atomic so the test thread can read it without the mutex, as releaseFromAnotherThreadMidBurn
    // does right after its release returns.
    std::atomic<bool> inCallback{false};

    static void callback(int32_t, int32_t handle, int32_t total, int32_t value, void *user)
    {
        // The user pointer is the Recorder passed to SdkStartUpgrade, so it must outlive every
        // report; releaseFromAnotherThreadMidBurn deletes it right after the release returns.
        auto *r = static_cast<Recorder *>(user);
        r->inCallback = true;
        if (r->callbackSleepMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(r->callbackSleepMs));
        // Reports come in three kinds: transfer reports with total set to the file size and value
        // set to bytes sent, burn reports with total -1 and value a percentage, and one final
        // report whose negative value is -1 on success or an error code.
        const bool final = value < 0;
        // OnFirstTransfer also matches later transfer reports, but releaseInsideATransferReport
        // expects the release to stop them, leaving one report.
        bool release = (r->releaseAt == OnFinal && final) || (r->releaseAt == OnFirstTransfer && total > 0);
        {
            std::lock_guard g(r->mutex);
            r->reports.push_back({handle, total, value, user, std::this_thread::get_id()});
            if (final)
                ++r->finals;
        }
        // The release happens after the lock is dropped, so a release that waits does not hold the
        // mutex that count() and waitFor need.
        if (release)
            r->releaseResult = SdkReleaseUpgrade(handle);
        r->inCallback = false;
        // Sent after inCallback is cleared, so a woken waiter sees the report stored and the
        // callback finished.
        r->changed.notify_all();
    }

    bool waitFor(const std::function<bool()> &pred, int ms)
    {
        std::unique_lock l(mutex);
        // The predicate runs with the mutex held, so predicates may read reports and finals
        // directly.
        return changed.wait_for(l, std::chrono::milliseconds(ms), pred);
    }
    // Twenty seconds by default, which leaves room for the 4-second burns of the slowburn devices.
    bool waitFinal(int ms = 20000) { return waitFor([this] { return finals > 0; }, ms); }
    size_t count()
    {
        std::lock_guard g(mutex);
        return reports.size();
    }
    int32_t finalValue()
    {
        std::lock_guard g(mutex);
        // Returns 0 when nothing was reported; 0 is never a final value, because a final report's
        // value is negative.
        return reports.empty() ? 0 : reports.back().value;
    }
};

// Reads progress frames from a device's progress port on a thread of its own.
class ProgressListener {
public:
    bool connectTo(const char *ip)
    {
        // The socket is kept even when connect fails; the destructor closes it.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(brevik::sdk::kProgressPort);
        inet_pton(AF_INET, ip, &sa.sin_addr);
        // A device without a progress port refuses the connection, so connectTo returns false and
        // starts no thread.
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            return false;
        m_thread = std::thread([this] {
            brevik::sdk::FrameReader reader;
            char buf[4096];
            ssize_t n;
            // Runs until the device closes the connection, recv fails, or the destructor's
            // shutdown makes recv return.
            while ((n = ::recv(m_fd, buf, sizeof buf, 0)) > 0) {
                reader.feed(buf, size_t(n));
                brevik::sdk::Frame f;
                // One recv can hold several frames or part of one; FrameReader buffers the rest
                // until a later feed completes it.
                while (reader.next(f) == brevik::sdk::FrameReader::Status::Frame) {
                    auto v = brevik::sdk::parseProgressBody(f.body);
                    // Only frames that carry the upgrade-progress message id and parse as a
                    // progress body are kept; others are dropped.
                    if (f.header.messageId == brevik::sdk::kMsgUpgradeProgress && v) {
                        std::lock_guard g(m_mutex);
                        m_values.push_back(*v);
                    }
                }
            }
        });
        return true;
    }
    std::vector<int> values()
    {
        std::lock_guard g(m_mutex);
        return m_values;
    }
    // The shutdown must come before the join so that a thread blocked in recv returns; the socket
    // is closed last, after the thread can no longer use it.
    ~ProgressListener()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<int> m_values;
};

} // namespace

// Qt Test runs the slots in declaration order; cleanupStopsUploads relies on being last, and
// initTestCase starts all devices once for every test.
class TestSdkUpgrade : public QObject {
    Q_OBJECT

private:
    DevSimFixture m_sim;

    // Defaults are a 200 ms burn in steps of 25; keys in extra are copied over them, e.g. slowburn
    // gets 4000 and 5.
    static QJsonObject dev(const QString &name, const QString &ip, const QJsonObject &extra = {})
    {
        QJsonObject d = DevSimFixture::device(name, ip);
        d["hardware"] = kHw;
        d["burnMs"] = 200;
        d["burnStep"] = 25;
        for (auto it = extra.begin(); it != extra.end(); ++it)
            d[it.key()] = it.value();
        return d;
    }

    // Port 34567, user admin with an empty password; tests treat a value above zero as a login
    // handle.
    static int32_t login(const QString &ip)
    {
        int32_t err = 0;
        return SdkLogin(ip.toLatin1(), 34567, "admin", "", nullptr, 1, &err);
    }

    // Files are cached by name in the scratch directory, so a later call with the same name but
    // another size gets the earlier file; fw-ok.bin keeps the 900000-byte size of its first use.
    QString firmware(const QString &name, int size = 300000, const QString &hw = kHw)
    {
        QString path = m_sim.scratchPath(name);
        if (!QFile::exists(path))
            packagemaker::firmware(path, hw.toLatin1(), size);
        return path;
    }

private slots:
    void initTestCase()
    {
        QJsonArray devices{
            dev("up", "127.0.12.1"),
            dev("logo", "127.0.12.2", {{"logoStart", "0x349E0000"}, {"logoEnd", "0x34A00000"}}),
            dev("sqlogo", "127.0.12.3", {{"logoFs", "squashfs"}}),
            dev("fail514", "127.0.12.4", {{"faults", QJsonObject{{"upgradeResult", 514}}}}),
            dev("failcode", "127.0.12.5", {{"faults", QJsonObject{{"upgradeResult", -11806}}}}),
            dev("refuser", "127.0.12.6", {{"faults", QJsonObject{{"startUpgradeError", -11810}}}}),
            dev("dropper", "127.0.12.7", {{"faults", QJsonObject{{"dropUploadAfter", 100000}}}}),
            dev("noprog", "127.0.12.8", {{"faults", QJsonObject{{"noProgressPort", true}}}}),
            dev("slowburn", "127.0.12.9", {{"burnMs", 4000}, {"burnStep", 5}}),
            dev("slowburn2", "127.0.12.10", {{"burnMs", 4000}, {"burnStep", 5}}),
        };
        for (int i = 1; i <= 6; ++i)
            devices.append(dev(QString("many%1").arg(i), QString("127.0.12.%1").arg(20 + i), {{"burnMs", 1000}}));
        for (int i = 1; i <= 4; ++i)
            devices.append(dev(QString("peer%1").arg(i), QString("127.0.12.%1").arg(30 + i), {{"burnMs", 1000}}));
        QVERIFY2(m_sim.start(devices), qPrintable(m_sim.error()));
        // The SDK starts after the simulator, which must already be listening.
        QVERIFY(SdkInit(0, 0));
        SdkSetConnectTimeout(2000, 1);
    }

    void cleanupTestCase()
    {
        // Reports the simulator's own exit status, which must be 0.
        SdkCleanup();
        QCOMPARE(m_sim.stop(), 0);
    }

    void successFollowsTheContract()
    {
        const QString file = firmware("fw-ok.bin", 900000);
        const qint64 size = QFileInfo(file).size();
        ProgressListener port;
        QVERIFY(port.connectTo("127.0.12.1"));
        const int32_t login = TestSdkUpgrade::login("127.0.12.1");
        QVERIFY(login > 0);
        Recorder rec;
        // Releasing inside the final report must succeed and must not cause any further report.
        rec.releaseAt = Recorder::OnFinal; // as the upgrade engine does on success
        const int32_t h = SdkStartUpgrade(login, QFile::encodeName(file), 0, &Recorder::callback, &rec);
        QVERIFY(h > 0);
        QVERIFY(rec.waitFinal());
        // Any report made after the final one would be stored before this returns and would break
        // the count of finals.
        QVERIFY(waitForUpgradeWorkers(10000)); // nothing may follow the end report
        // The lock is held to the end of the test so no late report can change the vector while it
        // is checked.
        std::lock_guard g(rec.mutex);
        QCOMPARE(rec.finals, 1);
        QVERIFY(rec.releaseResult);
        const auto &r = rec.reports;
        QCOMPARE(r.back().value, -1);
        size_t i = 0;
        int64_t lastSent = 0;
        // Transfer phase: every report has total equal to the file size and a value that grows
        // strictly; for a 900000-byte file the last value is 900000.
        for (; i < r.size() && r[i].total > 0; ++i) {
            QCOMPARE(r[i].total, int32_t(size));
            QVERIFY(r[i].value > lastSent);
            lastSent = r[i].value;
        }
        QCOMPARE(lastSent, size);
        int lastPercent = -1;
        // Burn phase: every report except the final one has total -1 and a percentage that never
        // falls and ends at 100.
        for (; i + 1 < r.size(); ++i) {
            QCOMPARE(r[i].total, -1);
            QVERIFY(r[i].value >= lastPercent && r[i].value <= 100);
            lastPercent = r[i].value;
        }
        QCOMPARE(lastPercent, 100);
        for (const auto &rep : r) {
            QCOMPARE(rep.handle, h);
            QCOMPARE(rep.user, static_cast<void *>(&rec));
            QVERIFY(rep.thread != std::this_thread::get_id());
        }
        // The device got the file byte for byte and reported the same outcome on its port.
        QVERIFY(m_sim.waitForState("up", [](const QJsonObject &s) {
            auto u = s["upgrades"].toArray();
            return !u.isEmpty() && u.last().toObject()["status"].toString() == "success";
        }));
        const QJsonObject entry = m_sim.state("up")["upgrades"].toArray().last().toObject();
        // The device records 515 for a successful burn, and 515 is also the last value it sends on
        // its progress port.
        QCOMPARE(entry["result"].toInt(), 515);
        QFile received(entry["path"].toString()), sent(file);
        QVERIFY(received.open(QIODevice::ReadOnly) && sent.open(QIODevice::ReadOnly));
        QVERIFY(received.readAll() == sent.readAll());
        QTRY_VERIFY_WITH_TIMEOUT(!port.values().empty() && port.values().back() == 515, 30000);
        const auto values = port.values();
        // The progress port sends 100 exactly once.
        QVERIFY(std::count(values.begin(), values.end(), 100) == 1);
        SdkLogout(login);
    }

    void deviceVerdicts_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("package");
        QTest::addColumn<int>("final");
        QTest::addColumn<QString>("status");

        // A final of -1 means success; the status column is the outcome the simulated device
        // records for the upload.
        QTest::newRow("other hardware") << "127.0.12.1" << "up" << "hw" << int(SDK_ERR_UPGRADE_HARDWARE) << "rejected";
        QTest::newRow("not a zip") << "127.0.12.1" << "up" << "garbage" << int(SDK_ERR_UPGRADE_INVALID_PACKET) << "rejected";
        QTest::newRow("no install description") << "127.0.12.1" << "up" << "nodesc" << int(SDK_ERR_UPGRADE_INVALID_PACKET) << "rejected";
        QTest::newRow("named image missing") << "127.0.12.1" << "up" << "noimage" << int(SDK_ERR_UPGRADE_INVALID_PACKET) << "rejected";
        QTest::newRow("cramfs logo") << "127.0.12.2" << "logo" << "cramfs" << -1 << "success";
        QTest::newRow("logo with bad data CRC") << "127.0.12.2" << "logo" << "badcrc" << int(SDK_ERR_UPGRADE_INVALID_PACKET) << "rejected";
        QTest::newRow("logo with bad header CRC") << "127.0.12.2" << "logo" << "badhcrc" << int(SDK_ERR_UPGRADE_INVALID_PACKET) << "rejected";
        QTest::newRow("logo too big for the area") << "127.0.12.2" << "logo" << "huge" << int(SDK_ERR_UPGRADE_INVALID_PACKET) << "rejected";
        QTest::newRow("cramfs logo, squashfs device") << "127.0.12.3" << "sqlogo" << "cramfs" << int(SDK_ERR_UPGRADE_INVALID_PACKET) << "rejected";
        QTest::newRow("squashfs logo") << "127.0.12.3" << "sqlogo" << "squashfs" << -1 << "success";
        QTest::newRow("burn fails") << "127.0.12.4" << "fail514" << "fw" << -2 << "failed";
        QTest::newRow("burn fails with a code") << "127.0.12.5" << "failcode" << "fw" << int(SDK_ERR_UPGRADE_PART_FAIL) << "failed";
        QTest::newRow("upload dropped") << "127.0.12.7" << "dropper" << "fw" << int(SDK_ERR_NETWORK) << "dropped";
    }

    void deviceVerdicts()
    {
        QFETCH(QString, ip);
        QFETCH(QString, name);
        QFETCH(QString, package);
        QFETCH(int, final);
        QFETCH(QString, status);
        using namespace packagemaker;
        const QString path = m_sim.scratchPath(package + ".bin");
        const QByteArray hw = kHw.toLatin1();
        // Built for every row; the badcrc and badhcrc rows damage a copy of it before packaging.
        QByteArray logo = wrapImage(cramfsLike(20000));
        if (package == "fw")
            QVERIFY(packagemaker::firmware(path, hw, 600000));
        else if (package == "hw")
            QVERIFY(packagemaker::firmware(path, "HW-OTHER", 1000));
        else if (package == "garbage")
            QVERIFY(QFile(path).open(QIODevice::WriteOnly) && QFile(path).resize(5000));
        else if (package == "nodesc")
            QVERIFY(writeZip(path, {{"readme.txt", "hello"}}));
        else if (package == "noimage")
            QVERIFY(writeZip(path, {{"InstallDesc", installDesc(hw, "romfs-x.cramfs.img")}}));
        else if (package == "cramfs")
            QVERIFY(logoPackage(path, hw, logo));
        else if (package == "squashfs")
            QVERIFY(logoPackage(path, hw, wrapImage(squashfsLike(20000))));
        else if (package == "badcrc") {
            // Flips the low bit of byte 70 so the data CRC check fails.
            logo[70] = char(logo[70] ^ 1);
            QVERIFY(logoPackage(path, hw, logo));
        } else if (package == "badhcrc") {
            logo[40] = 'X'; // inside the name field
            QVERIFY(logoPackage(path, hw, logo));
        } else if (package == "huge")
            QVERIFY(logoPackage(path, hw, wrapImage(cramfsLike(131072))));

        const int32_t login = TestSdkUpgrade::login(ip);
        QVERIFY(login > 0);
        Recorder rec;
        const int32_t h = SdkStartUpgrade(login, QFile::encodeName(path), 0, &Recorder::callback, &rec);
        QVERIFY(h > 0);
        QVERIFY(rec.waitFinal());
        // After the workers are idle no report can follow, so finals can be read without the lock.
        QVERIFY(waitForUpgradeWorkers(10000));
        QCOMPARE(rec.finals, 1);
        QCOMPARE(rec.finalValue(), final);
        // The first release of an ended upload succeeds; a second one on the same handle fails.
        QVERIFY(SdkReleaseUpgrade(h));
        QVERIFY(!SdkReleaseUpgrade(h));
        QVERIFY(m_sim.waitForState(name, [&](const QJsonObject &s) {
            auto u = s["upgrades"].toArray();
            return !u.isEmpty() && u.last().toObject()["status"].toString() == status;
        }));
        SdkLogout(login);
    }

    // Each refused start returns 0, sets SdkGetLastError and, as the final check shows, makes no
    // report, not even a final one.
    void startFailures()
    {
        const QString fw = firmware("fw-ok.bin");
        const int32_t refuser = login("127.0.12.6");
        QVERIFY(refuser > 0);
        Recorder rec;
        QCOMPARE(SdkStartUpgrade(refuser, QFile::encodeName(fw), 0, &Recorder::callback, &rec), 0);
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_UPGRADE_VERSION));
        // 98765 is not a login handle returned by the SDK here.
        QCOMPARE(SdkStartUpgrade(98765, QFile::encodeName(fw), 0, &Recorder::callback, &rec), 0);
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_INVALID_HANDLE));
        const int32_t up = login("127.0.12.1");
        QCOMPARE(SdkStartUpgrade(up, "/nonexistent/fw.bin", 0, &Recorder::callback, &rec), 0);
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_FILE));
        // A file of zero bytes is refused just as a missing one is.
        const QString empty = m_sim.scratchPath("empty.bin");
        QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
        QCOMPARE(SdkStartUpgrade(up, QFile::encodeName(empty), 0, &Recorder::callback, &rec), 0);
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_FILE));
        QCOMPARE(SdkStartUpgrade(up, QFile::encodeName(fw), 0, nullptr, &rec), 0);
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_INVALID_PARAM));
        QVERIFY(waitForUpgradeWorkers(10000));
        QCOMPARE(rec.count(), size_t(0));
        SdkLogout(refuser);
        SdkLogout(up);
    }

    void releaseInsideATransferReport()
    {
        // Three million bytes, so the transfer is still running when the first report releases it.
        const QString fw = firmware("fw-big.bin", 3000000);
        const int32_t login = TestSdkUpgrade::login("127.0.12.1");
        Recorder rec;
        rec.releaseAt = Recorder::OnFirstTransfer;
        QVERIFY(SdkStartUpgrade(login, QFile::encodeName(fw), 0, &Recorder::callback, &rec) > 0);
        QVERIFY(rec.waitFor([&] { return !rec.reports.empty(); }, 5000));
        QVERIFY(waitForUpgradeWorkers(10000));
        QCOMPARE(rec.count(), size_t(1));
        QVERIFY(rec.releaseResult);
        QVERIFY(m_sim.waitForState("up", [](const QJsonObject &s) {
            // The device records the cut-off upload as aborted.
            return s["upgrades"].toArray().last().toObject()["status"].toString() == "aborted";
        }));
        SdkLogout(login);
    }

    // The caller may free what the callback uses as soon as the release returns.
    void releaseFromAnotherThreadMidBurn()
    {
        const int32_t login = TestSdkUpgrade::login("127.0.12.9");
        // Allocated on the heap so the delete below turns any later report into a use of freed
        // memory.
        auto *rec = new Recorder;
        rec->callbackSleepMs = 50;
        const int32_t h = SdkStartUpgrade(login, QFile::encodeName(firmware("fw-ok.bin")), 0, &Recorder::callback, rec);
        QVERIFY(h > 0);
        // Waits until the burn phase has begun, that is, until a report has total -1.
        QVERIFY(rec->waitFor([&] {
            return std::any_of(rec->reports.begin(), rec->reports.end(), [](const Report &r) { return r.total == -1; });
        }, 5000));
        QVERIFY(SdkReleaseUpgrade(h));
        // Once the release returns, no report is running and none starts later.
        QVERIFY(!rec->inCallback);
        const size_t frozen = rec->count();
        delete rec; // a report after this point would touch freed memory (ASan)
        QVERIFY(waitForUpgradeWorkers(10000));
        QVERIFY(frozen > 0);
        SdkLogout(login);
    }

    void concurrentUploads()
    {
        // Two million bytes to each of the six devices, long enough for their uploads to overlap.
        const QString fw = firmware("fw-many.bin", 2000000);
        constexpr int kDevices = 6;
        std::vector<std::unique_ptr<Recorder>> recs;
        std::vector<int32_t> logins;
        for (int i = 1; i <= kDevices; ++i) {
            logins.push_back(login(QString("127.0.12.%1").arg(20 + i)));
            QVERIFY(logins.back() > 0);
            recs.push_back(std::make_unique<Recorder>());
            QVERIFY(SdkStartUpgrade(logins.back(), QFile::encodeName(fw), 0, &Recorder::callback, recs.back().get()) > 0);
        }
        // Served side by side without a thread each (counted once every upload has reported,
        // i.e. has been served).
        for (auto &r : recs)
            QVERIFY(r->waitFor([&] { return !r->reports.empty(); }, 10000));
        // Fewer threads named sdk-upgrade than uploads means one thread serves several uploads.
        QVERIFY(threadsNamed("sdk-upgrade") < kDevices);
        for (auto &r : recs) {
            QVERIFY(r->waitFinal());
            QCOMPARE(r->finalValue(), -1);
        }
        // From the devices' own records: how many were upgrading at the same moment.
        std::vector<std::pair<qint64, int>> edges;
        for (int i = 1; i <= kDevices; ++i) {
            const QString name = QString("many%1").arg(i);
            QVERIFY(m_sim.waitForState(name, [](const QJsonObject &s) {
                return s["upgrades"].toArray().last().toObject()["status"].toString() == "success";
            }));
            QJsonObject u = m_sim.state(name)["upgrades"].toArray().last().toObject();
            edges.push_back({qint64(u["start"].toDouble()), +1});
            edges.push_back({qint64(u["end"].toDouble()), -1});
        }
        // At the same time a -1 edge sorts before a +1 edge, so an upgrade that starts when
        // another ends is not counted as overlapping: edges (0,+1), (10,-1), (10,+1) give a peak
        // of 1.
        std::sort(edges.begin(), edges.end());
        int now = 0, peak = 0;
        for (auto &e : edges)
            peak = std::max(peak, now += e.second);
        QCOMPARE(peak, kDevices);
        for (int32_t l : logins)
            SdkLogout(l);
    }

    // A report may release other uploads, those its own thread serves included: each release
    // returns, and nothing of theirs follows it.
    void releaseOtherUploadsFromAReport()
    {
        const QString fw = firmware("fw-peers.bin", 3000000);
        constexpr int kPeers = 4;
        // Callback state for the upload whose first transfer report releases the three other
        // uploads.
        struct Releaser {
            Recorder own;
            std::vector<int32_t> others;
            std::vector<Recorder *> otherRecs;
            std::vector<size_t> frozen;  // each other's report count when it was released
            std::atomic<int> released{0};
            std::atomic<bool> done{false};
            static void callback(int32_t login, int32_t handle, int32_t total, int32_t value, void *user)
            {
                auto *r = static_cast<Releaser *>(user);
                // The exchange lets only the first transfer report run the releases; later reports
                // just record themselves.
                if (total > 0 && !r->done.exchange(true)) {
                    for (size_t i = 0; i < r->others.size(); ++i) {
                        r->released += SdkReleaseUpgrade(r->others[i]) ? 1 : 0;
                        // Counted after the release returns; no report for that upload may follow,
                        // so the count must stay the same.
                        r->frozen[i] = r->otherRecs[i]->count();
                    }
                }
                Recorder::callback(login, handle, total, value, &r->own);
            }
        };
        std::vector<int32_t> logins;
        for (int i = 1; i <= kPeers; ++i) {
            logins.push_back(login(QString("127.0.12.%1").arg(30 + i)));
            QVERIFY(logins.back() > 0);
        }
        Releaser releaser;
        std::vector<std::unique_ptr<Recorder>> recs;
        // Starts the peers at logins[1..3] before the releasing upload at logins[0], so all three
        // handles are known before its first report.
        for (int i = 1; i < kPeers; ++i) {
            recs.push_back(std::make_unique<Recorder>());
            const int32_t h = SdkStartUpgrade(logins[size_t(i)], QFile::encodeName(fw), 0, &Recorder::callback, recs.back().get());
            QVERIFY(h > 0);
            releaser.others.push_back(h);
            releaser.otherRecs.push_back(recs.back().get());
        }
        // Sized before the releasing upload starts, so its callback never indexes past the end.
        releaser.frozen.resize(releaser.others.size());
        QVERIFY(SdkStartUpgrade(logins[0], QFile::encodeName(fw), 0, &Releaser::callback, &releaser) > 0);
        QVERIFY(releaser.own.waitFinal());
        QCOMPARE(releaser.own.finalValue(), -1);
        // All three releases, made from inside a report, succeed.
        QCOMPARE(releaser.released.load(), kPeers - 1);
        QVERIFY(waitForUpgradeWorkers(10000));
        for (size_t i = 0; i < recs.size(); ++i) {
            QCOMPARE(recs[i]->count(), releaser.frozen[i]);
            // A released upload gets no final report.
            QCOMPARE(recs[i]->finals, 0);
        }
        for (int32_t l : logins)
            SdkLogout(l);
    }

    void deviceWithoutProgressPort()
    {
        ProgressListener port;
        // The device refuses the progress port, yet the upload below still ends with -1.
        QVERIFY(!port.connectTo("127.0.12.8"));
        const int32_t login = TestSdkUpgrade::login("127.0.12.8");
        Recorder rec;
        QVERIFY(SdkStartUpgrade(login, QFile::encodeName(firmware("fw-ok.bin")), 0, &Recorder::callback, &rec) > 0);
        QVERIFY(rec.waitFinal());
        QCOMPARE(rec.finalValue(), -1);
        SdkLogout(login);
    }

    // Last: the final clean-up stops running uploads before it returns, and no upload
    // thread, idle or not, outlives it.
    void cleanupStopsUploads()
    {
        // A device keeps burning after its client left, so this one is not the one released above.
        const int32_t login = TestSdkUpgrade::login("127.0.12.10");
        Recorder rec;
        QVERIFY(SdkStartUpgrade(login, QFile::encodeName(firmware("fw-ok.bin")), 0, &Recorder::callback, &rec) > 0);
        // Waits for a burn report, so the upload is still running when the clean-up starts.
        QVERIFY(rec.waitFor([&] { return !rec.reports.empty() && rec.reports.back().total == -1; }, 5000));
        QVERIFY(threadsNamed("sdk-upgrade") > 0); // this one's, at least
        // Must stop the running upload and end every upload thread before it returns.
        SdkCleanup();
        QCOMPARE(threadsNamed("sdk-upgrade"), 0);
        const size_t frozen = rec.count();
        QVERIFY(waitForUpgradeWorkers(10000));
        // No report arrives after the clean-up, and no final report either.
        QCOMPARE(rec.count(), frozen);
        QCOMPARE(rec.finals, 0);
        // Initialises the SDK again so cleanupTestCase's SdkCleanup finds an initialised SDK.
        QVERIFY(SdkInit(0, 0));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSdkUpgrade)
#include "tst_sdk_upgrade.moc"
