#include "sdk/upgrade.h"

#include "sdk/netio.h"
#include "sdk/protocol.h"
#include "sdk/runtime.h"
#include "sdk/session.h"
#include "sdk/socketloops.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace brevik::sdk {

namespace {
std::atomic<int> g_idleWaitMs{30000};
std::atomic<int> g_startWaitMs{5000};
// One data frame per MiB: a quarter of the codec's body bound, few enough headers, wake-ups
// and progress reports per GB, still a report per MiB.
constexpr int64_t kChunkSize = 1024 * 1024;
static_assert(kChunkSize <= kMaxBodyLength);
// The upload socket's send buffer, so the sender sleeps through several MiB of the device's
// reading instead of waking for every few segments. Set only where the system's ceiling
// allows the whole of it: a fixed buffer also ends the kernel's own growth of it.
constexpr int kSendBufferBytes = 4 * 1024 * 1024;

bool largeSendBufferAllowed()
{
    static const bool allowed = [] {
        Fd f(::open("/proc/sys/net/core/wmem_max", O_RDONLY | O_CLOEXEC));
        char text[32] = {};
        return f.valid() && ::read(f.get(), text, sizeof text - 1) > 0 && std::atol(text) >= kSendBufferBytes;
    }();
    return allowed;
}
// After a broken upload, how long to look for a result the device sent before closing.
constexpr int kLastWordsWaitMs = 300;
} // namespace

namespace {
// Uploads are served by a few loops, not a thread each: starting a thread cost an upload's
// start more than its connection and request together. A loop per core keeps the cores busy.
SocketLoops &uploadLoops()
{
    // Never destroyed: a loop may still wait on it while the program exits.
    static SocketLoops *loops =
        new SocketLoops("sdk-upgrade", int(std::clamp(std::thread::hardware_concurrency(), 2u, 4u)));
    return *loops;
}
} // namespace

void setUpgradeIdleWaitMs(int ms) { g_idleWaitMs = ms > 0 ? ms : 30000; }
void setUpgradeStartWaitMs(int ms) { g_startWaitMs = ms > 0 ? ms : 5000; }
bool waitForUpgradeWorkers(int ms) { return UpgradeRegistry::instance().waitUntilNoWorker(ms); }

// One upload, moved along by its loop: the file in data frames of a MiB each, then the
// device's progress until it names the outcome. After a broken send, the device's last
// words are looked for a short while.
class UpgradeJob final : public LoopTask {
public:
    UpgradeJob(int32_t loginId, SdkUpgradeCallback callback, void *user, Fd file, int64_t size,
               FrameConnection conn)
        : m_loginId(loginId), m_callback(callback), m_user(user), m_file(std::move(file)),
          m_size(size), m_conn(std::move(conn)) {}

    void setHandle(int32_t h) { m_handle = h; }
    // No report starts after this returns; the loop lets the upload go soon after.
    void cancel();
    // Blocks until a report running on another thread has returned.
    void waitForCallback() { std::lock_guard g(m_callbackMutex); }
    bool isCurrentCallback() const;

    int fd() const override { return m_conn.fd(); }
    uint32_t step() override;
    Clock::time_point deadline() const override { return m_deadline; }
    void stopped() override;

private:
    enum class Phase { Sending, LastWords, Device };

    void report(int32_t total, int32_t value);
    void finish(int32_t result);
    void startChunk();
    uint32_t stepSending();
    // A send that failed with r; the device may have said why before it hung up.
    uint32_t sendFailed(IoResult r);
    uint32_t stepLastWords();
    uint32_t stepDevice();
    // Waits for `events`, or ends the upload as timed out once the deadline has passed.
    uint32_t waitOr(uint32_t events);

    int32_t m_handle = 0;
    const int32_t m_loginId;
    const SdkUpgradeCallback m_callback;
    void *const m_user;
    Fd m_file;
    const int64_t m_size;
    FrameConnection m_conn;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_callbackMutex;
    bool m_finished = false;
    std::mutex m_connMutex;
    // Only the loop's thread uses these.
    Phase m_phase = Phase::Sending;
    bool m_begun = false;
    Clock::time_point m_deadline = Clock::time_point::max();
    int64_t m_sent = 0;       // bytes of whole chunks sent
    int64_t m_chunk = 0;      // the chunk being sent
    off_t m_pos = 0;          // the file's next byte to send
    int64_t m_chunkLeft = 0;  // of the chunk's file bytes
    uint8_t m_header[kFrameHeaderSize] = {};
    std::size_t m_headerSent = kFrameHeaderSize;
};

namespace {
thread_local const UpgradeJob *t_callbackJob = nullptr;
}

bool UpgradeJob::isCurrentCallback() const { return t_callbackJob == this; }

