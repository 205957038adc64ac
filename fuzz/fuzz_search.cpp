// A search answer as it arrives in one datagram: the frame, its body and the record filled
// from it. Any bytes give a record whose texts end inside their fields, or none.
#include "sdk/frame.h"
#include "sdk/protocol.h"
#include "sdk/records.h"

#include <cstdint>
#include <cstring>

using namespace brevik::sdk;

namespace {

template <std::size_t N>
void requireTerminated(const char (&field)[N])
{
    if (::memchr(field, '\0', N) == nullptr)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FrameReader reader;
    reader.feed(reinterpret_cast<const char *>(data), size);
    Frame f;
    if (reader.next(f) != FrameReader::Status::Frame)
        return 0;
    auto body = parseBody(f.body);
    if (!body)
        return 0;
    SDK_SEARCH_RECORD rec;
    if (!fillSearchRecord(body->json, rec))
        return 0;
    requireTerminated(rec.hostName);
    requireTerminated(rec.mac);
    requireTerminated(rec.cloudSerial);
    requireTerminated(rec.version);
    if (rec.mac[0] == '\0')
        __builtin_trap();
    SDK_DEVICE_INFO info;
    fillDeviceInfo(body->json, info);
    requireTerminated(info.softwareVersion);
    requireTerminated(info.hardware);
    return 0;
}
