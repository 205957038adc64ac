// Socket plumbing with deadlines: every wait is bounded by the caller's deadline.
#pragma once

#include "sdk/frame.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevik::sdk {

using Clock = std::chrono::steady_clock;

class Deadline {
public:
    static Deadline in(int ms) { return Deadline(Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms)); }
    static Deadline never() { return Deadline(Clock::time_point::max()); }
    // Milliseconds left for poll(): -1 when unbounded, 0 once passed.
    int pollMs() const;
    bool expired() const { return Clock::now() >= m_at; }
    Clock::time_point at() const { return m_at; }

private:
    explicit Deadline(Clock::time_point at) : m_at(at) {}
    Clock::time_point m_at;
};

// Owns one file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd &&o) noexcept : m_fd(o.release()) {}
    Fd &operator=(Fd &&o) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

enum class IoResult { Ok, Timeout, Closed, Refused, Error, Protocol };

// The library's error code for a failed transfer (SDK_OK for Ok).
int32_t sdkCodeOf(IoResult r);

// IPv4 dotted text to network-order address; false when it is not one.
bool parseIpv4(const char *text, uint32_t &networkOrder);
std::string ipv4Text(uint32_t networkOrder);

// Non-blocking, close-on-exec TCP connection; `tries` attempts of `waitMs` each, each on a
// fresh socket. osError, when given, receives the last attempt's errno (ETIMEDOUT when its
// wait ran out), 0 on success.
IoResult connectTcp(uint32_t ipNetworkOrder, uint16_t port, int waitMs, int tries, Fd &out,
                    int *osError = nullptr);
// extraFlags: e.g. MSG_MORE when more data follows at once.
IoResult sendAll(int fd, const char *data, std::size_t size, const Deadline &deadline,
                 int extraFlags = 0);
IoResult waitFor(int fd, short events, const Deadline &deadline);
// The same, but also returns Ok as soon as wakeFd turns readable (woken then says so); a
// wakeFd below 0 is not watched. errno holds the reason of an Error.
IoResult waitFor(int fd, short events, const Deadline &deadline, int wakeFd, bool &woken);

// A TCP stream of frames.
class FrameConnection {
public:
    FrameConnection() = default;
    explicit FrameConnection(Fd fd) : m_fd(std::move(fd)) {}
    int fd() const { return m_fd.get(); }
    bool valid() const { return m_fd.valid(); }
    void close() { m_fd.reset(); }
    // Bytes received but not yet taken as frames.
    std::size_t buffered() const { return m_reader.buffered(); }
    IoResult send(uint16_t messageId, uint32_t session, uint32_t sequence, std::string_view body,
                  const Deadline &deadline);
    // Keeps partial input across calls, so a timed-out read never desynchronises the stream.
    IoResult read(Frame &out, const Deadline &deadline);
    // The same without waiting, for a socket watched by a loop: Timeout until a whole frame
    // has arrived.
    IoResult readReady(Frame &out);

private:
    IoResult readFrame(Frame &out, const Deadline *deadline);
    Fd m_fd;
    FrameReader m_reader;
};

} // namespace brevik::sdk
