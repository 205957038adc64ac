// UDP broadcast exchanges used by search and the address change without login.
#pragma once

#include "sdk/netio.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace brevik::sdk {

// Where broadcasts go: $BREVIK_BROADCAST if set, else every interface's broadcast address,
// else the limited broadcast address.
std::vector<uint32_t> broadcastAddresses();
// The discovery port; $BREVIK_DISCOVERY_PORT overrides it for isolated test runs.
uint16_t discoveryPort();

// Broadcasts one frame, then hands every well-formed answer frame to `onAnswer` until it
// returns false or the deadline passes. Returns false when nothing could be sent.
bool broadcastExchange(std::string_view frame, const Deadline &deadline,
                       const std::function<bool(const Frame &)> &onAnswer);

} // namespace brevik::sdk
