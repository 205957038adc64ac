// A camera's answer to a device-service request, as the client reads it: the envelope or
// fault, then every reader of a payload. Any bytes give an error or a payload inside the
// document, and bounded texts.
#include "onvif/deviceanswers.h"
#include "onvif/soapenvelope.h"

#include <cstdint>

using namespace brevik::onvif;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the HTTP status the bytes came with.
    static const long statuses[] = {200, 400, 401, 500};
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const SoapAnswer a = readSoapAnswer(statuses[data[0] % 4], body);
    if (bool(a.error) == a.payload.has_value())
        __builtin_trap();
    if (a.error.detail.size() > 1000)
        __builtin_trap();
    if (!a.payload)
        return 0;
    readUtcDateTime(*a.payload);
    readDeviceInformation(*a.payload);
    readMac(*a.payload);
    readServiceHttpUpgrade(*a.payload);
    readCapabilitiesHttpUpgrade(*a.payload);
    if (const auto s = readUpgradeStart(*a.payload); s && (s->uploadDelaySecs < 0 || s->expectedDownSecs < 0))
        __builtin_trap();
    return 0;
}
