// Any byte string must give a pass or a fail: no out-of-bounds access, no undefined
// behaviour, no hang.
#include "logo/gifdecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Decoding is a pure function of the bytes; a second run must agree with the first.
    const bool first = decodeGifData(data, size);
    if (decodeGifData(data, size) != first)
        __builtin_trap();
    return 0;
}
