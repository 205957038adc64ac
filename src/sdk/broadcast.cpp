/*
 * Sends one frame by UDP broadcast and collects the answers. broadcastExchange takes its
 * destinations from broadcastAddresses and its port from discoveryPort, both read again on each
 * exchange. It sends the frame to every address from one non-blocking socket, then reads answers
 * on that same socket until the callback says stop or the deadline passes. Each datagram must hold
 * exactly one frame; anything else is dropped.
 */
#include "sdk/broadcast.h"

#include "sdk/protocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <sstream>

namespace brevik::sdk {

std::vector<uint32_t> broadcastAddresses()
{
    std::vector<uint32_t> out;
    if (const char *env = std::getenv("BREVIK_BROADCAST"); env && *env) {
        std::stringstream list(env);
        std::string item;
        // Entries that are not dotted IPv4 addresses are skipped; if none is valid, the interface
        // list is used instead.
        while (std::getline(list, item, ',')) {
            uint32_t a = 0;
            if (parseIpv4(item.c_str(), a))
                out.push_back(a);
        }
        if (!out.empty())
            return out;
    }
    // Every running IPv4 interface's broadcast address, so a PC with several network
    // cards finds the devices on each, and the limited broadcast for the default route.
    ifaddrs *ifs = nullptr;
    if (getifaddrs(&ifs) == 0) {
        for (ifaddrs *i = ifs; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)
                || !(i->ifa_flags & IFF_RUNNING) || !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr)
                continue;
            // Kept in network byte order, as sendto needs; an address shared by two interfaces is
            // sent to once.
            uint32_t a = reinterpret_cast<sockaddr_in *>(i->ifa_broadaddr)->sin_addr.s_addr;
            if (std::find(out.begin(), out.end(), a) == out.end())
                out.push_back(a);
        }
        freeifaddrs(ifs);
    }
    // Added whatever the interfaces gave, so a host with no usable interface still broadcasts.
    if (std::find(out.begin(), out.end(), htonl(INADDR_BROADCAST)) == out.end())
        out.push_back(htonl(INADDR_BROADCAST));
    return out;
}

uint16_t discoveryPort()
{
    if (const char *env = std::getenv("BREVIK_DISCOVERY_PORT")) {
        // Text that isn't a number in 1..65535 falls back to the built-in port.
        long p = std::strtol(env, nullptr, 10);
        if (p > 0 && p < 65536)
            return uint16_t(p);
    }
    return kDiscoveryPort;
}

bool broadcastExchange(std::string_view frame, const Deadline &deadline,
                       const std::function<bool(const Frame &)> &onAnswer)
{
    Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock.valid())
        return false;
    int one = 1;
    setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Hundreds of devices answer at once; a large buffer keeps the burst.
    int size = 4 * 1024 * 1024;
    // The forced size needs privilege. When it is refused, the ordinary option is tried, which the
    // kernel may cap lower.
    if (setsockopt(sock.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(sock.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);

    bool sent = false;
    for (uint32_t addr : broadcastAddresses()) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(discoveryPort());
        to.sin_addr.s_addr = addr;
        // A short or failed send to one address doesn't end the exchange; the exchange fails only
        // when no address took the whole frame.
        if (::sendto(sock.get(), frame.data(), frame.size(), 0, reinterpret_cast<sockaddr *>(&to),
                     sizeof to) == ssize_t(frame.size()))
            sent = true;
    }
    if (!sent)
        return false;

    // 64 KiB holds any UDP datagram, so no answer is cut short.
    std::vector<char> buf(65536);
    for (;;) {
        ssize_t n = ::recv(sock.get(), buf.data(), buf.size(), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Once something was sent, a receive error or the deadline only ends collection; the
            // call still returns true.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return true;
            if (waitFor(sock.get(), POLLIN, deadline) != IoResult::Ok)
                return true;
            continue;
        }
        // One frame per datagram; anything else is noise.
        FrameReader reader;
        // A new reader for each datagram, because a reader's error is sticky and one bad datagram
        // must not spoil the rest; bytes left after the frame also reject it.
        reader.feed(buf.data(), std::size_t(n));
        Frame f;
        if (reader.next(f) != FrameReader::Status::Frame || reader.buffered() != 0)
            continue;
        if (!onAnswer(f))
            return true;
        if (deadline.expired())
            return true;
    }
}

} // namespace brevik::sdk
