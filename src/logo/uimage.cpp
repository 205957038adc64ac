#include "logo/uimage.h"

#include <QFile>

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

void fillHeader(std::uint8_t *header, const std::uint8_t *data, std::uint32_t size, std::uint32_t time,
                std::uint32_t loadAddress, std::uint32_t entryPoint)
{
    std::memset(header, 0, kHeaderSize);
    putBig32(header + 0, kMagic);
    putBig32(header + 8, time);
    putBig32(header + 12, size);
    putBig32(header + 16, loadAddress);
    putBig32(header + 20, entryPoint);
    putBig32(header + 24, std::uint32_t(crc32(0, data, size)));
    header[28] = kOsLinux;
    header[29] = kArchArm;
    header[30] = kTypeKernel;
    header[31] = kCompGzip;
    std::memcpy(header + 32, "Linux", 5);
    putBig32(header + 4, std::uint32_t(crc32(0, header, kHeaderSize)));
}

bool wrap(int dataFd, int imageFd, std::uint32_t loadAddress, std::uint32_t entryPoint)
{
    struct stat st;
    if (fstat(dataFd, &st) != 0 || st.st_size < 0 || st.st_size > kMaxUImageData)
        return false;
    const std::size_t size = std::size_t(st.st_size);
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kHeaderSize + size]);
    if (!buffer || !readAll(dataFd, buffer.get() + kHeaderSize, size))
        return false;
    fillHeader(buffer.get(), buffer.get() + kHeaderSize, std::uint32_t(size), std::uint32_t(st.st_mtime),
               loadAddress, entryPoint);
    return writeAll(imageFd, buffer.get(), kHeaderSize + size);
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
    const int imageFd = open(imageName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (imageFd < 0)
        return -1;
    bool ok = false;
    const int dataFd = open(dataName.constData(), O_RDONLY | O_CLOEXEC);
    if (dataFd >= 0) {
        ok = wrap(dataFd, imageFd, loadAddress, entryPoint);
        close(dataFd);
    }
    if (!ok) {
        // A partly written image is worse than an empty one; the result is -1 either way.
        if (ftruncate(imageFd, 0) != 0) {
        }
    }
    if (close(imageFd) != 0)
        ok = false;
    return ok ? 0 : -1;
}
