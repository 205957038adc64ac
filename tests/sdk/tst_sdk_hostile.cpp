// A broken or hostile peer costs the caller an error code and at most the call's wait:
// garbage, lying lengths, stalls, trickling bytes and connections closed mid-frame.
#include "common/timebounds.h"
#include "sdk/frame.h"
#include "sdk/protocol.h"
#include "sdk/sdk.h"
#include "sdk/upgrade.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace brevik::sdk;

namespace {

// One wait used for the SDK's connect timeout, its upgrade idle wait and each call's own wait. The
// login rows then require fast cases to finish under 400 ms and slow ones to take at least 750 ms.
constexpr int kWaitMs = 800;

// Serves every accepted connection with a script, each on its own thread, until stopped.
class HostileServer {
public:
    using Script = std::function<void(int fd, const std::atomic<bool> &stop)>;

    // Binding and listening happen before the accept thread starts, so ok() is settled when the
    // constructor returns. Callers check ok() before they let the SDK connect.
    HostileServer(const char *ip, uint16_t port, Script script) : m_script(std::move(script))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        // Lets each test row bind the same address and port again while sockets from the previous
        // row may still linger in TIME_WAIT.
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, ip, &sa.sin_addr);
        m_ok = ::bind(m_listen, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 && ::listen(m_listen, 8) == 0;
        // Polls with a 50 ms timeout so that a stop request is noticed within about 50 ms, even
        // when no client ever connects.
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_listen, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0)
                    continue;
                // Each accepted connection runs the script on its own thread, and the descriptor
                // is closed as soon as the script returns. A script that returns early therefore
                // drops the connection, which the "closes" scripts rely on. m_connections is only
                // touched by this accept thread, so it needs no lock.
                m_connections.emplace_back([this, fd] {
                    m_script(fd, m_stop);
                    ::close(fd);
                });
            }
            // Connection threads are joined only after stop ends the accept loop. A script that
            // ignores stop keeps the destructor waiting until the script ends on its own.
            for (auto &c : m_connections)
                c.join();
        });
    }
    // The order matters: raise stop, then join the accept thread, which in turn joins every
    // connection thread. Only after that is the listening socket closed, so no poll runs on a
    // closed descriptor.
    ~HostileServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    bool ok() const { return m_ok; }

private:
    Script m_script;
    int m_listen = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

// MSG_NOSIGNAL turns a send to a peer that has already closed into an error return instead of
// SIGPIPE ending the test process. The result is ignored because the scripts only need best-effort
// delivery.
void sendBytes(int fd, const QByteArray &b)
{
    ::send(fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL);
}

// Builds a complete frame whose header length matches the body. header() below is for frames whose
// length is deliberately wrong.
QByteArray frame(uint16_t id, uint32_t seq, const QByteArray &body)
{
    std::string f = encodeFrame(id, 77, seq, std::string_view(body.constData(), size_t(body.size())));
    return QByteArray(f.data(), qsizetype(f.size()));
}

QByteArray header(uint16_t id, uint32_t seq, int32_t length)
{
    uint8_t h[kFrameHeaderSize];
    encodeHeader(FrameHeader{77, seq, id, 0}, h);
    // Copies the four bytes of length in host order over the length field that encodeHeader wrote
    // as 0. Any value, including a negative one, then goes out regardless of what body follows.
    std::memcpy(h + kOffsetBodyLength, &length, 4); // may be a lie
    return QByteArray(reinterpret_cast<const char *>(h), kFrameHeaderSize);
}

// Reads one request frame; false on close or after 5 s. The reader keeps what follows it.
bool readRequest(int fd, Frame &out, FrameReader &reader)
{
    // One recv can bring part of a frame or several frames. Whatever is not yet returned stays
    // buffered in reader for the next call.
    char buf[65536];
    // 500 rounds of a 10 ms poll give the 5 s limit. The reader is asked first, so a frame already
    // buffered by an earlier recv returns without polling.
    for (int i = 0; i < 500; ++i) {
        if (reader.next(out) == FrameReader::Status::Frame)
            return true;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the peer closed and a negative value is an error; both end the read.
        if (n <= 0)
            return false;
        reader.feed(buf, size_t(n));
    }
    return false;
}

