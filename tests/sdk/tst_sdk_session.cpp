// Login, logout, the init count and the per-thread last error against simulated devices.
#include "common/devsimfixture.h"
#include "sdk/sdk.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Each login's bound below is twice this wait plus 500 ms, which is 2500 ms.
constexpr int kConnectWaitMs = 1000;
const char *const kOk = "127.0.9.1";
}

class TestSdkSession : public QObject {
    Q_OBJECT

private:
    DevSimFixture m_sim;

    static QJsonObject withFaults(QJsonObject d, const QJsonObject &faults)
    {
        d["faults"] = faults;
        return d;
    }

private slots:
    void initTestCase()
    {
        QJsonObject ok = DevSimFixture::device("ok", kOk);
        // Covers an empty password, a normal user, a locked user and a blacklisted user on one
        // device.
        ok["users"] = QJsonArray{
            QJsonObject{{"name", "admin"}, {"password", ""}},
            QJsonObject{{"name", "op"}, {"password", "secret"}},
            QJsonObject{{"name", "lk"}, {"password", "x"}, {"locked", true}},
            QJsonObject{{"name", "bl"}, {"password", "x"}, {"blacklisted", true}},
        };
        ok["deviceType"] = 4;
        ok["version"] = "V4.03.R11.ABC";
        ok["buildDate"] = "2019-06-12";
        ok["serial"] = "a1b2c3d4e5f60718";
        ok["hardware"] = "HW-DVR-V3";
        QJsonArray devices{
            ok,
            withFaults(DevSimFixture::device("busy", "127.0.9.2"), {{"loginError", 7}}),
            withFaults(DevSimFixture::device("twice", "127.0.9.3"), {{"loginError", -11305}}),
            withFaults(DevSimFixture::device("mute", "127.0.9.4"), {{"silent", QJsonArray{"login"}}}),
        };
        QVERIFY2(m_sim.start(devices), qPrintable(m_sim.error()));
        QVERIFY(SdkInit(0, 0));
        SdkSetConnectTimeout(kConnectWaitMs, 1);
    }

    void cleanupTestCase()
    {
        SdkCleanup();
        QCOMPARE(m_sim.stop(), 0);
    }

    void login_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("error");

