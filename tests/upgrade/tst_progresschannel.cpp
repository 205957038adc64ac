// The progress thread of one row against a local progress port: its own failures
// ("connect Failed:", "recv Error:") never replace the row's end once the upgrade callback
// has reported it.
#include "device/devicestore.h"
#include "sdk/frame.h"
#include "sdk/netio.h"
#include "upgrade/progresschannel.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTest>

#include <poll.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Addresses of this test: nothing listens on the first, the second is this test's device.
const char *const kNoListener = "127.0.160.1";
const char *const kDevice = "127.0.160.2";
const char *const kEndingDevice = "127.0.160.3";
const char *const kFailedDevice = "127.0.160.4";

class EventSink
{
public:
    void operator()(const RowEvent &e)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(e);
    }
    std::vector<RowEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<RowEvent> m_events;
};

int socketCount()
{
    int n = 0;
    for (const QString &fd : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t len = ::readlink(QFile::encodeName("/proc/self/fd/" + fd).constData(), target, sizeof target - 1);
        n += len > 0 && std::strncmp(target, "socket:", 7) == 0;
    }
    return n;
}

// The progress thread parked in its wait on the port and its wake descriptor (a poll of
// two descriptors), as opposed to a connect (one) or the wait for the device phase (futex).
bool parkedInPump(pid_t tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 2 && fields[0] == QByteArray::number(SYS_poll) && fields[2] == "0x2";
}

brevik::sdk::Fd listenOn(const char *ip)
{
    brevik::sdk::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(brevik::sdk::kProgressPort);
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd.get(), 4) != 0)
        fd.reset();
    return fd;
}

} // namespace

class TestProgressChannel : public QObject
{
    Q_OBJECT
private:
    struct Run {
        DeviceStore store;
        RowChannel channel{0};
        EventSink sink;
        std::atomic<pid_t> tid{0};
        std::thread thread;

        std::atomic<int> deviceEnds{0};
        std::atomic<bool> deviceSucceeded{false};

        explicit Run(const char *ip)
        {
            DEV_INFO dev = makeEmptyDevInfo();
            std::strncpy(dev.ip, ip, sizeof dev.ip - 1);
            dev.port = 34567;
            store.appendRow(dev, RowTexts{});
        }
        void start()
        {
            thread = std::thread([this] {
                tid = pid_t(::syscall(SYS_gettid));
                const ProgressChannelContext ctx{&store, [this](const RowEvent &e) { sink(e); }, [this](bool success) {
                                                     deviceSucceeded = success;
                                                     ++deviceEnds;
                                                 }};
                runProgressChannel(ctx, channel);
            });
        }
        ~Run()
        {
            channel.finish();
            if (thread.joinable())
                thread.join();
        }
        // What the upgrade callback does at the device's success.
        void callbackEnds() { channel.write(RowEvent::end(0, RowEvent::Outcome::Success), [this](const RowEvent &e) { sink(e); }); }
    };

    static bool endsWithSuccess(const std::vector<RowEvent> &events)
    {
        return !events.empty() && events.back().isEnd() && events.back().succeeded();
    }

private slots:
    // The callback ended the row while the thread was still connecting; nothing listens.
    void connectFailureAfterTheEnd()
    {
        Run run(kNoListener);
        run.channel.event.set();  // the device started burning
        run.callbackEnds();
        run.start();
        QTRY_VERIFY(run.tid != 0);
        QTRY_VERIFY(parkedInPump(run.tid));
        const std::vector<RowEvent> events = run.sink.events();
        QVERIFY(endsWithSuccess(events));
        QCOMPARE(events.size(), size_t(1));
    }

    // The device resets the progress connection just after the callback ended the row.
    void receiveFailureAfterTheEnd()
    {
        brevik::sdk::Fd listener = listenOn(kDevice);
        QVERIFY(listener.valid());
        Run run(kDevice);
        run.channel.event.set();
        run.start();
        brevik::sdk::Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        QVERIFY(peer.valid());
        const std::string frame = brevik::sdk::encodeFrame(brevik::sdk::kMsgUpgradeProgress, 0, 0,
                                                           brevik::sdk::progressBody(60));
        QCOMPARE(::send(peer.get(), frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
        QTRY_COMPARE(run.sink.events().size(), size_t(1));
        QCOMPARE(run.sink.events().front().percent(), 60);
        run.callbackEnds();

        const int before = socketCount();
        const linger reset{1, 0};
        QCOMPARE(::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        peer.reset();
        // Our end of the connection is gone, then the thread's, once it has read the reset.
        QTRY_VERIFY(socketCount() <= before - 2);
        const std::vector<RowEvent> events = run.sink.events();
        QVERIFY(endsWithSuccess(events));
        QCOMPARE(events.size(), size_t(2));
    }

    // The device's own 515 or 514 on the port ends the row before the library's callback
    // does: the end is shown, the device counted as ended, the thread stops, and a late
    // progress of the callback no longer changes the row.
    void deviceFrameEndsTheRow_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("success");
        QTest::newRow("515") << brevik::sdk::kProgressSuccess << true;
        QTest::newRow("514") << brevik::sdk::kProgressFailure << false;
    }
    void deviceFrameEndsTheRow()
    {
        QFETCH(int, result);
        QFETCH(bool, success);
        brevik::sdk::Fd listener = listenOn(kEndingDevice);
        QVERIFY(listener.valid());
        Run run(kEndingDevice);
        run.store.updateRecord(0, [](DEV_INFO &d) { d.loginId = 0; });
        run.channel.event.set();
        run.start();
        brevik::sdk::Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        QVERIFY(peer.valid());
        using namespace brevik::sdk;
        const std::string frames = encodeFrame(kMsgUpgradeProgress, 0, 0, progressBody(80))
                                   + encodeFrame(kMsgUpgradeProgress, 0, 0, progressBody(result));
        QCOMPARE(::send(peer.get(), frames.data(), frames.size(), MSG_NOSIGNAL), ssize_t(frames.size()));
        run.thread.join();  // the thread ends on the device's word alone

        QCOMPARE(run.deviceEnds.load(), 1);
        QCOMPARE(run.deviceSucceeded.load(), success);
        run.channel.write(RowEvent::phase(0, RowEvent::Kind::Sending, 100), [&](const RowEvent &e) { run.sink(e); });
        const std::vector<RowEvent> events = run.sink.events();
        QCOMPARE(events.size(), size_t(2));
        QCOMPARE(events[0].percent(), 80);
        QVERIFY(events[1].isEnd());
        QCOMPARE(events[1].outcome, success ? RowEvent::Outcome::Success : RowEvent::Outcome::Failure);
    }

    // Result -2: the callback leaves its handle to the thread, which releases it after a
    // pause and never connects to the device.
    void failureReleasesThePendingHandleWithoutConnecting()
    {
        brevik::sdk::Fd listener = listenOn(kFailedDevice);
        QVERIFY(listener.valid());
        Run run(kFailedDevice);
        run.channel.pendingHandle = 7777;  // no upgrade of the library has it: releasing is harmless
        run.channel.finish();
        run.channel.event.set();
        QElapsedTimer clock;
        clock.start();
        run.start();
        run.thread.join();
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(run.channel.pendingHandle.load(), 0);
        pollfd p{listener.get(), POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 0), 0);  // nobody knocked at the progress port
        QVERIFY(run.sink.events().empty());
    }
};

QTEST_GUILESS_MAIN(TestProgressChannel)
#include "tst_progresschannel.moc"
