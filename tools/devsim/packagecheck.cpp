/*
 * Decides whether a device would accept an upgrade file: it opens the file as a zip archive,
 * parses the InstallDesc entry as a JSON object, requires its Hardware string to equal the
 * device's, then walks UpgradeCommand. Each listed file must exist in the archive; only the logo
 * image is inflated, within a size bound, and passed with the open archive to checkLogoPackage,
 * whose nonzero code is returned unchanged. Other structural faults give
 * SDK_ERR_UPGRADE_INVALID_PACKET, and a hardware mismatch gives SDK_ERR_UPGRADE_HARDWARE.
 */
#include "packagecheck.h"

#include "logopackage.h"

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

// Closes the archive with unzClose when a Zip leaves scope, so every early return in checkPackage
// releases it.
struct ZipCloser {
    void operator()(void *z) const { unzClose(z); }
};
using Zip = std::unique_ptr<void, ZipCloser>;

// An entry's bytes, or nullopt when it is missing, fails its CRC or is larger than `limit`.
std::optional<std::string> readEntry(unzFile zip, const char *name, std::size_t limit)
{
    // The lookup is case-sensitive because the third argument is 1, and a successful lookup makes
    // this entry current for the calls below.
    if (unzLocateFile(zip, name, 1) != UNZ_OK)
        return std::nullopt;
    unz_file_info64 info{};
    // The declared size is checked before anything is inflated, so an oversized entry costs
    // nothing; the running total below also catches a header that understates the size.
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
        || info.uncompressed_size > limit || unzOpenCurrentFile(zip) != UNZ_OK)
        return std::nullopt;
    std::string data;
    std::size_t total = 0;
    char buf[65536];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) {
        total += std::size_t(n);
        // With a 64 KiB limit and 100 KiB of real data, the first read brings total to exactly
        // 65536, which is still allowed; the second brings it to 100 KiB and ends the loop without
        // appending.
        if (total > limit)
            break;
        data.append(buf, std::size_t(n));
    }
    // Closing runs even after a read error or an early break, because minizip reports a CRC
    // mismatch here.
    bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
    if (n < 0 || !crcOk || total > limit)
        return std::nullopt;
    return data;
}


} // namespace

int checkPackage(const std::string &path, const DeviceConfig &device)
{
    Zip zip(unzOpen64(path.c_str()));
    if (!zip)
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    auto text = readEntry(zip.get(), "InstallDesc", kMaxDescription);
    // A missing description, an oversized one and one that is not a JSON object all end in the
    // same invalid-package result.
    auto desc = text ? brevik::sdk::parseJsonObject(*text) : std::nullopt;
    if (!desc)
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    const Json::Value &hardware = (*desc)["Hardware"];
    // Hardware is checked before the commands, so a package for other hardware reports the
    // hardware error even when its command list is also malformed.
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
            // A single missing listed file rejects the whole package.
            if (unzLocateFile(zip.get(), name.c_str(), 1) != UNZ_OK)
                return SDK_ERR_UPGRADE_INVALID_PACKET;
            continue;
        }
        auto entry = readEntry(zip.get(), name.c_str(), kMaxImage);
        if (!entry)
            return SDK_ERR_UPGRADE_INVALID_PACKET;
        // The archive is passed along with the image, so checkLogoPackage can look up further
        // entries; its first nonzero code ends the check.
        if (int r = checkLogoPackage(zip.get(), *entry, device); r != 0)
            return r;
    }
    return 0;
}

} // namespace devsim
