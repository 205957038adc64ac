// The OEM side of a simulated device: the cloud identifier its OEM cipher key comes
// from, and reading the OEM ID out of a written "ProducerInfo" envelope.
#pragma once

#include "config.h"

#include <json/json.h>

#include <optional>
#include <string>
#include <string_view>

namespace devsim {

// The device's cloud identifier: its serial, or for a device without one the identifier
// the tools derive from its MAC (MD5 over the MAC + 5, digest bytes 4..11 in hex).
std::string cloudIdOf(const DeviceConfig &cfg);

struct OemWrite {
    bool decoded = false;            // the envelope opened to a JSON object with "OEMID" text
    std::optional<std::string> oemId;
    std::string plaintext;           // what the decryption gave, padding removed
};

// Reads an envelope as the device does, with the key from its own cloud identifier.
OemWrite readOemEnvelope(const DeviceConfig &cfg, std::string_view envelope);

// The record of one write kept in the device's state.
Json::Value oemWriteRecord(const OemWrite &write, std::string_view envelope, bool stored);

} // namespace devsim
