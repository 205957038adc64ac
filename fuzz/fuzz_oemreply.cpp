// Device replies and OEM envelopes: the "ProducerInfo" reply reader and the envelope
// opener (Base64 decode and decryption) must never crash or read out of bounds.
#include "oem/oemcipher.h"
#include "oem/producerreply.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    parseProducerReply(text, size);
    parseProducerOemId(text, size);
    oem::openOemEnvelope(std::string_view(text, size), "3f8e2c1a9b7d6e54", oem::kDefaultKeyPositions);
    oem::base64Decode(std::string_view(text, size));
    return 0;
}