void UpgradeJob::report(int32_t total, int32_t value)
{
    std::lock_guard g(m_callbackMutex);
    if (m_cancelled || m_finished)
        return;
    t_callbackJob = this;
    m_callback(m_loginId, m_handle, total, value, m_user);
    t_callbackJob = nullptr;
}

void UpgradeJob::finish(int32_t result)
{
    std::lock_guard g(m_callbackMutex);
    if (m_cancelled || m_finished)
        return;
    m_finished = true;
    t_callbackJob = this;
    m_callback(m_loginId, m_handle, 0, result, m_user);
    t_callbackJob = nullptr;
}

void UpgradeJob::cancel()
{
    m_cancelled = true;
    // Wakes the loop for this socket.
    std::lock_guard g(m_connMutex);
    if (m_conn.valid())
        ::shutdown(m_conn.fd(), SHUT_RDWR);
}

void UpgradeJob::stopped()
{
    {
        std::lock_guard g(m_connMutex);
        m_conn.close();
    }
    m_file.reset();
    UpgradeRegistry::instance().workerFinished();
}

uint32_t UpgradeJob::step()
{
    if (m_cancelled)
        return 0;
    switch (m_phase) {
    case Phase::Sending:
        return stepSending();
    case Phase::LastWords:
        return stepLastWords();
    case Phase::Device:
        return stepDevice();
    }
    return 0;
}

uint32_t UpgradeJob::waitOr(uint32_t events)
{
    if (Clock::now() < m_deadline)
        return events;
    finish(sdkCodeOf(m_phase == Phase::LastWords ? IoResult::Closed : IoResult::Timeout));
    return 0;
}

void UpgradeJob::startChunk()
{
    m_chunk = std::min(kChunkSize, m_size - m_sent);
    m_chunkLeft = m_chunk;
    encodeHeader(FrameHeader{0, 0, kMsgUpgradeData, int32_t(m_chunk)}, m_header);
    m_headerSent = 0;
    m_deadline = Clock::now() + std::chrono::milliseconds(g_idleWaitMs.load());
}

uint32_t UpgradeJob::stepSending()
{
    const int sock = m_conn.fd();
    if (!m_begun) {
        m_begun = true;
        if (largeSendBufferAllowed()) {
            const int bytes = kSendBufferBytes;
            ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        }
        startChunk();
    }
    for (;;) {
        if (m_headerSent < kFrameHeaderSize) {
            const ssize_t n = ::send(sock, m_header + m_headerSent, kFrameHeaderSize - m_headerSent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
            if (n > 0) {
                m_headerSent += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return waitOr(EPOLLOUT);
            return sendFailed(errno == EPIPE || errno == ECONNRESET ? IoResult::Closed : IoResult::Error);
        }
        if (m_chunkLeft > 0) {
            const ssize_t n = ::sendfile(sock, m_file.get(), &m_pos, std::size_t(m_chunkLeft));
            if (n > 0) {
                m_chunkLeft -= n;
                m_deadline = Clock::now() + std::chrono::milliseconds(g_idleWaitMs.load());
                continue;
            }
            if (n == 0) { // the file shrank under us
                finish(SDK_ERR_FILE);
                return 0;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return waitOr(EPOLLOUT);
            if (errno != EPIPE && errno != ECONNRESET && errno != ENOTCONN) {
                finish(SDK_ERR_FILE); // a read error of the file, not of the socket
                return 0;
            }
            return sendFailed(IoResult::Closed);
        }
        m_sent += m_chunk;
        report(int32_t(m_size), int32_t(m_sent));
        if (m_cancelled)
            return 0;
        if (m_sent == m_size) {
            m_phase = Phase::Device;
            m_deadline = Clock::now() + std::chrono::milliseconds(g_idleWaitMs.load());
            return stepDevice();
        }
        startChunk();
    }
}

uint32_t UpgradeJob::sendFailed(IoResult r)
{
    if (r != IoResult::Closed) {
        finish(sdkCodeOf(r));
        return 0;
    }
    m_phase = Phase::LastWords;
    m_deadline = Clock::now() + std::chrono::milliseconds(kLastWordsWaitMs);
    return stepLastWords();
}

uint32_t UpgradeJob::stepLastWords()
{
    for (;;) {
        Frame f;
        const IoResult r = m_conn.readReady(f);
        if (r == IoResult::Timeout)
            return waitOr(EPOLLIN);
        if (r != IoResult::Ok)
            break;
        m_deadline = Clock::now() + std::chrono::milliseconds(kLastWordsWaitMs);
        auto v = f.header.messageId == kMsgUpgradeProgress ? parseProgressBody(f.body) : std::nullopt;
        if (v && *v == kProgressFailure)
            finish(-2);
        else if (v && *v < -2)
            finish(*v);
    }
    finish(sdkCodeOf(IoResult::Closed));
    return 0;
}

// Device-side phase: percentages until the device names the outcome.
uint32_t UpgradeJob::stepDevice()
{
    for (;;) {
        Frame f;
        const IoResult r = m_conn.readReady(f);
        if (m_cancelled)
            return 0;
        if (r == IoResult::Timeout)
            return waitOr(EPOLLIN);
        if (r != IoResult::Ok) {
            finish(sdkCodeOf(r));
            return 0;
        }
        m_deadline = Clock::now() + std::chrono::milliseconds(g_idleWaitMs.load());
        if (f.header.messageId != kMsgUpgradeProgress)
            continue;
        auto v = parseProgressBody(f.body);
        if (!v)
            continue;
        if (*v >= 0 && *v <= 100) {
            report(-1, *v);
            if (m_cancelled)
                return 0;
        } else if (*v == kProgressSuccess || *v == kProgressFailure || *v < -2) {
            finish(*v == kProgressSuccess ? -1 : *v == kProgressFailure ? -2 : *v);
            return 0;
        }
    }
}

UpgradeRegistry &UpgradeRegistry::instance()
{
    static UpgradeRegistry r;
    return r;
}

int32_t UpgradeRegistry::add(std::shared_ptr<UpgradeJob> job)
{
    return m_jobs.add(std::move(job), [](UpgradeJob &j, int32_t h) { j.setHandle(h); });
}

std::shared_ptr<UpgradeJob> UpgradeRegistry::take(int32_t handle)
{
    return m_jobs.take(handle);
}

void UpgradeRegistry::cancelAllAndWait()
{
    for (auto &[h, job] : m_jobs.takeAll())
        job->cancel();
    // Called from a report, the uploads of the caller's own loop stop once it has returned.
    const int self = uploadLoops().tasksOfThisThread();
    {
        std::unique_lock l(m_mutex);
        m_idle.wait(l, [&] { return m_workers <= self; });
    }
    // No thread of the library's outlives its last user.
    uploadLoops().release();
}

void UpgradeRegistry::workerStarted()
{
    std::lock_guard g(m_mutex);
    ++m_workers;
}

bool UpgradeRegistry::waitUntilNoWorker(int ms)
{
    std::unique_lock l(m_mutex);
    return m_idle.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_workers == 0; });
}

void UpgradeRegistry::workerFinished()
{
    std::lock_guard g(m_mutex);
    --m_workers;
    m_idle.notify_all();
}

} // namespace brevik::sdk

