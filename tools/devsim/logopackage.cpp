/*
 * Checks and unpacks logo packages the way a simulated device would. checkLogoPackage takes an
 * open zip and the image bytes already read from it. It accepts them only when the entry list, the
 * 64-byte big-endian header, both CRC-32 sums, the flash area and the file-system magic all agree.
 * storeLogoPictures reopens the package from its path, reads the image itself and unpacks what
 * follows the header into a folder: squashfs through an unsquashfs child process with a time
 * limit, cramfs through an in-process walk of its inodes. A failure while unpacking just stops,
 * leaving whatever was already written.
 */
#include "logopackage.h"

#include "sdk/sdk.h"

#include <unzip.h>
#include <zlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

extern char **environ;

namespace devsim {

namespace fs = std::filesystem;

namespace {

constexpr const char *kLogoImageName = "logo-x.cramfs.img";
constexpr uint32_t kImageMagic = 0x27051956;
constexpr uint32_t kCramfsMagic = 0x28CD3D45;
constexpr std::size_t kMaxImage = 64 * 1024 * 1024;
constexpr int kMaxFiles = 1024;
constexpr int kMaxDepth = 16;
constexpr int kUnsquashWaitMs = 20000;

// The image header stores its words big-endian; the cramfs inside the image is read little-endian
// with le32.
uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t le32(std::string_view b, std::size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.data()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Lists at most 16 entry names, which is enough to tell apart any list other than the expected
// two. A name is cut at 255 bytes, and the walk ends at the first entry whose info cannot be read.
std::vector<std::string> entryNames(unzFile zip)
{
    std::vector<std::string> names;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK && names.size() < 16; r = unzGoToNextFile(zip)) {
        char name[256] = {};
        if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        names.emplace_back(name);
    }
    return names;
}

// Reads the logo image entry, looked up case-sensitively, into memory. Returns nothing when the
// archive or entry cannot be opened or a read fails. It also returns nothing when the data grows
// past kMaxImage: the loop then stops with n > 0, so the n == 0 test rejects the image.
std::optional<std::string> readImage(const std::string &packagePath)
{
    unzFile zip = unzOpen64(packagePath.c_str());
    if (!zip)
        return std::nullopt;
    std::optional<std::string> out;
    if (unzLocateFile(zip, kLogoImageName, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        std::string data;
        char buf[65536];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0 && data.size() <= kMaxImage)
            data.append(buf, std::size_t(n));
        if (unzCloseCurrentFile(zip) == UNZ_OK && n == 0)
            out = std::move(data);
    }
    unzClose(zip);
    return out;
}

// A cramfs walk that writes each regular file below root; stops at the first thing that
// does not add up.
struct CramfsUnpacker {
    std::string_view fsys;
    int files = 0;

    // Each file starts with one 4-byte pointer per 4096-byte block, each giving where that block's
    // compressed data ends; the first block starts right after the pointers. For size 10000:
    // blocks = 9999 / 4096 + 1 = 3, so the table is 12 bytes. A pointer that goes backwards or
    // past the image, a block that does not inflate, or a total other than size fails the file.
    bool file(const fs::path &target, uint32_t size, std::size_t offset)
    {
        const uint32_t blocks = size == 0 ? 0 : (size - 1) / 4096 + 1;
        if (offset + std::size_t(blocks) * 4 > fsys.size())
            return false;
        std::string content;
        std::size_t start = offset + std::size_t(blocks) * 4;
        for (uint32_t i = 0; i < blocks; ++i) {
            const std::size_t end = le32(fsys, offset + i * 4);
            if (end < start || end > fsys.size())
                return false;
            // Each block inflates to at most 4096 bytes; a block that would be larger makes
            // uncompress fail.
            unsigned char out[4096];
            uLongf produced = sizeof out;
            if (uncompress(out, &produced, reinterpret_cast<const Bytef *>(fsys.data() + start), uLong(end - start))
                != Z_OK)
                return false;
            content.append(reinterpret_cast<const char *>(out), produced);
            start = end;
        }
        if (content.size() != size)
            return false;
        std::ofstream f(target, std::ios::binary | std::ios::trunc);
        f.write(content.data(), std::streamsize(content.size()));
        return bool(f);
    }

