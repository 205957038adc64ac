#include "sdk/upgrade.h"

#include "sdk/netio.h"
#include "sdk/protocol.h"
#include "sdk/runtime.h"
#include "sdk/session.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Upload workers stay a while after their upload and take the next one, so a batch pays a
// thread's start and end (its stack mapped, then unmapped on every core) once per worker
// rather than once per upload. Each upload still has a thread of its own while it runs.
class UploadWorkers {
public:
    static UploadWorkers &instance()
    {
        // Never destroyed: a worker may still wait on it while the program exits.
        static UploadWorkers *workers = new UploadWorkers;
        return *workers;
    }
    // Runs task on an idle worker or a new one; false when no thread could be started.
    bool run(std::function<void()> task)
    {
        std::vector<std::thread> ended;
        std::unique_lock l(m_mutex);
        m_released = false;
        ended.swap(m_ended);
        if (m_idle > int(m_tasks.size())) {
            m_tasks.push_back(std::move(task));
            m_wake.notify_one();
        } else {
            try {
                // Under the lock, so the worker is listed before it can end.
                std::thread t([this, task = std::move(task)]() mutable { work(std::move(task)); });
                const std::thread::id id = t.get_id();
                m_threads.emplace(id, std::move(t));
            } catch (const std::system_error &) {
                l.unlock();
                joinAll(ended);
                return false;
            }
        }
        l.unlock();
        joinAll(ended);
        return true;
    }

    // Ends every worker once its upload is over and joins it; for the last user's clean-up,
    // after every upload was stopped. A worker calling this (from its upload's report) is
    // left to end by itself. Gives up when a new upload starts meanwhile.
    void release()
    {
        std::unique_lock l(m_mutex);
        m_released = true;
        m_wake.notify_all();
        const std::size_t self = m_threads.count(std::this_thread::get_id());
        m_gone.wait(l, [&] { return m_threads.size() <= self || !m_released; });
        std::vector<std::thread> ended;
        ended.swap(m_ended);
        l.unlock();
        joinAll(ended);
    }

private:
    static constexpr std::chrono::seconds kIdleKeep{10};