using namespace brevik::sdk;

int32_t SdkStartUpgrade(int32_t lLoginID, const char *filePath, int32_t type,
                        SdkUpgradeCallback callback, void *pUser)
{
    if (!initialized())
        return fail(SDK_ERR_NOT_INITIALIZED), 0;
    auto session = SessionRegistry::instance().find(lLoginID);
    if (!session)
        return fail(SDK_ERR_INVALID_HANDLE), 0;
    if (!filePath || !callback)
        return fail(SDK_ERR_INVALID_PARAM), 0;

    Fd file(::open(filePath, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0
        || st.st_size > INT32_MAX)
        return fail(SDK_ERR_FILE), 0;

    Fd sock;
    IoResult c = connectTcp(session->ip(), session->port(), connectWaitMs(), connectTries(), sock);
    if (c != IoResult::Ok)
        return fail(sdkCodeOf(c)), 0;
    FrameConnection conn(std::move(sock));

    const char *slash = std::strrchr(filePath, '/');
    Json::Value req(Json::objectValue);
    req["SessionID"] = Json::UInt(session->sessionId());
    req["FileSize"] = Json::Int64(st.st_size);
    req["FileName"] = slash ? slash + 1 : filePath;
    req["Type"] = type;
    Reply reply;
    int32_t r = exchange(conn, session->sessionId(), 1, kMsgUpgradeStart, makeBody(req),
                         Deadline::in(g_startWaitMs), reply);
    if (r == SDK_OK)
        r = deviceResult(reply.json);
    if (r != SDK_OK)
        return fail(r), 0;

    auto job = std::make_shared<UpgradeJob>(lLoginID, callback, pUser, std::move(file),
                                            int64_t(st.st_size), std::move(conn));
    UpgradeRegistry &registry = UpgradeRegistry::instance();
    int32_t handle = registry.add(job);
    registry.workerStarted();
    if (!uploadLoops().add(job, EPOLLOUT)) {
        registry.workerFinished();
        registry.take(handle);
        return fail(SDK_ERR_UPGRADE_NO_MEMORY), 0;
    }
    return handle;
}

bool SdkReleaseUpgrade(int32_t lUpgradeHandle)
{
    auto job = UpgradeRegistry::instance().take(lUpgradeHandle);
    if (!job)
        return fail(SDK_ERR_INVALID_HANDLE), false;
    job->cancel();
    // Called from its own report the callback is running right here; otherwise wait for it,
    // so the caller may free what the callback uses once this returns.
    if (!job->isCurrentCallback())
        job->waitForCallback();
    return true;
}
