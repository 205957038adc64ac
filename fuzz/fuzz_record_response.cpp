// The record server's reply, one chunk of at most 2559 bytes as the uploader reads it:
// any bytes give a verdict, with no out-of-bounds access, exception or hang.
#include "oem/recordformat.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size >= std::size_t(RecordFormat::kResponseBufferSize))
        size = RecordFormat::kResponseBufferSize - 1;
    // Exactly the bytes read, no terminator, so a read past the chunk is caught.
    std::vector<char> chunk(data, data + size);
    const RecordFormat::Verdict v = RecordFormat::evaluateResponse(chunk.data(), int(size));
    const bool hasBrace = size > 0 && std::memchr(chunk.data(), '{', size) != nullptr;
    if ((v == RecordFormat::Verdict::NoBrace) == hasBrace)
        __builtin_trap();
    return 0;
}
