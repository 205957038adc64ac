#include "logo/uimage.h"

#include "core/regularfile.h"

#include <QFile>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr std::size_t kHeaderSize = 64;
constexpr std::uint32_t kMagic = 0x27051956;
constexpr std::uint8_t kOsLinux = 5;
constexpr std::uint8_t kArchArm = 2;
constexpr std::uint8_t kTypeKernel = 2;
constexpr std::uint8_t kCompGzip = 1;

void putBig32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Read and write in slices: memory stays the same whatever the data's size.
constexpr std::size_t kChunkSize = 1 << 20;

bool readAll(int fd, std::uint8_t *out, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = read(fd, out, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= std::size_t(n);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

void fillHeader(std::uint8_t *header, std::uint32_t dataCrc, std::uint32_t size, std::uint32_t time,
                std::uint32_t loadAddress, std::uint32_t entryPoint)
{
    std::memset(header, 0, kHeaderSize);
    putBig32(header + 0, kMagic);
    putBig32(header + 8, time);
    putBig32(header + 12, size);
    putBig32(header + 16, loadAddress);
    putBig32(header + 20, entryPoint);
    putBig32(header + 24, dataCrc);
    header[28] = kOsLinux;
    header[29] = kArchArm;
    header[30] = kTypeKernel;
    header[31] = kCompGzip;
    std::memcpy(header + 32, "Linux", 5);
    putBig32(header + 4, std::uint32_t(crc32(0, header, kHeaderSize)));
}

// The data goes out right behind a header-sized gap while its CRC runs; the header is
// written into the gap once the CRC is known.
bool wrap(int dataFd, const struct stat &st, int imageFd, std::uint32_t loadAddress, std::uint32_t entryPoint)
{
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kChunkSize]);
    if (!buffer || lseek(imageFd, off_t(kHeaderSize), SEEK_SET) != off_t(kHeaderSize))
        return false;
    std::size_t left = std::size_t(st.st_size);
    uLong crc = crc32(0, nullptr, 0);
    while (left > 0) {
        const std::size_t n = std::min(left, kChunkSize);
        if (!readAll(dataFd, buffer.get(), n) || !writeAll(imageFd, buffer.get(), n))
            return false;
        crc = crc32(crc, buffer.get(), uInt(n));
        left -= n;
    }
    std::uint8_t header[kHeaderSize];
    fillHeader(header, std::uint32_t(crc), std::uint32_t(st.st_size), std::uint32_t(st.st_mtime), loadAddress,
               entryPoint);
    return pwrite(imageFd, header, kHeaderSize, 0) == ssize_t(kHeaderSize)
        && ftruncate(imageFd, off_t(kHeaderSize) + st.st_size) == 0;
}

bool sameFile(const QByteArray &a, const QByteArray &b)
{
    struct stat sa, sb;
    return stat(a.constData(), &sa) == 0 && stat(b.constData(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

} // namespace

int addUImageHeader(const QString &dataPath, const QString &imagePath, std::uint32_t loadAddress,
                    std::uint32_t entryPoint)
{
    const QByteArray dataName = QFile::encodeName(dataPath);
    const QByteArray imageName = QFile::encodeName(imagePath);
    // Creating the image would truncate the data before it is read.
    if (sameFile(dataName, imageName))
        return -1;
    // The data is opened and measured first: a pipe, a folder or a file too large is refused
    // before the image is touched, so a refusal leaves an existing image as it was.
    const int dataFd = openRegularFile(dataPath);
    if (dataFd < 0)
        return -1;
    struct stat st;
    if (fstat(dataFd, &st) != 0 || st.st_size < 0 || st.st_size > kMaxUImageData) {
        close(dataFd);
        return -1;
    }
    // An existing image is overwritten in place and cut to length at the end: truncating
    // it first would make the filesystem free every page only to allocate them again, which
    // costs as much as the copy itself.
    const int imageFd = open(imageName.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (imageFd < 0) {
        close(dataFd);
        return -1;
    }
    bool ok = wrap(dataFd, st, imageFd, loadAddress, entryPoint);
    close(dataFd);
    if (!ok) {
        // Written in part, it is worse than empty; the result is -1 either way.
        if (ftruncate(imageFd, 0) != 0) {
        }
    }
    if (close(imageFd) != 0)
        ok = false;
    return ok ? 0 : -1;
}
