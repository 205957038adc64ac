// The device side of one command connection.
#include "logopackage.h"
#include "packagecheck.h"
#include "simulator.h"

#include "sdk/protocol.h"
#include "sdk/sdk.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <vector>

namespace devsim {

using namespace brevik::sdk;

namespace {

// Limit for sending one outgoing frame, used for replies and for progress reports alike.
constexpr int kSendWaitMs = 5000;
// Idle limit for one upload frame. The deadline is renewed before each frame header, so a long
// upload that keeps moving never times out; only a 30 s stall inside one frame does.
constexpr int kUploadIdleMs = 30000;
// Largest accepted FileSize, 2^30 bytes. A larger or non-positive size is refused with
// SDK_ERR_UPGRADE_NO_MEMORY before beginUpgrade records anything.
constexpr int64_t kMaxUpgradeSize = int64_t(1) << 30;

Json::Value ret(int code)
{
    Json::Value v(Json::objectValue);
    v["Ret"] = code;
    return v;
}

// One instance per accepted command socket. It carries that socket's login session, where zero
// means not logged in, and handles at most one firmware upload before the connection ends.
class Connection {
public:
    Connection(Simulator &sim, Device &device, Fd fd)
        : m_sim(sim), m_device(device), m_conn(std::move(fd)) {}

    void serve();

private:
    bool reply(const Frame &request, const Json::Value &answer, std::string_view binary = {});
    bool handle(const Frame &request);
    void upgrade(const Frame &request, const Json::Value &json);
    int receiveFile(int64_t size, const std::string &path, int64_t &received);
    void report(int value);

