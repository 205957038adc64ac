// An ONVIF search: one Probe per UP multicast-capable IPv4 interface to the WS-Discovery
// group, then every ProbeMatches that answers one of them until the wait ends.
// BREVIK_WSD_ADDRESS=HOST:PORT replaces the group (a broadcast address is sent as one).
// Blocking; call it from a thread that may wait waitMs.
#pragma once

#include "onvif/wsdiscovery.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brevik::onvif {

// The search lists at most this many cameras; further endpoints are ignored.
inline constexpr std::size_t kMaxListedCameras = 4096;

struct WsdTarget {
    std::uint32_t source = 0;      // the interface's address, network order; 0 for any
    std::uint32_t destination = 0; // network order
    std::uint16_t port = 0;
};

// Where this search's probes go; nullopt with the reason for a malformed BREVIK_WSD_ADDRESS.
std::optional<std::vector<WsdTarget>> wsdTargets(QString &error);

struct OnvifSearchResult {
    std::vector<ProbeMatch> cameras; // in the order they first answered
    QString error;                   // why nothing could be sent; empty when the search ran
};

// stop, when given, is asked between answers; true ends the wait early, though answers
// that have already arrived are still taken.
OnvifSearchResult searchOnvif(int waitMs, const std::function<bool()> &stop = {});

} // namespace brevik::onvif
