// The reference figure of the upload benchmarks: the same bytes over raw loopback TCP.
#pragma once

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

// Seconds to send `each` bytes over each of `streams` loopback connections at once, the
// receivers discarding what they get.
constexpr int64_t kRawLoopbackChunk = 256 * 1024;

// Binds with the port left at zero so the kernel picks a free loopback port, and getsockname
// writes that port back into sa before any sender copies it. The timer covers thread creation,
// connects and closes as well as the transfer, and stops only after every thread has joined.
inline double rawLoopbackSeconds(int64_t each, int streams)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    ::listen(listener, streams);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
    std::vector<std::thread> threads;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < streams; ++i) {
        // Each receiver accepts whichever connection arrives next, so the receivers are not paired
        // with particular senders; there is one accept per sender.
        threads.emplace_back([listener] {
            const int fd = ::accept(listener, nullptr, nullptr);
            std::vector<char> buf(kRawLoopbackChunk);
            // recv returns 0 once the sender closes, which ends the loop; the bytes are thrown
            // away.
            while (::recv(fd, buf.data(), buf.size(), 0) > 0) {
            }
            ::close(fd);
        });
        threads.emplace_back([sa, each] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
            std::vector<char> buf(kRawLoopbackChunk, 'r');
            for (int64_t sent = 0; sent < each;) {
                // The last chunk is cut to what is left: with each = 600 KiB the sends ask for
                // 256, 256 and 88 KiB. A short send only advances sent by n. MSG_NOSIGNAL makes a
                // closed peer an error return instead of a SIGPIPE.
                const ssize_t n = ::send(fd, buf.data(), size_t(std::min<int64_t>(kRawLoopbackChunk, each - sent)), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(fd);
        });
    }
    for (auto &th : threads)
        th.join();
    ::close(listener);
    return double(t.nsecsElapsed()) / 1e9;
}