    Simulator &m_sim;
    Device &m_device;
    FrameConnection m_conn;
    // Set by Device::login and cleared on logout and reboot. If it is still set when the socket
    // ends, serve reports it to the device as lost.
    uint32_t m_session = 0;
};

// Returns true to keep serving. A null answer sends nothing but still returns true, so a silenced
// request leaves the connection open. Replies echo the request's sequence number and use replyId
// of its message id.
bool Connection::reply(const Frame &request, const Json::Value &answer, std::string_view binary)
{
    if (answer.isNull())
        return true; // the device keeps quiet
    int delay = m_device.config().faults.replyDelayMs;
    // The configured delay comes before each answer. If sleepFor reports false, no answer is sent
    // and the connection ends.
    if (delay > 0 && !m_sim.sleepFor(delay))
        return false;
    return m_conn.send(replyId(request.header.messageId), m_session, request.header.sequence,
                       makeBody(answer, binary), Deadline::in(kSendWaitMs))
           == IoResult::Ok;
}

// The socket is registered with the device first, so cutConnections can shut it down while it is
// being served. A device still inside its reboot window accepts the socket but serves nothing on
// it. Otherwise frames are handled until read fails, the simulator stops, or handle returns false.
void Connection::serve()
{
    const int fd = m_conn.fd();
    m_device.attach(fd);
    if (!m_device.rebooting()) {
        for (;;) {
            Frame f;
            if (m_conn.read(f, Deadline::never()) != IoResult::Ok || m_sim.stopping())
                break;
            if (!handle(f))
                break;
        }
    }
    // A session that ends without a logout is removed from the device, which lowers its current
    // login count.
    if (m_session)
        m_device.sessionLost(m_session);
    m_device.detach(fd);
}

// Returns false to close the connection. Login and upgrade start are handled without a session on
// this connection; an upgrade names its SessionID in the body, and upgrade checks it. Every other
// message needs a login on this connection first.
bool Connection::handle(const Frame &f)
{
    auto body = parseBody(f.body);
    if (!body)
        return reply(f, ret(SDK_ERR_PROTOCOL));
    const Json::Value &json = body->json;
    const uint16_t id = f.header.messageId;
    const int command = jsonInt(json, "Command", -1);
    const std::string name = jsonString(json, "Name");

    if (id == kMsgLogin) {
        if (m_device.silent("login"))
            return true;
        // A second login on the same connection is refused, and the existing session is kept.
        if (m_session)
            return reply(f, ret(SDK_ERR_USER_LOGINED));
        uint32_t session = 0;
        Json::Value answer = m_device.login(json, session);
        m_session = session;
        return reply(f, answer);
    }
    if (id == kMsgUpgradeStart) {
        if (m_device.silent("upgrade"))
            return true;
        upgrade(f, json);
        // The connection closes after any upload attempt, whatever its outcome, so the next
        // command needs a new connection.
        return false; // one upload per connection
    }
    if (!m_session)
        return reply(f, ret(SDK_ERR_INVALID_HANDLE));

    switch (id) {
    case kMsgLogout: {
        if (m_device.silent("logout"))
            return true;
        uint32_t session = m_session;
        m_device.logout(session);
        m_session = 0;
        return reply(f, ret(kRetOk));
    }
    case kMsgKeepAlive:
        // If keepalive is silenced, the left side is already true and no reply is sent.
        return m_device.silent("keepalive") || reply(f, ret(kRetOk));
    case kMsgConfigGet: {
        if (m_device.silent("getconfig." + std::to_string(command)))
            return true;
        std::string binary;
        Json::Value answer = m_device.getConfig(command, binary);
        return reply(f, answer, binary);
    }
    case kMsgConfigSet:
        if (m_device.silent("setconfig." + std::to_string(command)))
            return true;
        return reply(f, m_device.setConfig(command, body->binary));
    case kMsgJsonGet:
        if (m_device.silent("getjson." + name))
            return true;
        return reply(f, m_device.getJson(name));
    case kMsgJsonSet:
        if (m_device.silent("setjson." + name))
            return true;
        return reply(f, m_device.setJson(name, body->binary));
    case kMsgControl:
        if (m_device.silent("reboot"))
            return true;
        if (jsonString(json, "Action") != "Reboot")
            return reply(f, ret(SDK_ERR_NOT_SUPPORTED));
        // The Ok answer goes out before reboot shuts down every connection, this one included. Its
        // result does not matter because the connection ends either way.
        reply(f, ret(kRetOk));
        m_session = 0;
        m_device.reboot();
        return false;
    default:
        return reply(f, ret(SDK_ERR_NOT_SUPPORTED));
    }
}

// Sends the value on this command connection under the uploading session, then fans it out to
// every progress-port client. The send result is ignored, so a vanished client does not stop the
// burn.
void Connection::report(int value)
{
    m_conn.send(kMsgUpgradeProgress, m_session, 0, progressBody(value), Deadline::in(kSendWaitMs));
    m_device.broadcastProgress(value);
}

// Exactly n bytes, or the reason why not.
IoResult readExact(int fd, char *dst, std::size_t n, const Deadline &deadline)
{
    while (n > 0) {
        // Non-blocking recv. On EAGAIN or EINTR, waitFor blocks until the socket is readable or
        // the deadline passes, and the loop tries again. A zero return means the peer closed
        // before all n bytes arrived.
        ssize_t r = ::recv(fd, dst, n, MSG_DONTWAIT);
        if (r > 0) {
            dst += r;
            n -= std::size_t(r);
        } else if (r == 0) {
            return IoResult::Closed;
        } else if (errno == EAGAIN || errno == EINTR) {
            if (IoResult w = waitFor(fd, POLLIN, deadline); w != IoResult::Ok)
                return w;
        } else {
            return IoResult::Closed;
        }
    }
    return IoResult::Ok;
}

// Moves upload bytes from the socket to the file through a pipe, so they are copied once
// (into the file) instead of three times; falls back to recv/write where splicing fails.
class FileSink {
public:
    explicit FileSink(int file) : m_file(file)
    {
        // If pipe2 fails, the pipe ends stay invalid and take copies through m_buffer instead. The
        // pipe is enlarged to 1 MiB to match the largest single splice in take.
        int p[2];
        if (::pipe2(p, O_CLOEXEC) == 0) {
            m_pipeRead.reset(p[0]);
            m_pipeWrite.reset(p[1]);
            ::fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
        }
    }

