/*
 * Socket helpers: Fd owns one descriptor and closes it, and Deadline turns an absolute end time
 * into poll timeouts. Every wait goes through poll, so one deadline bounds a whole operation
 * across restarts after EINTR or EAGAIN. Sockets are opened non-blocking. connectTcp retries a
 * bounded connect, sendAll pushes a buffer out in pieces, and FrameConnection sends whole frames
 * and reads them back through its FrameReader. sdkCodeOf maps each I/O outcome to an SDK error
 * code.
 */
#include "sdk/netio.h"

#include "sdk/sdk.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace brevik::sdk {

int Deadline::pollMs() const
{
    // The maximum time point means no deadline; poll takes -1 as wait forever.
    if (m_at == Clock::time_point::max())
        return -1;
    // Rounded up, so 0.3 ms left waits 1 ms instead of polling with 0 in a tight loop; the cap
    // keeps the value inside int.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - Clock::now()).count();
    if (left <= 0)
        return 0;
    return int(std::min<long long>(left, 1 << 30));
}

Fd &Fd::operator=(Fd &&o) noexcept
{
    // The self check keeps a self-move from closing the descriptor it is keeping.
    if (this != &o)
        reset(o.release());
    return *this;
}

int Fd::release()
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Fd::reset(int fd)
{
    // Closes any descriptor already held before taking the new one.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool parseIpv4(const char *text, uint32_t &networkOrder)
{
    in_addr a{};
    // On failure networkOrder is left as it was.
    if (!text || inet_pton(AF_INET, text, &a) != 1)
        return false;
    networkOrder = a.s_addr;
    return true;
}

std::string ipv4Text(uint32_t networkOrder)
{
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = networkOrder;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

IoResult waitFor(int fd, short events, const Deadline &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // pollMs is computed again on each pass, so a restart after EINTR waits only for the time
        // left.
        int n = ::poll(&p, 1, deadline.pollMs());
        if (n > 0)
            return IoResult::Ok;
        if (n == 0)
            return IoResult::Timeout;
        if (errno != EINTR)
            return IoResult::Error;
    }
}

IoResult waitFor(int fd, short events, const Deadline &deadline, int wakeFd, bool &woken)
{
    woken = false;
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int n = ::poll(p, 2, deadline.pollMs());
        if (n > 0) {
            // Ok may mean only the wake descriptor is ready, so callers must check woken before
            // using fd; the wake descriptor is not drained here.
            woken = p[1].revents != 0;
            return IoResult::Ok;
        }
        if (n == 0)
            return IoResult::Timeout;
        if (errno != EINTR)
            return IoResult::Error;
    }
}

static IoResult connectOnce(uint32_t ip, uint16_t port, int waitMs, Fd &out, int &osError)
{
    osError = 0;
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        osError = errno;
        return IoResult::Error;
    }
    int one = 1;
    // Turns off Nagle's algorithm so small request frames go out at once.
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = ip;
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            osError = errno;
            return osError == ECONNREFUSED ? IoResult::Refused : IoResult::Error;
        }
        // For a non-blocking connect, completion shows as writability, and the outcome is then
        // read from SO_ERROR.
        IoResult w = waitFor(fd.get(), POLLOUT, Deadline::in(waitMs));
        if (w != IoResult::Ok) {
            osError = w == IoResult::Timeout ? ETIMEDOUT : errno;
            return w;
        }
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            osError = err;
            return err == ECONNREFUSED ? IoResult::Refused : IoResult::Error;
        }
    }
    // out is replaced only on success; on failure it keeps what it held.
    out = std::move(fd);
    return IoResult::Ok;
}

IoResult connectTcp(uint32_t ip, uint16_t port, int waitMs, int tries, Fd &out, int *osError)
{
    IoResult r = IoResult::Error;
    int error = 0;
    // Zero or negative tries still makes one attempt. Each attempt gets the full waitMs, so 3
    // tries at 3000 ms can take about 9 s. Refusals are retried too, and osError reports the last
    // attempt.
    for (int i = 0; i < std::max(1, tries); ++i) {
        r = connectOnce(ip, port, waitMs, out, error);
        if (osError)
            *osError = error;
        if (r == IoResult::Ok)
            break;
    }
    return r;
}

IoResult sendAll(int fd, const char *data, std::size_t size, const Deadline &deadline,
                 int extraFlags)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE; the one
        // deadline covers every partial send.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT | extraFlags);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            IoResult w = waitFor(fd, POLLOUT, deadline);
            if (w != IoResult::Ok)
                return w;
            continue;
        }
        return errno == EPIPE || errno == ECONNRESET ? IoResult::Closed : IoResult::Error;
    }
    return IoResult::Ok;
}

IoResult FrameConnection::send(uint16_t messageId, uint32_t session, uint32_t sequence,
                               std::string_view body, const Deadline &deadline)
{
    if (!m_fd.valid())
        return IoResult::Closed;
    // The whole frame is built in one buffer, so header and body go out through one sendAll.
    std::string frame = encodeFrame(messageId, session, sequence, body);
    return sendAll(m_fd.get(), frame.data(), frame.size(), deadline);
}

IoResult FrameConnection::read(Frame &out, const Deadline &deadline)
{
    return readFrame(out, &deadline);
}

// With no deadline, this returns Timeout as soon as the socket has nothing more, for use after
// poll has already reported it readable.
IoResult FrameConnection::readReady(Frame &out)
{
    return readFrame(out, nullptr);
}

IoResult FrameConnection::readFrame(Frame &out, const Deadline *deadline)
{
    if (!m_fd.valid())
        return IoResult::Closed;
    for (;;) {
        // Frames already buffered are returned before the socket is read again.
        switch (m_reader.next(out)) {
        case FrameReader::Status::Frame:
            return IoResult::Ok;
        case FrameReader::Status::Error:
            return IoResult::Protocol;
        case FrameReader::Status::NeedMore:
            break;
        }
        // Asks for what the front frame still lacks, kept between 64 KiB and 1 MiB. A 20-byte
        // shortfall still reads 64 KiB, so several small frames can arrive in one recv, and a 4
        // MiB body is read in 1 MiB pieces.
        std::size_t want = std::clamp<std::size_t>(m_reader.missing(), 64 * 1024, 1024 * 1024);
        char *dst = m_reader.prepare(want);
        ssize_t n = ::recv(m_fd.get(), dst, want, MSG_DONTWAIT);
        if (n > 0) {
            m_reader.commit(std::size_t(n));
            continue;
        }
        // recv returning 0 means the peer closed the connection.
        if (n == 0)
            return IoResult::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == ECONNRESET ? IoResult::Closed : IoResult::Error;
        if (!deadline)
            return IoResult::Timeout;
        IoResult w = waitFor(m_fd.get(), POLLIN, *deadline);
        if (w != IoResult::Ok)
            return w;
    }
}

int32_t sdkCodeOf(IoResult r)
{
    switch (r) {
    case IoResult::Ok:
        return SDK_OK;
    case IoResult::Timeout:
        return SDK_ERR_TIMEOUT;
    case IoResult::Protocol:
        return SDK_ERR_PROTOCOL;
    // Closed, Refused and Error all map to the network error.
    default:
        return SDK_ERR_NETWORK;
    }
}

} // namespace brevik::sdk