    void work(std::function<void()> task)
    {
        pthread_setname_np(pthread_self(), "sdk-upgrade");  // in the log
        for (;;) {
            task();
            task = nullptr;  // the upload's last reference goes before the wait
            std::unique_lock l(m_mutex);
            ++m_idle;
            m_wake.wait_for(l, kIdleKeep, [&] { return !m_tasks.empty() || m_released; });
            --m_idle;
            if (m_tasks.empty()) {
                // Released, it is joined by the clean-up; kept idle too long, it goes alone.
                auto self = m_threads.find(std::this_thread::get_id());
                if (m_released)
                    m_ended.push_back(std::move(self->second));
                else
                    self->second.detach();
                m_threads.erase(self);
                m_gone.notify_all();
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
    }

    static void joinAll(std::vector<std::thread> &threads)
    {
        for (std::thread &t : threads)
            t.join();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_gone;
    std::deque<std::function<void()>> m_tasks;  // handed to idle workers, not yet taken
    std::map<std::thread::id, std::thread> m_threads;  // workers still running
    std::vector<std::thread> m_ended;                 // returned from their work, not joined
    int m_idle = 0;
    bool m_released = false;  // by the last clean-up; until the next upload
};

} // namespace

void setUpgradeIdleWaitMs(int ms) { g_idleWaitMs = ms > 0 ? ms : 30000; }
void setUpgradeStartWaitMs(int ms) { g_startWaitMs = ms > 0 ? ms : 5000; }
bool waitForUpgradeWorkers(int ms) { return UpgradeRegistry::instance().waitUntilNoWorker(ms); }

class UpgradeJob {
public:
    UpgradeJob(int32_t loginId, SdkUpgradeCallback callback, void *user, Fd file, int64_t size,
               FrameConnection conn)
        : m_loginId(loginId), m_callback(callback), m_user(user), m_file(std::move(file)),
          m_size(size), m_conn(std::move(conn)) {}

    void setHandle(int32_t h) { m_handle = h; }
    void run();
    // No report starts after this returns; the worker ends soon after.
    void cancel();
    // Blocks until a report running on another thread has returned.
    void waitForCallback() { std::lock_guard g(m_callbackMutex); }
    bool isCurrentCallback() const;

private:
    void report(int32_t total, int32_t value);
    void finish(int32_t result);
    IoResult sendChunk(int64_t offset, int64_t length, int32_t &localError);
    void sendInKernelWaits();
    void readDeviceResult();
    void closeConnection();

    int32_t m_handle = 0;
    const int32_t m_loginId;
    const SdkUpgradeCallback m_callback;
    void *const m_user;
    Fd m_file;
    const int64_t m_size;
    FrameConnection m_conn;
    bool m_blockingSend = false;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_callbackMutex;
    bool m_finished = false;
    std::mutex m_connMutex;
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
    std::lock_guard g(m_connMutex);
    if (m_conn.valid())
        ::shutdown(m_conn.fd(), SHUT_RDWR);
}

void UpgradeJob::closeConnection()
{
    std::lock_guard g(m_connMutex);
    m_conn.close();
}

IoResult UpgradeJob::sendChunk(int64_t offset, int64_t length, int32_t &localError)
{
    const int sock = m_conn.fd();
    uint8_t header[kFrameHeaderSize];
    encodeHeader(FrameHeader{0, 0, kMsgUpgradeData, int32_t(length)}, header);
    Deadline deadline = Deadline::in(g_idleWaitMs);
    IoResult r = sendAll(sock, reinterpret_cast<const char *>(header), sizeof header, deadline,
                         MSG_MORE);
    if (r != IoResult::Ok)
        return r;
    off_t pos = off_t(offset);
    int64_t left = length;
    while (left > 0) {
        ssize_t n = ::sendfile(sock, m_file.get(), &pos, std::size_t(left));
        if (n > 0) {
            left -= n;
            deadline = Deadline::in(g_idleWaitMs);
            continue;
        }
        if (n == 0) { // the file shrank under us
            localError = SDK_ERR_FILE;
            return IoResult::Error;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            if (m_blockingSend)
                return IoResult::Timeout;  // no room for the whole send time-out
            r = waitFor(sock, POLLOUT, deadline);
            if (r != IoResult::Ok)
                return r;
            continue;
        }
        if (errno != EPIPE && errno != ECONNRESET && errno != ENOTCONN)
            localError = SDK_ERR_FILE; // a read error of the file, not of the socket
        return IoResult::Closed;
    }
    return IoResult::Ok;
}

// The file goes out in blocking sendfile() calls, as a plain sender's do: the kernel sleeps
// until the send buffer has room, instead of each call returning for a poll() and a new
// call. SO_SNDTIMEO keeps the idle bound; cancel()'s shutdown wakes a waiting call. Every
// other send and read on the connection passes MSG_DONTWAIT and so stays as it was.
void UpgradeJob::sendInKernelWaits()
{
    const int sock = m_conn.fd();
    const int ms = g_idleWaitMs;
    const timeval wait{ms / 1000, (ms % 1000) * 1000};
    const int flags = ::fcntl(sock, F_GETFL);
    m_blockingSend = flags >= 0 && ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) == 0
                     && ::fcntl(sock, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Device-side phase: percentages until the device names the outcome.
void UpgradeJob::readDeviceResult()
{
    for (;;) {
        Frame f;
        IoResult r = m_conn.read(f, Deadline::in(g_idleWaitMs));
        if (m_cancelled)
            return;
        if (r != IoResult::Ok)
            return finish(sdkCodeOf(r));
        if (f.header.messageId != kMsgUpgradeProgress)
            continue;
        auto v = parseProgressBody(f.body);
        if (!v)
            continue;
        if (*v >= 0 && *v <= 100)
            report(-1, *v);
        else if (*v == kProgressSuccess)
            return finish(-1);
        else if (*v == kProgressFailure)
            return finish(-2);
        else if (*v < -2)
            return finish(*v);
    }
}

void UpgradeJob::run()
{
    // sendfile() raises SIGPIPE on a closed peer; this thread takes it as an error code instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    if (largeSendBufferAllowed()) {
        const int bytes = kSendBufferBytes;
        ::setsockopt(m_conn.fd(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    sendInKernelWaits();

    int64_t sent = 0;
    while (sent < m_size && !m_cancelled) {
        int64_t chunk = std::min(kChunkSize, m_size - sent);
        int32_t localError = 0;
        IoResult r = sendChunk(sent, chunk, localError);
        if (m_cancelled)
            break;
        if (localError != 0) {
            finish(localError);
            break;
        }
        if (r != IoResult::Ok) {
            if (r == IoResult::Closed) {
                // The device may have said why before it hung up.
                Frame f;
                while (m_conn.read(f, Deadline::in(kLastWordsWaitMs)) == IoResult::Ok) {
                    auto v = f.header.messageId == kMsgUpgradeProgress ? parseProgressBody(f.body)
                                                                       : std::nullopt;
                    if (v && *v == kProgressFailure)
                        finish(-2);
                    else if (v && *v < -2)
                        finish(*v);
                }
            }
            finish(sdkCodeOf(r));
            break;
        }
        sent += chunk;
        report(int32_t(m_size), int32_t(sent));
    }
    if (sent == m_size && !m_cancelled)
        readDeviceResult();
    closeConnection();
    m_file.reset();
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
    const int self = t_callbackJob ? 1 : 0;
    {
        std::unique_lock l(m_mutex);
        m_idle.wait(l, [&] { return m_workers <= self; });
    }
    // No thread of the library's outlives its last user.
    UploadWorkers::instance().release();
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
    if (!UploadWorkers::instance().run([job] {
            job->run();
            UpgradeRegistry::instance().workerFinished();
        })) {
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
