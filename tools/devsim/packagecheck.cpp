#include "packagecheck.h"

#include "sdk/protocol.h"
#include "sdk/sdk.h"

#include <unzip.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace devsim {

namespace {

constexpr const char *kLogoImageName = "logo-x.cramfs.img";
constexpr std::size_t kMaxDescription = 64 * 1024;
constexpr std::size_t kMaxImage = 64 * 1024 * 1024;
constexpr uint32_t kImageMagic = 0x27051956;
constexpr uint32_t kCramfsMagic = 0x28CD3D45;

struct ZipCloser {
    void operator()(void *z) const { unzClose(z); }
};
using Zip = std::unique_ptr<void, ZipCloser>;

// An entry's bytes, or nullopt when it is missing, fails its CRC or is larger than `limit`.
std::optional<std::string> readEntry(unzFile zip, const char *name, std::size_t limit)
{
    if (unzLocateFile(zip, name, 1) != UNZ_OK)
        return std::nullopt;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
        || info.uncompressed_size > limit || unzOpenCurrentFile(zip) != UNZ_OK)
        return std::nullopt;
    std::string data;
    std::size_t total = 0;
    char buf[65536];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) {
        total += std::size_t(n);
        if (total > limit)
            break;
        data.append(buf, std::size_t(n));
    }
    bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
    if (n < 0 || !crcOk || total > limit)
        return std::nullopt;
    return data;
}

uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

int checkLogoImage(std::string_view image, const DeviceConfig &device)
{
    if (image.size() < 64 + 4)
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    unsigned char header[64];
    std::memcpy(header, image.data(), 64);
    const uint32_t storedHeaderCrc = be32(header + 4);
    std::memset(header + 4, 0, 4);
    const auto *data = reinterpret_cast<const Bytef *>(image.data() + 64);
    const std::size_t dataSize = image.size() - 64;
    if (be32(header) != kImageMagic || crc32(0, header, 64) != storedHeaderCrc
        || be32(header + 12) != dataSize || crc32(0, data, uInt(dataSize)) != be32(header + 24))
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    if (device.logoFs == "squashfs") {
        if (std::memcmp(data, "hsqs", 4) != 0)
            return SDK_ERR_UPGRADE_INVALID_PACKET;
    } else {
        uint32_t magic = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16
                         | uint32_t(data[3]) << 24;
        if (magic != kCramfsMagic)
            return SDK_ERR_UPGRADE_INVALID_PACKET;
    }
    if (device.logoStart != 0 && device.logoEnd > device.logoStart
        && image.size() >= device.logoEnd - device.logoStart)
        return SDK_ERR_UPGRADE_INVALID_PACKET; // does not fit the logo flash area
    return 0;
}

int checkPackage(const std::string &path, const DeviceConfig &device)
{
    Zip zip(unzOpen64(path.c_str()));
    if (!zip)
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    auto text = readEntry(zip.get(), "InstallDesc", kMaxDescription);
    auto desc = text ? brevik::sdk::parseJsonObject(*text) : std::nullopt;
    if (!desc)
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    const Json::Value &hardware = (*desc)["Hardware"];
    if (!hardware.isString() || hardware.asString() != device.hardware)
        return SDK_ERR_UPGRADE_HARDWARE;
    const Json::Value &commands = (*desc)["UpgradeCommand"];
    if (!commands.isArray() || commands.empty())
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    for (const auto &c : commands) {
        if (!c.isObject() || !c["FileName"].isString())
            return SDK_ERR_UPGRADE_INVALID_PACKET;
        std::string name = c["FileName"].asString();
        // Firmware images are only looked up: their bytes are the burner's business, and
        // inflating megabytes per device would make the simulator the slowest part of a test.
        if (name != kLogoImageName) {
            if (unzLocateFile(zip.get(), name.c_str(), 1) != UNZ_OK)
                return SDK_ERR_UPGRADE_INVALID_PACKET;
            continue;
        }
        auto entry = readEntry(zip.get(), name.c_str(), kMaxImage);
        if (!entry)
            return SDK_ERR_UPGRADE_INVALID_PACKET;
        {
            int r = checkLogoImage(*entry, device);
            if (r != 0)
                return r;
        }
    }
    return 0;
}

} // namespace devsim
