// A WS-Discovery answer as it arrives in one datagram. Any bytes give a list of cameras
// each with an endpoint and an IPv4 address, no endpoint twice, or nothing.
#include "onvif/wsdiscovery.h"

#include <QSet>

#include <cstdint>

using namespace brevik::onvif;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QStringList ids{QStringLiteral("urn:uuid:11111111-2222-3333-4444-555555555555")};
    const auto found = parseProbeMatches(
        QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), ids);
    QSet<QString> endpoints;
    for (const ProbeMatch &m : found) {
        if (m.endpoint.isEmpty() || m.ip.isEmpty() || !m.xaddr.startsWith(QLatin1String("http://"),
                                                                           Qt::CaseInsensitive)
            || endpoints.contains(m.endpoint))
            __builtin_trap();
        endpoints.insert(m.endpoint);
    }
    return 0;
}