// Sleeps in 10 ms steps so it returns within about 10 ms of stop. For example, ms = 150 gives at
// most 15 steps. The 10 s default keeps a connection open past any client wait.
void idle(const std::atomic<bool> &stop, int ms = 10000)
{
    for (int i = 0; i < ms / 10 && !stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

QByteArray loginOk()
{
    // A login answer with Ret 100 and a SessionID. sessionTurnsBad shows the SDK accepts it as a
    // successful login.
    return R"({"Ret":100,"SessionID":4242,"SoftWareVersion":"V1","BuildDate":"2020-01-01","HardWare":"HW"})";
}

// Scripts for the first exchange of a connection, i.e. the login.
HostileServer::Script loginScript(const QString &name)
{
    // Reads the login request, answers according to name, then idles. The connection therefore
    // stays open, and each outcome comes from the bytes sent rather than from a close. Names
    // matching no branch, such as "never answers", send nothing.
    return [name](int fd, const std::atomic<bool> &stop) {
        Frame req;
        FrameReader reader;
        if (!readRequest(fd, req, reader))
            return;
        const uint32_t seq = req.header.sequence;
        // The answer uses the reply id for the request's message id and echoes its sequence, so
        // only the content under test is wrong.
        const uint16_t id = replyId(req.header.messageId);
        if (name == "garbage") {
            // 300 identical bytes that the SDK must reject as a header; the row expects a fast
            // SDK_ERR_PROTOCOL.
            sendBytes(fd, QByteArray(300, '\x42'));
        } else if (name == "huge length") {
            // Announces a body of 0x7FFFFFFF bytes and sends none. The row expects a fast
            // SDK_ERR_PROTOCOL, so the length is judged from the header alone, not by waiting for
            // the body.
            sendBytes(fd, header(id, seq, 0x7FFFFFFF));
        } else if (name == "negative length") {
            sendBytes(fd, header(id, seq, -20));
        } else if (name == "length just past the cap") {
            // The first length over the cap: kMaxBodyLength + 1 must already be refused.
            sendBytes(fd, header(id, seq, kMaxBodyLength + 1));
        } else if (name == "lying length") {
            // Claims 1000 body bytes but sends only ten. The SDK keeps waiting for the rest, so
            // the row expects the full wait and SDK_ERR_TIMEOUT.
            sendBytes(fd, header(id, seq, 1000) + "{\"Ret\":100");
        } else if (name == "never answers") {
        } else if (name == "trickles") {
            QByteArray f = frame(id, seq, loginOk());
            // One byte every 150 ms: only five or six bytes arrive within the 800 ms wait. The
            // row's bound shows the wait is not restarted by each byte.
            for (int i = 0; i < f.size() && !stop; ++i) {
                sendBytes(fd, f.mid(i, 1));
                idle(stop, 150);
            }
        } else if (name == "closes mid-frame") {
            // Returning closes the descriptor right after 27 bytes of a roughly 100-byte frame, so
            // the close lands mid-frame.
            sendBytes(fd, frame(id, seq, loginOk()).left(27));
            return;
        } else if (name == "closes at once") {
            return;
        } else if (name == "answers other requests") {
            // Sequences seq + 1, seq + 2 and so on never match the request. That makes about 4 s
            // of well-formed replies the SDK must discard while its wait still runs out.
            for (int i = 0; i < 200 && !stop; ++i) {
                sendBytes(fd, frame(id, seq + 1 + uint32_t(i), loginOk()));
                idle(stop, 20);
            }
        } else if (name == "body not JSON") {
            sendBytes(fd, frame(id, seq, "<html>hello</html>"));
        } else if (name == "deeply nested JSON") {
            // 100000 opening brackets; the row expects SDK_ERR_PROTOCOL well within half the wait.
            sendBytes(fd, frame(id, seq, QByteArray(100000, '[')));
        } else if (name == "session id missing") {
            // Ret 100 without a SessionID still counts as a protocol error, not a login.
            sendBytes(fd, frame(id, seq, R"({"Ret":100})"));
        }
        idle(stop);
    };
}

} // namespace

class TestSdkHostile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(SdkInit(0, 0));
        // All these rows share the connect timeout set here, so each hostile script sees the same
        // kWaitMs bound.
        SdkSetConnectTimeout(kWaitMs, 1);
        setUpgradeIdleWaitMs(kWaitMs);
    }

    void cleanupTestCase() { SdkCleanup(); }

    void login_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("fast"); // answered at once rather than at the end of the wait
        QTest::newRow("garbage") << "garbage" << int(SDK_ERR_PROTOCOL) << true;
        QTest::newRow("huge length") << "huge length" << int(SDK_ERR_PROTOCOL) << true;
        QTest::newRow("negative length") << "negative length" << int(SDK_ERR_PROTOCOL) << true;
        QTest::newRow("length just past the cap") << "length just past the cap" << int(SDK_ERR_PROTOCOL) << true;
        QTest::newRow("lying length") << "lying length" << int(SDK_ERR_TIMEOUT) << false;
        QTest::newRow("never answers") << "never answers" << int(SDK_ERR_TIMEOUT) << false;
        QTest::newRow("trickles") << "trickles" << int(SDK_ERR_TIMEOUT) << false;
        // A close before a whole answer arrives is a network failure of the login, not a protocol
        // error, in both close rows.
        QTest::newRow("closes mid-frame") << "closes mid-frame" << int(SDK_ERR_LOGIN_NETWORK) << true;
        QTest::newRow("closes at once") << "closes at once" << int(SDK_ERR_LOGIN_NETWORK) << true;
        QTest::newRow("answers other requests") << "answers other requests" << int(SDK_ERR_TIMEOUT) << false;
        QTest::newRow("body not JSON") << "body not JSON" << int(SDK_ERR_PROTOCOL) << true;
        QTest::newRow("deeply nested JSON") << "deeply nested JSON" << int(SDK_ERR_PROTOCOL) << true;
        QTest::newRow("session id missing") << "session id missing" << int(SDK_ERR_PROTOCOL) << true;
    }

    void login()
    {
        QFETCH(QString, script);
        QFETCH(int, error);
        QFETCH(bool, fast);
        // Every row starts a fresh server on the same address and port; the SO_REUSEADDR set in
        // the constructor allows the rebind.
        HostileServer server("127.0.13.1", 34567, loginScript(script));
        QVERIFY(server.ok());
        SDK_DEVICE_INFO info;
        // Preset to a value no row expects, so the comparison proves SdkLogin wrote err.
        int32_t err = 12345;
        QElapsedTimer t;
        t.start();
        // A handle of 0 means the login failed; the reason is in err.
        QCOMPARE(SdkLogin("127.0.13.1", 34567, "admin", "", &info, 1, &err), 0);
        const qint64 elapsed = t.elapsed();
        QCOMPARE(err, error);
        // Both bounds are checked: a slow row that finishes early means a timeout fired too soon,
        // and a fast row that waits means an error was found too late.
        QVERIFY2(elapsed <= timebounds::endsBy(kWaitMs), qPrintable(QString::number(elapsed)));
        if (fast)
            QVERIFY2(elapsed < kWaitMs / 2, qPrintable(QString::number(elapsed)));
        else
            QVERIFY2(elapsed >= kWaitMs - 50, qPrintable(QString::number(elapsed)));
    }

    // After a good login the device turns bad: each call fails within its wait, and a stream
    // that can no longer be trusted is not read again.
    void sessionTurnsBad_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        // After garbage the stream is left unread, so the second call fails at once as a network
        // error instead of parsing leftover bytes.
        QTest::newRow("garbage") << "garbage" << int(SDK_ERR_PROTOCOL) << int(SDK_ERR_NETWORK);
        // "stall" matches no branch in the script, so each request is read and never answered;
        // both calls time out.
        QTest::newRow("stall") << "stall" << int(SDK_ERR_TIMEOUT) << int(SDK_ERR_TIMEOUT);
        // The 3 MiB reply is consumed whole. The second call then gets its own oversized reply
        // rather than leftovers, and fails the same way.
        QTest::newRow("oversized record") << "oversized" << int(SDK_ERR_BUFFER_TOO_SMALL) << int(SDK_ERR_BUFFER_TOO_SMALL);
        // The script returns on the first request after login, closing the connection; both calls
        // see a network error.
        QTest::newRow("closes") << "close" << int(SDK_ERR_NETWORK) << int(SDK_ERR_NETWORK);
    }

    void sessionTurnsBad()
    {
        QFETCH(QString, script);
        QFETCH(int, first);
        QFETCH(int, second);
        HostileServer server("127.0.13.2", 34567, [script](int fd, const std::atomic<bool> &stop) {
            Frame req;
            FrameReader reader;
            if (!readRequest(fd, req, reader))
                return;
            sendBytes(fd, frame(replyId(req.header.messageId), req.header.sequence, loginOk()));
            // Serves every request after the login until stop, or until no request arrives within
            // readRequest's 5 s.
            while (!stop && readRequest(fd, req, reader)) {
                const uint16_t id = replyId(req.header.messageId);
                if (script == "garbage")
                    sendBytes(fd, "\x01\x02\x03" + QByteArray(100, 'z'));
                else if (script == "oversized")
                    sendBytes(fd, frame(id, req.header.sequence, QByteArray("{\"Ret\":100}") + '\0' + QByteArray(3 << 20, 'A')));
                else if (script == "close")
                    return;
            }
            // Keeps the connection open after the loop, so only the "close" script ends it.
            idle(stop);
        });
        QVERIFY(server.ok());
        int32_t err = 0;
        const int32_t h = SdkLogin("127.0.13.2", 34567, "admin", "", nullptr, 1, &err);
        QVERIFY(h > 0);
        SDK_NET_SETTINGS net;
        uint32_t len = 0;
        // Two calls on one handle: the first hits the fault, and the second shows what state the
        // session was left in.
        for (int expected : {first, second}) {
            QElapsedTimer t;
            t.start();
            QCOMPARE(SdkGetConfig(h, SDK_CFG_NET, -1, &net, sizeof net, &len, kWaitMs), expected);
            QVERIFY(t.elapsed() <= timebounds::endsBy(kWaitMs));
        }
        // Logout still succeeds on a session whose stream went bad.
        QVERIFY(SdkLogout(h));
    }

    // The device accepts the upload and then misbehaves: the callback still gets one end report.
    void uploadPeerTurnsBad_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("final");
        QTest::newRow("silent after the file") << "silent" << int(SDK_ERR_TIMEOUT);
        QTest::newRow("garbage instead of progress") << "garbage" << int(SDK_ERR_PROTOCOL);
        QTest::newRow("closes during the burn") << "close" << int(SDK_ERR_NETWORK);
        // Only the final value is checked here; the percentage filter is checked at the end of the
        // test.
        QTest::newRow("odd progress values, then failure") << "odd" << -2;
    }

    void uploadPeerTurnsBad()
    {
        QFETCH(QString, script);
        QFETCH(int, final);
        QTemporaryFile file;
        QVERIFY(file.open());
        // 700000 bytes, the same count the script waits for before it misbehaves.
        file.write(QByteArray(700000, 'u'));
        file.flush();
        HostileServer server("127.0.13.3", 34567, [script](int fd, const std::atomic<bool> &stop) {
            Frame req;
            FrameReader reader;
            if (!readRequest(fd, req, reader))
                return;
            // A connection whose first request is a login only gets the login answer and idles.
            // The upload must arrive on another connection, which the SDK opens itself.
            if (req.header.messageId == kMsgLogin) {
                sendBytes(fd, frame(replyId(kMsgLogin), req.header.sequence, loginOk()));
                idle(stop);
                return;
            }
            // Accepts the upgrade request, then reads file frames until their bodies add up to
            // 700000 bytes or a read fails.
            sendBytes(fd, frame(replyId(req.header.messageId), req.header.sequence, R"({"Ret":100})"));
            int64_t got = 0;
            while (got < 700000 && readRequest(fd, req, reader))
                got += int64_t(req.body.size());
            if (script == "garbage")
                sendBytes(fd, QByteArray(64, '\x13'));
            else if (script == "close")
                return;
            else if (script == "odd") {
                // Unsolicited progress frames with sequence 0. Of 30, 300, -1 and 101 only 30 lies
                // in 0..100.
                for (int v : {30, 300, -1, 101})
                    sendBytes(fd, frame(kMsgUpgradeProgress, 0, QByteArray::fromStdString(progressBody(v))));
                // A progress frame naming something else, then progressBody(514). The row expects
                // the single end report to carry -2.
                sendBytes(fd, frame(kMsgUpgradeProgress, 0, "{\"Name\":\"Other\",\"Ret\":515}"));
                sendBytes(fd, frame(kMsgUpgradeProgress, 0, QByteArray::fromStdString(progressBody(514))));
            }
            idle(stop);
        });
        QVERIFY(server.ok());
        int32_t err = 0;
        const int32_t h = SdkLogin("127.0.13.3", 34567, "admin", "", nullptr, 1, &err);
        QVERIFY(h > 0);
        // Reports are appended and read under m, because the callback may run on a thread other
        // than the test's.
        struct Seen {
            std::mutex m;
            QList<QPair<int, int>> reports;
        } seen;
        // Each report keeps (total, value). A negative value is the end report, and total == -1
        // marks a percentage report, as the counts below use them.
        auto cb = [](int32_t, int32_t, int32_t total, int32_t value, void *user) {
            auto *s = static_cast<Seen *>(user);
            std::lock_guard g(s->m);
            s->reports.append({total, value});
        };
        const int32_t up = SdkStartUpgrade(h, QFile::encodeName(file.fileName()), 0, cb, &seen);
        QVERIFY(up > 0);
        // Waits until the last report is an end report, allowing kWaitMs for the SDK's idle wait
        // plus slack.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            std::lock_guard g(seen.m);
            return !seen.reports.isEmpty() && seen.reports.last().second < 0;
        }(), kWaitMs + 3000);
        QVERIFY(waitForUpgradeWorkers(kWaitMs + 3000)); // nothing may follow the end report
        QVERIFY(SdkReleaseUpgrade(up)); // never while holding a lock the callback takes
        SdkLogout(h);
        std::lock_guard g(seen.m);
        QCOMPARE(seen.reports.last().second, final);
        int ends = 0, percents = 0;
        for (auto &r : seen.reports) {
            // Counts end reports and percentage reports over the whole list; every row must have
            // exactly one end report.
            ends += r.second < 0;
            percents += r.first == -1;
        }
        QCOMPARE(ends, 1);
        if (script == "odd")
            QCOMPARE(percents, 1); // only the 30: nothing outside 0..100 passes as a percentage
    }

    // Noise on the discovery port is ignored; the one good answer is kept.
    void searchIgnoresNoise()
    {
        // The test plays the device itself on the discovery port. SO_REUSEADDR lets it share the
        // port.
        int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(kDiscoveryPort);
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        QVERIFY(::bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0);
        std::atomic<bool> stop{false};
        // Answers each search request with the whole noise list below, sent to the address the
        // request came from.
        std::thread responder([&] {
            char buf[2048];
            while (!stop) {
                pollfd p{sock, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
                Frame req;
                FrameReader r;
                r.feed(buf, size_t(n));
                if (n <= 0 || r.next(req) != FrameReader::Status::Frame || req.header.messageId != kMsgSearch)
                    continue;
                const uint16_t id = replyId(kMsgSearch);
                const uint32_t seq = req.header.sequence;
                const QByteArray good = R"({"Ret":100,"HostName":"good","HostIP":"127.0.13.77","MAC":"02:00:00:00:0d:4d","TCPPort":34567})";
                // Junk bytes, a header announcing 5000 bytes before a two-byte body, non-JSON, an
                // empty HostIP, an empty MAC, a foreign sequence, trailing bytes, and a duplicate.
                // Exactly one "good" record may come out.
                const QList<QByteArray> noise{
                    QByteArray(500, '\x07'),
                    header(id, seq, 5000) + "{}",
                    frame(id, seq, "not json"),
                    frame(id, seq, R"({"Ret":100,"HostName":"noip","HostIP":"","MAC":"02:00:00:00:0d:01"})"),
                    frame(id, seq, R"({"Ret":100,"HostName":"badmac","HostIP":"127.0.13.78","MAC":""})"),
                    frame(id, seq + 1, good), // answers someone else's search
                    frame(id, seq, good) + "trailing",
                    frame(id, seq, good),
                    frame(id, seq, good), // the same device twice
                };
                for (const auto &d : noise)
                    ::sendto(sock, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr *>(&from), len);
            }
        });
        QByteArray buf(SDK_SEARCH_BUFFER_SIZE, '\0');
        int32_t len = 0;
        // The search runs its full 600 ms while the responder keeps answering; stop is raised only
        // after it returns.
        const bool ok = SdkSearchDevices(buf.data(), buf.size(), &len, 600);
        stop = true;
        responder.join();
        ::close(sock);
        QVERIFY(ok);
        int found = 0;
        // len bytes of records packed back to back, each sizeof(SDK_SEARCH_RECORD) long.
        for (int off = 0; off < len; off += int(sizeof(SDK_SEARCH_RECORD))) {
            auto *rec = reinterpret_cast<const SDK_SEARCH_RECORD *>(buf.constData() + off);
            // Only 127.*.13.* records count, so answers from other responders on the port do not
            // affect the total.
            if (rec->hostIp[0] == 127 && rec->hostIp[2] == 13) {
                ++found;
                QCOMPARE(QByteArray(rec->hostName), QByteArray("good"));
            }
        }
        QCOMPARE(found, 1);
    }
};

QTEST_GUILESS_MAIN(TestSdkHostile)
#include "tst_sdk_hostile.moc"
