// A receive from a device's progress port: any bytes give percentages in 0..100 and a
// result of -1, 0 or 1, with no read outside the buffer, no exception and no hang.
#include "upgrade/progressscan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The buffer exactly as the channel fills it: the receive, then 0xFE up to one byte past it.
    const int received = int(std::min<std::size_t>(size, kProgressReceiveSize));
    std::vector<std::uint8_t> buffer(kProgressReceiveSize + 1, 0xFE);
    std::memcpy(buffer.data(), data, std::size_t(received));
    const ProgressScan scan = scanProgressBuffer(buffer.data(), received);
    for (int v : scan.percents)
        if (v < 0 || v > 100)
            __builtin_trap();
    if (scan.result < -1 || scan.result > 1)
        __builtin_trap();

    // The same bytes as a body on their own.
    const std::string body(reinterpret_cast<const char *>(data), size);
    parseUpgradeProcess(body.c_str());
    return 0;
}
