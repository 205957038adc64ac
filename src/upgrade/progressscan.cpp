/*
 * Walks one receive from a device's progress port frame by frame, collecting the percentages of
 * upgrade-progress frames in order and stopping at the device's success or failure code. A byte
 * that is not a frame head, or a header whose body would run past the received bytes, is skipped
 * one byte at a time, so the scan picks up again at the next head after stray bytes.
 */
#include "upgrade/progressscan.h"

#include "sdk/frame.h"

#include <string>

namespace {

using brevik::sdk::kFrameHead;
using brevik::sdk::kMsgUpgradeProgress;
using brevik::sdk::kOffsetBodyLength;
using brevik::sdk::kOffsetMessageId;
using brevik::sdk::kProgressFailure;
using brevik::sdk::kProgressSuccess;
constexpr int kHeaderSize = int(brevik::sdk::kFrameHeaderSize);
constexpr uint8_t kUnfilled = 0xFE;  // what the receive buffer is filled with beforehand

// Little-endian: bytes 0x34, 0x12 read as 0x1234.
uint16_t readU16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
int32_t readI32(const uint8_t *p) { return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)); }

} // namespace

int parseUpgradeProcess(const char *text)
{
    return brevik::sdk::parseProgressBody(text).value_or(-1);
}

ProgressScan scanProgressBuffer(const uint8_t *buffer, int received)
{
    ProgressScan scan;
    int p = 0;
    // Bounded by the buffer size, not by received; the first still-unfilled byte ends the scan.
    while (p < kProgressReceiveSize) {
        const uint8_t b = buffer[p];
        if (b == kUnfilled)
            break;
        if (b != kFrameHead || p + kHeaderSize > received) {
            ++p;
            continue;
        }
        const uint16_t id = readU16(buffer + p + kOffsetMessageId);
        const int32_t bodyLength = readI32(buffer + p + kOffsetBodyLength);
        // A negative length, or one past the received bytes, marks a false head. With 100 bytes
        // received and a head at 90, a body fits only within 100 - 90 - kHeaderSize bytes.
        const bool sane = bodyLength >= 0 && bodyLength <= received - p - kHeaderSize;
        if (!sane) {
            ++p;
            continue;
        }
        if (id == kMsgUpgradeProgress) {
            // Copied into a string so the parser gets NUL-terminated text.
            const std::string body(reinterpret_cast<const char *>(buffer + p + kHeaderSize), size_t(bodyLength));
            const int v = parseUpgradeProcess(body.c_str());
            // Any other value is ignored and the scan goes on to the next frame.
            if (v >= 0 && v <= 100) {
                scan.percents.push_back(v);
            } else if (v == kProgressSuccess) {
                scan.result = 1;
                break;
            } else if (v == kProgressFailure) {
                scan.result = -1;
                break;
            }
        }
        p += kHeaderSize + bodyLength;
    }
    return scan;
}