    // Takes `n` bytes from the socket; those beyond `keep` are read and dropped.
    IoResult take(int sock, int64_t n, int64_t keep, const Deadline &deadline, bool &fileFailed)
    {
        // Each pass moves at most 1 MiB, limited further to keep while bytes are being stored.
        // Example with n 1500 and keep 1000: one pass splices up to 1000 bytes; with keep then at
        // 0, the other 500 are received into m_buffer and dropped.
        while (n > 0) {
            const std::size_t want = std::size_t(std::min<int64_t>(n, 1 << 20));
            ssize_t got = -1;
            if (keep > 0 && m_pipeRead.valid()) {
                got = ::splice(sock, nullptr, m_pipeWrite.get(), nullptr, std::min<int64_t>(want, keep),
                               SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
                // EINVAL means this socket and file cannot be spliced. Resetting the read end
                // sends every later pass through recv and write.
                if (got < 0 && errno == EINVAL) {
                    m_pipeRead.reset(); // not spliceable here: copy instead
                    continue;
                }
                // A write failure is only recorded, and reading goes on, so the socket stays
                // aligned on frame boundaries. receiveFile turns the flag into -4.
                if (got > 0 && !drainPipe(std::size_t(got)))
                    fileFailed = true;
            } else {
                const std::size_t chunk = std::min(want, m_buffer.size());
                got = ::recv(sock, m_buffer.data(), keep > 0 ? std::min<std::size_t>(chunk, std::size_t(keep)) : chunk,
                             MSG_DONTWAIT);
                if (got > 0 && keep > 0 && ::write(m_file, m_buffer.data(), std::size_t(got)) != got)
                    fileFailed = true;
            }
            if (got == 0)
                return IoResult::Closed;
            if (got < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    return IoResult::Closed;
                if (IoResult w = waitFor(sock, POLLIN, deadline); w != IoResult::Ok)
                    return w;
                continue;
            }
            n -= got;
            // keep never drops below zero. Once it reaches zero, later bytes count only against n
            // and are discarded.
            keep -= std::min<int64_t>(keep, got);
        }
        return IoResult::Ok;
    }

private:
    // Moves n spliced bytes from the pipe into the file. Once the file refuses, the remaining
    // bytes are read out and thrown away, so nothing stale is left for the next splice. Returns
    // false in that case, or when the pipe yields nothing.
    bool drainPipe(std::size_t n)
    {
        bool ok = true;
        while (n > 0) {
            ssize_t out = ok ? ::splice(m_pipeRead.get(), nullptr, m_file, nullptr, n, SPLICE_F_MOVE) : -1;
            if (out <= 0) { // the file refuses: empty the pipe anyway
                ok = false;
                out = ::read(m_pipeRead.get(), m_buffer.data(), std::min(n, m_buffer.size()));
                if (out <= 0)
                    return false;
            }
            n -= std::size_t(out);
        }
        return ok;
    }

    int m_file;
    Fd m_pipeRead, m_pipeWrite;
    std::vector<char> m_buffer = std::vector<char>(256 * 1024);
};

// Reads frames until size file bytes have arrived. Returns 0 when complete, -1 after an idle
// timeout, -2 on a close or a bad header, and -3 when dropUploadAfter is reached. Returns -4 when
// the file cannot be opened or written, or when the connection already held buffered data.
// received counts only kMsgUpgradeData bytes, capped at size.
int Connection::receiveFile(int64_t size, const std::string &path, int64_t &received)
{
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const int64_t dropAfter = m_device.config().faults.dropUploadAfter;
    if (!out.valid() || m_conn.buffered() != 0)
        return -4; // the client sent data before it was asked to
    FileSink sink(out.get());
    const bool storeUploads = m_device.config().keepUploads;
    bool fileFailed = false;
    const int sock = m_conn.fd();
    while (received < size) {
        const Deadline deadline = Deadline::in(kUploadIdleMs);
        uint8_t raw[kFrameHeaderSize];
        FrameHeader h;
        IoResult r = readExact(sock, reinterpret_cast<char *>(raw), sizeof raw, deadline);
        if (r == IoResult::Ok && decodeHeader(raw, h) != HeaderStatus::Ok)
            r = IoResult::Protocol;
        if (r == IoResult::Ok) {
            // Only data frames count, and only up to size. Example: size 100, received 90,
            // bodyLength 30 gives data 10; the other 20 bytes are read and discarded. Frames of
            // any other kind are read in full and ignored.
            const int64_t data = h.messageId == kMsgUpgradeData ? std::min<int64_t>(h.bodyLength, size - received) : 0;
            // With keepUploads off, keep is 0, so every byte is read and dropped but still added
            // to received.
            r = sink.take(sock, h.bodyLength, storeUploads ? data : 0, deadline, fileFailed);
            received += data;
        }
        if (r != IoResult::Ok)
            return r == IoResult::Timeout ? -1 : -2;
        // Checked after each whole frame, so the cut falls on the first frame boundary at or past
        // the threshold. A value of 0 ends the upload after the first frame of any kind.
        if (dropAfter >= 0 && received >= dropAfter)
            return -3;
    }
    return fileFailed ? -4 : 0;
}

// Steps run in order: check the session, the start fault and the size; claim the device's upgrade
// slot; answer Ok; receive; check the package; burn in steps; store the logo pictures. Every path
// after a successful beginUpgrade calls endUpgrade exactly once, which frees the slot.
void Connection::upgrade(const Frame &request, const Json::Value &json)
{
    // The session comes from the body because this connection may never have logged in. It must
    // match any live session on the device.
    const uint32_t session = uint32_t(jsonInt64(json, "SessionID", 0));
    const int64_t size = jsonInt64(json, "FileSize", 0);
    if (!m_device.hasSession(session))
        return void(reply(request, ret(SDK_ERR_INVALID_HANDLE)));
    if (int refuse = m_device.config().faults.startUpgradeError)
        return void(reply(request, ret(refuse)));
    if (size <= 0 || size > kMaxUpgradeSize)
        return void(reply(request, ret(SDK_ERR_UPGRADE_NO_MEMORY)));
    std::string path;
    std::size_t entry = 0;
    int start = m_device.beginUpgrade(size, jsonString(json, "FileName"), path, entry);
    // beginUpgrade refuses while another upload to this device is still running.
    if (start != kRetOk)
        return void(reply(request, ret(start)));
    // A device pulled out between the start and its answer ends like one pulled out mid-transfer.
    const auto cutShort = [this] { return m_device.plugged() ? "aborted" : "unplugged"; };
    if (!reply(request, ret(kRetOk)))
        return m_device.endUpgrade(entry, 0, 0, cutShort());

    int64_t received = 0;
    switch (receiveFile(size, path, received)) {
    case 0:
        break;
    case -3:
        ::shutdown(m_conn.fd(), SHUT_RDWR);
        return m_device.endUpgrade(entry, received, 0, "dropped");
    case -4:
        // The write failure reaches both this client and the progress listeners as a no-memory
        // result.
        report(SDK_ERR_UPGRADE_NO_MEMORY);
        return m_device.endUpgrade(entry, received, SDK_ERR_UPGRADE_NO_MEMORY, "failed");
    default:
        return m_device.endUpgrade(entry, received, 0, cutShort());
    }

    const DeviceConfig &cfg = m_device.config();
    // The state records the end before the client hears of it, so a client that starts the
    // next upgrade on hearing it never sees two overlap in the state.
    if (int check = cfg.keepUploads ? checkPackage(path, cfg) : 0; check != 0) {
        m_device.endUpgrade(entry, received, check, "rejected");
        return report(check);
    }
    const int failure = cfg.faults.upgradeResult;
    // Percent runs 0, step, 2×step and so on, clamped at 100. With burnStep 30 that is 0, 30, 60,
    // 90, 100, each step waiting burnMs×burnStep/100, which is 300 ms for burnMs 1000. If
    // upgradeResult is set, the burn fails at the first percent of 50 or more, before reporting
    // it: 60 in this example.
    for (int percent = 0;; percent = std::min(100, percent + cfg.burnStep)) {
        if (failure != 0 && percent >= 50) {
            m_device.endUpgrade(entry, received, failure, "failed");
            return report(failure);
        }
        // noBurnPercent suppresses only the percentages; kProgressSuccess is still reported at the
        // end.
        if (!cfg.faults.noBurnPercent)
            report(percent);
        if (percent == 100)
            break;
        if (!m_sim.sleepFor(cfg.burnMs * cfg.burnStep / 100))
            return m_device.endUpgrade(entry, received, 0, "interrupted");
        if (!m_device.plugged())
            return m_device.endUpgrade(entry, received, 0, "unplugged");
    }
    // Logo pictures go into a "logo" folder next to the stored upload.
    storeLogoPictures(path, cfg, (std::filesystem::path(path).parent_path() / "logo").string());
    m_device.endUpgrade(entry, received, kProgressSuccess, "success");
    report(kProgressSuccess);
}

} // namespace

// Blocks for as long as the connection lasts.
void serveConnection(Simulator &sim, Device &device, Fd fd)
{
    Connection(sim, device, std::move(fd)).serve();
}

} // namespace devsim
