/*
 * Runs an ONVIF search over non-blocking UDP sockets. wsdTargets chooses the destinations: either
 * one address from the environment, or the WS-Discovery group from each suitable IPv4 interface.
 * sendProbe opens one socket per target and sends a Probe with its own message id. searchOnvif
 * polls all the sockets and checks each datagram against the full list of ids. It keeps one camera
 * per endpoint until the wait ends or stop returns true, then makes one short pass to drain what
 * is queued.
 */
#include "onvif/wsdsearch.h"

#include "sdk/netio.h"

#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace brevik::onvif {

using sdk::Deadline;
using sdk::Fd;

namespace {

constexpr std::uint16_t kWsdPort = 3702;
constexpr char kWsdGroup[] = "239.255.255.250";
// The last pass takes what was queued, not what a sender keeps adding: it reads this long
// at most.
constexpr int kLastPassMs = 100;

struct ProbeSocket {
    Fd fd;
    QString messageId;
};

bool sendProbe(const WsdTarget &t, ProbeSocket &out, int &osError)
{
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        osError = errno;
        return false;
    }
    int one = 1;
    // Allows a broadcast destination, such as one given through the environment variable.
    setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // When a source address is given, the socket is bound to that interface's address, and its
    // multicast leaves through that interface. A source of 0 leaves both choices to the system.
    if (t.source != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = t.source;
        in_addr ifAddr{};
        ifAddr.s_addr = t.source;
        // One hop: discovery stays on the technician's own segment.
        unsigned char ttl = 1;
        if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &ifAddr, sizeof ifAddr) != 0
            || setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
            osError = errno;
            return false;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(t.port);
    to.sin_addr.s_addr = t.destination;
    const QString id = newMessageId();
    const QByteArray probe = buildProbe(id);
    // A partial send counts as a failure. osError keeps errno from the last failed step, and
    // searchOnvif reports it when no socket could send.
    if (::sendto(fd.get(), probe.constData(), size_t(probe.size()), 0,
                 reinterpret_cast<sockaddr *>(&to), sizeof to) != probe.size()) {
        osError = errno;
        return false;
    }
    out.fd = std::move(fd);
    out.messageId = id;
    return true;
}

} // namespace

std::optional<std::vector<WsdTarget>> wsdTargets(QString &error)
{
    std::vector<WsdTarget> out;
    if (const char *env = std::getenv("BREVIK_WSD_ADDRESS"); env && *env) {
        const QString text = QString::fromLocal8Bit(env);
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        bool portOk = false;
        const uint port = colon > 0 ? text.mid(colon + 1).toUInt(&portOk) : 0;
        std::uint32_t host = 0;
        if (!portOk || port == 0 || port > 65535
            || !sdk::parseIpv4(text.left(colon).toLatin1().constData(), host)) {
            error = QStringLiteral("BREVIK_WSD_ADDRESS is not HOST:PORT: %1").arg(text);
            return std::nullopt;
        }
        out.push_back({0, host, std::uint16_t(port)});
        return out;
    }
    std::uint32_t group = 0;
    sdk::parseIpv4(kWsdGroup, group);
    ifaddrs *ifs = nullptr;
    // Adds one target per distinct address of each interface that is UP and multicast-capable. If
    // getifaddrs fails, the list is simply empty, and searchOnvif reports that no interface can
    // send.
    if (getifaddrs(&ifs) == 0) {
        for (ifaddrs *i = ifs; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)
                || !(i->ifa_flags & IFF_MULTICAST))
                continue;
            const std::uint32_t a = reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr;
            bool seen = false;
            for (const WsdTarget &t : out)
                seen = seen || t.source == a;
            if (!seen)
                out.push_back({a, group, kWsdPort});
        }
        freeifaddrs(ifs);
    }
    return out;
}

OnvifSearchResult searchOnvif(int waitMs, const std::function<bool()> &stop)
{
    OnvifSearchResult result;
    // The deadline starts before the probes are sent, so the sending time counts against waitMs.
    const Deadline deadline = Deadline::in(waitMs);
    auto targets = wsdTargets(result.error);
    if (!targets)
        return result;
    std::vector<ProbeSocket> sockets;
    int osError = 0;
    for (const WsdTarget &t : *targets) {
        ProbeSocket s;
        // A target whose probe fails is dropped, and the search goes on with the others.
        if (sendProbe(t, s, osError))
            sockets.push_back(std::move(s));
    }
    if (sockets.empty()) {
        result.error = targets->empty()
            ? QStringLiteral("no network interface can send an ONVIF search")
            : QStringLiteral("the ONVIF search could not be sent: %1")
                  .arg(QString::fromLocal8Bit(std::strerror(osError)));
        return result;
    }
    QStringList ids;
    for (const ProbeSocket &s : sockets)
        ids << s.messageId;

    QSet<QString> endpoints;
    // The buffer is one byte larger than the limit, and recv uses MSG_TRUNC, so recv returns the
    // datagram's full length even when it is cut. Any n above kMaxProbeMatchBytes therefore marks
    // an oversized answer, which is skipped.
    QByteArray buffer(kMaxProbeMatchBytes + 1, Qt::Uninitialized);
    std::vector<pollfd> fds;
    for (const ProbeSocket &s : sockets)
        fds.push_back({s.fd.get(), POLLIN, 0});
    // After a stop the answers already queued are still taken, in one last pass.
    bool last = false;
    Deadline lastPass = Deadline::never();
    for (;;) {
        if (!last && (deadline.expired() || (stop && stop()))) {
            last = true;
            lastPass = Deadline::in(kLastPassMs);
        }
        // Short slices so a stop request is seen soon.
        const int slice = last ? 0 : stop ? std::min(deadline.pollMs(), 100) : deadline.pollMs();
        const int ready = ::poll(fds.data(), fds.size(), slice);
        // On EINTR the loop simply starts another round. Any other poll error ends the search with
        // what has been found so far.
        if (ready < 0 && errno != EINTR)
            break;
        for (pollfd &p : fds) {
            if (!(p.revents & POLLIN))
                continue;
            // Reads this socket until recv fails. On a non-blocking socket that also happens once
            // nothing is left to read.
            for (;;) {
                // Answers that keep coming must not hold the search past its wait or a stop.
                if (last ? lastPass.expired() : deadline.expired() || (stop && stop()))
                    break;
                const ssize_t n = ::recv(p.fd, buffer.data(), size_t(buffer.size()), MSG_TRUNC);
                if (n < 0)
                    break;
                if (n > kMaxProbeMatchBytes)
                    continue;
                for (ProbeMatch &m : parseProbeMatches(QByteArrayView(buffer.constData(), n), ids)) {
                    // An endpoint already listed, from another interface or an earlier datagram,
                    // is skipped, and no camera is added past kMaxListedCameras.
                    if (result.cameras.size() >= kMaxListedCameras || endpoints.contains(m.endpoint))
                        continue;
                    endpoints.insert(m.endpoint);
                    result.cameras.push_back(std::move(m));
                }
            }
        }
        if (last)
            break;
    }
    return result;
}

} // namespace brevik::onvif