        QTest::newRow("admin, empty password") << kOk << "admin" << "" << true << 0;
        QTest::newRow("operator") << kOk << "op" << "secret" << true << 0;
        QTest::newRow("wrong password") << kOk << "op" << "Secret" << false << int(SDK_ERR_PASSWORD);
        QTest::newRow("unknown user") << kOk << "ghost" << "" << false << int(SDK_ERR_USER_NOT_EXIST);
        QTest::newRow("locked user") << kOk << "lk" << "x" << false << int(SDK_ERR_USER_LOCKED);
        QTest::newRow("blacklisted user") << kOk << "bl" << "x" << false << int(SDK_ERR_USER_BLACKLIST);
        QTest::newRow("busy device") << "127.0.9.2" << "admin" << "" << false << int(SDK_ERR_BUSY);
        QTest::newRow("already logged in") << "127.0.9.3" << "admin" << "" << false << int(SDK_ERR_USER_LOGINED);
        QTest::newRow("never answers") << "127.0.9.4" << "admin" << "" << false << int(SDK_ERR_TIMEOUT);
        QTest::newRow("nobody there") << "127.0.9.99" << "admin" << "" << false << int(SDK_ERR_LOGIN_NETWORK);
        // Three octets are not an address; the call refuses before connecting.
        QTest::newRow("not an address") << "127.0.9" << "admin" << "" << false << int(SDK_ERR_INVALID_PARAM);
    }

    void login()
    {
        QFETCH(QString, ip);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QFETCH(int, error);

        SDK_DEVICE_INFO info;
        // Preset so the comparison proves SdkLogin wrote err in every row, including a success
        // (0).
        int32_t err = 12345;
        QElapsedTimer t;
        t.start();
        int32_t h = SdkLogin(ip.toLatin1(), 34567, user.toLatin1(), password.toLatin1(), &info, 1, &err);
        QVERIFY2(t.elapsed() < kConnectWaitMs * 2 + 500, "login blocked past its waits");
        QCOMPARE(err, error);
        if (ok) {
            QVERIFY(h > 0);
            QVERIFY(SdkLogout(h));
        } else {
            QCOMPARE(h, 0);
            // On failure the per-thread last error equals the err out-parameter.
            QCOMPARE(SdkGetLastError(), error);
        }
    }

    void loginFillsDeviceInfo()
    {
        SDK_DEVICE_INFO info;
        // Filled with 0x5A first, so the zero checked in reserved4 proves the SDK rewrote the
        // whole struct.
        std::memset(&info, 0x5A, sizeof info);
        int32_t err = -1;
        int32_t h = SdkLogin(kOk, 34567, "admin", "", &info, 1, &err);
        QVERIFY(h > 0);
        QCOMPARE(QByteArray(info.softwareVersion), QByteArray("V4.03.R11.ABC"));
        QCOMPARE(info.buildYear, 2019);
        QCOMPARE(info.buildMonth, 6);
        QCOMPARE(info.buildDay, 12);
        QCOMPARE(QByteArray(info.loginCloudId), QByteArray("a1b2c3d4e5f60718"));
        QCOMPARE(info.deviceType, 4);
        QCOMPARE(QByteArray(info.hardware), QByteArray("HW-DVR-V3"));
        QCOMPARE(info.reserved4[0], uint8_t(0)); // the whole area is rewritten, not patched
        SdkLogout(h);
    }

    void logoutReachesDevice()
    {
        const int before = m_sim.state("ok")["logouts"].toInt();
        int32_t err = 0;
        int32_t a = SdkLogin(kOk, 34567, "admin", "", nullptr, 1, &err);
        int32_t b = SdkLogin(kOk, 34567, "op", "secret", nullptr, 1, &err);
        QVERIFY(a > 0 && b > 0 && a != b);
        QVERIFY(m_sim.waitForState("ok", [](const QJsonObject &s) {
            return s["logins"].toObject()["current"].toInt() == 2;
        }));
        QVERIFY(SdkLogout(a));
        // The second logout of the same handle fails and sets SDK_ERR_INVALID_HANDLE.
        QVERIFY(!SdkLogout(a));
        QCOMPARE(SdkGetLastError(), int(SDK_ERR_INVALID_HANDLE));
        QVERIFY(m_sim.waitForState("ok", [&](const QJsonObject &s) {
            return s["logins"].toObject()["current"].toInt() == 1 && s["logouts"].toInt() == before + 1;
        }));
        // A logged-out handle is dead for every other call too.
        char buf[144];
        uint32_t len = 0;
        QCOMPARE(SdkGetConfig(a, SDK_CFG_NET, -1, buf, sizeof buf, &len, 1000), int(SDK_ERR_INVALID_HANDLE));
        QVERIFY(SdkLogout(b));
        QVERIFY(m_sim.waitForState("ok", [](const QJsonObject &s) {
            return s["logins"].toObject()["current"].toInt() == 0;
        }));
    }

    void initCountIsBalanced()
    {
        // The init count is now 2, since initTestCase already called SdkInit once.
        QVERIFY(SdkInit(0, 0)); // count 2
        int32_t err = 0;
        int32_t h = SdkLogin(kOk, 34567, "admin", "", nullptr, 1, &err);
        QVERIFY(h > 0);
        SdkCleanup(); // count 1: still usable
        char buf[144];
        uint32_t len = 0;
        // With the count back at 1, the existing handle still works.
        QCOMPARE(SdkGetConfig(h, SDK_CFG_NET, -1, buf, sizeof buf, &len, 2000), 0);

        SdkCleanup(); // count 0: every login is dropped
        QVERIFY(m_sim.waitForState("ok", [](const QJsonObject &s) {
            return s["logins"].toObject()["current"].toInt() == 0;
        }));
        // At count 0 the SDK refuses new logins with SDK_ERR_NOT_INITIALIZED.
        QCOMPARE(SdkLogin(kOk, 34567, "admin", "", nullptr, 1, &err), 0);
        QCOMPARE(err, int(SDK_ERR_NOT_INITIALIZED));
        SdkCleanup(); // one too many: harmless
        QVERIFY(SdkInit(0, 0));
        // A handle from before the count reached 0 stays dead after a new SdkInit.
        QCOMPARE(SdkGetConfig(h, SDK_CFG_NET, -1, buf, sizeof buf, &len, 1000), int(SDK_ERR_INVALID_HANDLE));
        h = SdkLogin(kOk, 34567, "admin", "", nullptr, 1, &err);
        QVERIFY(h > 0);
        SdkLogout(h);
    }

    void lastErrorIsPerThread()
    {
        // Start at 1, a value neither thread expects, so the checks prove each thread stored its
        // own error.
        std::atomic<int> seenA{1}, seenB{1};
        // Forces the order: A fails, then B fails and reads its error, then A reads. B's failure
        // in between must not overwrite A's error.
        std::atomic<int> step{0};
        std::thread a([&] {
            int32_t err;
            SdkLogin(kOk, 34567, "op", "bad", nullptr, 1, &err);
            step = 1;
            while (step != 2)
                std::this_thread::yield();
            seenA = SdkGetLastError();
        });
        std::thread b([&] {
            while (step != 1)
                std::this_thread::yield();
            int32_t err;
            SdkLogin(kOk, 34567, "ghost", "", nullptr, 1, &err);
            seenB = SdkGetLastError();
            step = 2;
        });
        a.join();
        b.join();
        QCOMPARE(seenA.load(), int(SDK_ERR_PASSWORD));
        QCOMPARE(seenB.load(), int(SDK_ERR_USER_NOT_EXIST));
    }

    void manyThreadsAtOnce()
    {
        const int totalBefore = m_sim.state("ok")["logins"].toObject()["total"].toInt();
        // 12 threads × 4 rounds = 48 logins: the total must rise by exactly 48 and the current
        // count return to 0.
        constexpr int kThreads = 12, kRounds = 4;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&] {
                for (int r = 0; r < kRounds; ++r) {
                    int32_t err = 0;
                    int32_t h = SdkLogin(kOk, 34567, "admin", "", nullptr, 1, &err);
                    SDK_NET_SETTINGS net;
                    uint32_t len = 0;
                    // Every round must log in, read a full SDK_NET_SETTINGS and log out; any step
                    // that falls short counts as one failure.
                    if (h <= 0 || SdkGetConfig(h, SDK_CFG_NET, -1, &net, sizeof net, &len, 3000) != 0
                        || len != sizeof net || !SdkLogout(h))
                        ++failures;
                }
            });
        for (auto &t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
        QVERIFY(m_sim.waitForState("ok", [&](const QJsonObject &s) {
            auto l = s["logins"].toObject();
            return l["total"].toInt() == totalBefore + kThreads * kRounds && l["current"].toInt() == 0;
        }));
    }
};

QTEST_GUILESS_MAIN(TestSdkSession)
#include "tst_sdk_session.moc"