    // Walks one directory's inode list of size bytes starting at offset, depth levels below the
    // root.
    bool directory(const fs::path &dir, std::size_t offset, uint32_t size, int depth)
    {
        if (depth > kMaxDepth || offset + size > fsys.size())
            return false;
        std::error_code ec;
        fs::create_directories(dir, ec);
        std::size_t at = offset;
        while (at + 12 <= offset + size) {
            if (++files > kMaxFiles)
                return false;
            // Inode words: the mode is in the low 16 bits of the first word and the size in the
            // low 24 bits of the second. The third holds the name length in 4-byte units in its
            // low 6 bits and the data offset in 4-byte units in the rest.
            const uint32_t mode = le32(fsys, at) & 0xFFFF, entrySize = le32(fsys, at + 4) & 0xFFFFFF;
            const uint32_t w2 = le32(fsys, at + 8);
            const std::size_t nameBytes = (w2 & 0x3F) * 4, target = std::size_t(w2 >> 6) * 4;
            if (nameBytes == 0 || at + 12 + nameBytes > offset + size)
                return false;
            std::string name(fsys.substr(at + 12, nameBytes));
            // Names are padded with NULs to a multiple of 4, so the name is cut at the first NUL.
            name.resize(std::strlen(name.c_str()));
            at += 12 + nameBytes;
            // A name that could step out of dir ends the whole walk, not just this entry.
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
                return false;
            // Directories recurse and regular files are written; any other type is skipped but
            // still counted against kMaxFiles.
            if ((mode & 0xF000) == 0x4000) {
                if (!directory(dir / name, target, entrySize, depth + 1))
                    return false;
            } else if ((mode & 0xF000) == 0x8000) {
                if (!file(dir / name, entrySize, target))
                    return false;
            }
        }
        return true;
    }
};

// Runs unsquashfs from PATH with stdout and stderr sent to /dev/null, then polls every 20 ms.
// After kUnsquashWaitMs (20 s) it kills and reaps the child. A failed spawn or a non-zero exit is
// ignored, since the caller keeps whatever was unpacked.
void unsquash(const std::string &image, const fs::path &dest)
{
    const std::string destText = dest.string();
    const char *argv[] = {"unsquashfs", "-no-progress", "-d", destText.c_str(), image.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, "unsquashfs", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        return;
    for (int waited = 0;; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        if (waited >= kUnsquashWaitMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

// A configured area needs both ends non-zero. Otherwise the three listed boards get a 0x10000-byte
// area and every other hardware a 0x20000-byte one.
DeviceLogoArea deviceLogoArea(const DeviceConfig &device)
{
    if (device.logoStart != 0 && device.logoEnd != 0)
        return {device.logoStart, device.logoEnd};
    for (const char *small : {"HI3511-BB1.0", "HI3511-AB1.0", "HI3511-IPC"})
        if (device.hardware == small)
            return {0x34770000u, 0x34780000u};
    return {0x349E0000u, 0x34A00000u};
}

int checkLogoPackage(void *zip, std::string_view image, const DeviceConfig &device)
{
    if (entryNames(static_cast<unzFile>(zip)) != std::vector<std::string>{"InstallDesc", kLogoImageName})
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    // At least the header plus 4 bytes, so that the file-system magic right after the header can
    // be read.
    if (image.size() < 64 + 4)
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    unsigned char header[64];
    std::memcpy(header, image.data(), 64);
    // The header CRC is taken over the header with its own CRC field zeroed, so a copy is patched
    // before checksumming.
    const uint32_t storedHeaderCrc = be32(header + 4);
    std::memset(header + 4, 0, 4);
    const auto *data = reinterpret_cast<const Bytef *>(image.data() + 64);
    const std::size_t dataSize = image.size() - 64;
    const DeviceLogoArea area = deviceLogoArea(device);
    // Header words: data size at 12, data CRC at 24, and the area start and end at 16 and 20.
    if (be32(header) != kImageMagic || crc32(0, header, 64) != storedHeaderCrc || be32(header + 12) != dataSize
        || crc32(0, data, uInt(dataSize)) != be32(header + 24) || be32(header + 16) != area.start
        || be32(header + 20) != area.end)
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    const bool squashfs = std::memcmp(data, "hsqs", 4) == 0;
    const bool cramfs = le32(image, 64) == kCramfsMagic;
    // Any logoFs other than "squashfs" demands the cramfs magic.
    if (device.logoFs == "squashfs" ? !squashfs : !cramfs)
        return SDK_ERR_UPGRADE_INVALID_PACKET;
    // The whole image, header included, must be strictly smaller than the area. With the
    // 0x20000-byte default area, an image of 131072 bytes is refused and one of 131071 passes.
    if (int64_t(image.size()) >= int64_t(area.end) - int64_t(area.start))
        return SDK_ERR_UPGRADE_INVALID_PACKET;  // does not fit the logo flash area
    return 0;
}

void storeLogoPictures(const std::string &packagePath, const DeviceConfig &device, const std::string &dir)
{
    const std::optional<std::string> image = readImage(packagePath);
    if (!image || image->size() < 64 + 4)
        return;
    std::error_code ec;
    // Clearing dir first means no file from an earlier burn survives, even if this unpack fails.
    fs::remove_all(dir, ec);
    // Skips the 64-byte header; the file system starts right after it.
    const std::string_view fsys = std::string_view(*image).substr(64);
    if (device.logoFs == "squashfs") {
        // The squashfs bytes go to a sibling file because unsquashfs reads from a path; that file
        // is removed once the child has ended.
        const std::string raw = dir + ".squashfs";
        {
            std::ofstream f(raw, std::ios::binary | std::ios::trunc);
            f.write(fsys.data(), std::streamsize(fsys.size()));
        }
        unsquash(raw, dir);
        fs::remove(raw, ec);
        return;
    }
    // 76 bytes covers the 64-byte superblock and the 12-byte root inode that is read next.
    if (fsys.size() < 76)
        return;
    CramfsUnpacker unpacker{fsys};
    // The root inode follows the superblock: its size comes from offset 68 and its data offset
    // from offset 72, decoded as in directory().
    const uint32_t rootSize = le32(fsys, 68) & 0xFFFFFF;
    const std::size_t rootOffset = std::size_t(le32(fsys, 72) >> 6) * 4;
    fs::create_directories(dir, ec);
    // An empty root leaves just the empty folder.
    if (rootSize > 0)
        unpacker.directory(dir, rootOffset, rootSize, 0);
}

} // namespace devsim
