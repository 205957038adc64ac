// The libjpeg wrapper must turn every fatal library error into a failed result.
#include "logo/jpegdecoder.h"

namespace {

// libjpeg decodes pictures of up to 65500 x 65500 pixels by filling in missing data;
// that is slow rather than wrong, so the fuzzer skips frames declaring huge sizes.
bool declaresHugeFrame(const std::uint8_t *data, std::size_t size)
{
    for (std::size_t i = 0; i + 8 < size; ++i) {
        if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xCF || data[i + 1] == 0xC4
            || data[i + 1] == 0xC8 || data[i + 1] == 0xCC)
            continue;
        const unsigned height = unsigned(data[i + 5] << 8 | data[i + 6]);
        const unsigned width = unsigned(data[i + 7] << 8 | data[i + 8]);
        if (std::uint64_t(width) * height > 4u * 1024 * 1024)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (declaresHugeFrame(data, size))
        return 0;
    const JpegLogoInfo info = decodeJpegData(data, size);
    if (info.ok && (info.width < 0 || info.height <= 0 || (info.width & 1)))
        __builtin_trap();
    return 0;
}
