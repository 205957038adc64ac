// A device's byte stream on the command port: any bytes, arriving in any pieces, give
// frames whose body is exactly the announced length within the bound, or a sticky error;
// every body parses or is refused without an exception.
#include "sdk/frame.h"
#include "sdk/protocol.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace brevik::sdk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the piece size, so the same stream is also cut across headers.
    const std::size_t piece = std::size_t(data[0] % 64) + 1;
    ++data;
    --size;
    FrameReader reader;
    std::size_t offset = 0;
    bool failed = false;
    while (offset < size && !failed) {
        const std::size_t n = std::min(piece, size - offset);
        if (offset % 2 == 0) {
            reader.feed(reinterpret_cast<const char *>(data + offset), n);
        } else {
            std::memcpy(reader.prepare(n), data + offset, n);
            reader.commit(n);
        }
        offset += n;
        Frame f;
        for (;;) {
            const FrameReader::Status s = reader.next(f);
            if (s == FrameReader::Status::Error) {
                failed = true;
                if (!reader.failed())
                    __builtin_trap();
                break;
            }
            if (s == FrameReader::Status::NeedMore)
                break;
            if (f.header.bodyLength < 0 || f.header.bodyLength > kMaxBodyLength
                || f.body.size() != std::size_t(f.header.bodyLength))
                __builtin_trap();
            if (auto body = parseBody(f.body); body && !body->json.isObject())
                __builtin_trap();
            parseProgressBody(f.body);
        }
    }
    if (size >= kFrameHeaderSize) {
        FrameHeader h;
        if (decodeHeader(data, h) == HeaderStatus::Ok && (h.bodyLength < 0 || h.bodyLength > kMaxBodyLength))
            __builtin_trap();
    }
    return 0;
}
