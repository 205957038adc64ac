/*
 * Derives the cloud identifier that a simulated device keys its OEM cipher with, opens a written
 * envelope with that key, and turns the outcome into a state record.
 */
#include "oem.h"

#include "oem/oemcipher.h"
#include "sdk/protocol.h"

#include <openssl/evp.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace devsim {

std::string cloudIdOf(const DeviceConfig &cfg)
{
    // A serial takes precedence and is cut to 32 characters.
    if (!cfg.serial.empty())
        return cfg.serial.substr(0, 32);
    std::string hex;
    for (char c : cfg.mac)
        if (c != ':')
            hex += c;
    // Otherwise the MAC digits, colons dropped, are read as one hex number and 5 is added:
    // "00:12:34:56:78:9a" gives "00123456789f" before hashing. Text that is not hex is read only
    // as far as it parses.
    const uint64_t value = std::strtoull(hex.c_str(), nullptr, 16) + 5;
    char text[32];
    std::snprintf(text, sizeof text, "%012" PRIx64, value);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text, std::strlen(text), digest, &size, EVP_md5(), nullptr);
    std::string id;
    for (int i = 4; i < 12; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        id += pair;
    }
    return id;
}

OemWrite readOemEnvelope(const DeviceConfig &cfg, std::string_view envelope)
{
    OemWrite w;
    const auto plain = oem::openOemEnvelope(envelope, cloudIdOf(cfg), oem::kDefaultKeyPositions);
    // An envelope that does not open yields decoded false, no OEM ID and empty plaintext.
    if (!plain)
        return w;
    w.plaintext = *plain;
    const auto doc = brevik::sdk::parseJsonObject(*plain);
    if (doc && (*doc)["OEMID"].isString()) {
        w.decoded = true;
        w.oemId = (*doc)["OEMID"].asString();
    }
    return w;
}

Json::Value oemWriteRecord(const OemWrite &write, std::string_view envelope, bool stored)
{
    Json::Value rec(Json::objectValue);
    rec["envelope"] = std::string(envelope);
    rec["decoded"] = write.decoded;
    // Printable only: a wrong key gives bytes that a state file should not carry raw.
    std::string printable;
    for (unsigned char c : write.plaintext)
        printable += (c >= 0x20 && c < 0x7f) || c == '\n' ? char(c) : '?';
    rec["plaintext"] = printable;
    rec["oemId"] = write.oemId ? Json::Value(*write.oemId) : Json::Value();
    rec["stored"] = stored;
    return rec;
}

} // namespace devsim
