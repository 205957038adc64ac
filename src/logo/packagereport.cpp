/*
 * Inspects an upgrade package that the operator names and returns a report of shown lines and
 * found problems. inspectUpgradeFile opens the zip through a descriptor checked as a regular file,
 * lists its entries, reads InstallDesc and checks that each image it names is present. For a logo
 * package it then checks the exact entry order and reads the wrapped image. inspectWrappedImage
 * checks the 64-byte header, then looks at the file system inside: a squashfs superblock,
 * optionally listed by unsquashfs, or a cramfs tree whose blocks are each inflated. Most checks
 * add a problem and carry on, so one report can list several faults.
 */
#include "logo/packagereport.h"

#include "core/regularfile.h"
#include "core/toolrun.h"
#include "logo/cramfsformat.h"
#include "logo/logopackage.h"
#include "sdk/protocol.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unzip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Upper bound on the InstallDesc entry's bytes; readCurrent refuses anything larger.
constexpr qint64 kMaxInstallDesc = 64 * 1024;
// Entries listed from the archive before the listing stops with a problem.
constexpr int kMaxEntries = 256;
// Directory records the cramfs walk visits, counted over all directories together.
constexpr int kMaxFsEntries = 4096;
// Deepest directory nesting the cramfs walk recurses into.
constexpr int kMaxDepth = 32;
// Total bytes inflated across all cramfs files, which bounds the work done on a crafted image.
constexpr qint64 kMaxInflated = 64 * 1024 * 1024;
// Value the wrapped image header's first big-endian word is compared against.
constexpr std::uint32_t kImageMagic = 0x27051956;
constexpr int kToolWaitMs = 30000;
// Output bytes of unsquashfs that runTool keeps (1 MiB).
constexpr int kToolOutputKept = 1 << 20;

// Big-endian word at `at`, with no bounds check: callers first make sure four bytes are there,
// e.g. bytes 00 00 01 02 give 258.
std::uint32_t be32(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(b.constData()) + at;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Word at `at` through cramfs::get32, with no bounds check; the caller must keep at + 4 within b.
std::uint32_t le32(const QByteArray &b, qint64 at)
{
    return cramfs::get32(reinterpret_cast<const std::uint8_t *>(b.constData()) + at);
}

// Little-endian: bytes 34 12 give 0x1234.
std::uint16_t le16(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(b.constData()) + at;
    return std::uint16_t(p[0] | p[1] << 8);
}

// Two 32-bit words, the low one first.
std::uint64_t le64(const QByteArray &b, int at)
{
    return std::uint64_t(le32(b, at)) | std::uint64_t(le32(b, at + 4)) << 32;
}

// Always eight digits with a lowercase prefix: 255 becomes "0x000000ff", then "0X000000FF" after
// toUpper, and "0x000000FF" after the replace.
QString hex(std::uint32_t v)
{
    return QStringLiteral("0x%1").arg(v, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

// Device and file texts may hold anything: only printable ASCII is shown as it is.
QString printable(const QByteArray &bytes)
{
    // Bytes from 0x80 up fail one of the two tests whether char is signed or not, so they also
    // become '?'.
    QString s;
    for (char c : bytes)
        s += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : QChar(u'?');
    return s;
}

// Up to size bytes from at, cut at the first NUL; a field with no NUL is kept whole, and one
// running past the end comes out shorter.
QByteArray cString(const QByteArray &b, int at, int size)
{
    const QByteArray field = b.mid(at, size);
    const int nul = field.indexOf('\0');
    return nul < 0 ? field : field.left(nul);
}

// Deleter so the unique_ptr closes the archive on every return path.
struct ZipCloser {
    void operator()(void *z) const { unzClose(z); }
};

// The archive is read through a descriptor already known to be a regular file: minizip
// would open the path again itself, and a pipe swapped in there would block it.
voidpf ZCALLBACK openDescriptor(voidpf, const void *descriptor, int)
{
    // minizip owns and closes its FILE, so it gets its own close-on-exec duplicate; the caller
    // still closes the original descriptor.
    const int fd = ::fcntl(*static_cast<const int *>(descriptor), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    FILE *file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

// Why the file named by the operator cannot be inspected, or empty when it is open in fd.
QString openUpgradeFile(const QString &path, int &fd)
{
    // The errno values below are what openRegularFile leaves when it returns a negative
    // descriptor.
    fd = openRegularFile(path);
    if (fd >= 0)
        return {};
    if (errno == ENOENT)
        return QStringLiteral("the file does not exist");
    if (errno == EINVAL)
        return QStringLiteral("not a regular file");
    return QStringLiteral("the file cannot be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
}

// The current entry's bytes; empty with a problem when it is larger than limit or broken.
bool readCurrent(unzFile zip, qint64 limit, QByteArray &out, QString &why)
{
    // The declared size is checked first so that an oversized entry is refused before anything is
    // inflated.
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        why = QStringLiteral("unreadable entry");
        return false;
    }
    if (info.uncompressed_size > quint64(limit)) {
        why = QStringLiteral("larger than %1 bytes").arg(limit);
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        why = QStringLiteral("cannot be opened");
        return false;
    }
    out.clear();
    // The declared size may be false, so the loop enforces the limit on the bytes really read.
    char buf[65536];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) {
        if (out.size() + n > limit)
            break;
        out.append(buf, n);
    }
    const int close = unzCloseCurrentFile(zip);
    // After a break, n still holds the chunk that would have passed the limit, so the second test
    // catches an entry larger than it declared; n < 0 is a read error.
    if (n < 0 || out.size() + n > limit || close != UNZ_OK) {
        why = close == UNZ_CRCERROR ? QStringLiteral("fails its CRC") : QStringLiteral("is damaged");
        return false;
    }
    return true;
}

// Inflates one cramfs block; -1 when it is not a complete zlib stream of at most 4096 bytes.
int inflateBlock(const QByteArray &image, qint64 from, qint64 to)
{
    // The span must lie inside the image and be no longer than two blocks plus 64 bytes; inflate
    // never sees bytes beyond it.
    if (from > to || to > image.size() || to - from > 2 * qint64(cramfs::kBlockSize) + 64)
        return -1;
    std::uint8_t out[cramfs::kBlockSize];
    z_stream s{};
    if (inflateInit(&s) != Z_OK)
        return -1;
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(image.constData() + from));
    s.avail_in = uInt(to - from);
    s.next_out = out;
    s.avail_out = sizeof out;
    // Z_FINISH on a fixed buffer: output that needs more than one block's room ends without
    // Z_STREAM_END and is refused.
    const int r = inflate(&s, Z_FINISH);
    const int produced = int(sizeof out - s.avail_out);
    inflateEnd(&s);
    return r == Z_STREAM_END ? produced : -1;
}

// Walk state for one image; `entries` and `inflated` run across the whole tree, so the limits hold
// for the image and not per directory.
struct CramfsWalk {
    const QByteArray &image;
    qint64 fsSize;
    PackageReport &report;
    int entries = 0;
    qint64 inflated = 0;

    // Returns false so that callers can stop with `return fail(...)` and unwind the whole
    // recursion.
    bool fail(const QString &what)
    {
        report.problems << QStringLiteral("cramfs: ") + what;
        return false;
    }

    // Checks that each of a file's blocks inflates and that the blocks together give exactly its
    // declared size.
    bool file(const QString &path, std::uint32_t size, qint64 offset)
    {
        const std::uint32_t blocks = cramfs::blockCount(size);
        if (size == 0)
            return true;
        // A file starts with one 4-byte pointer per block; its compressed data follows the table.
        // Each pointer holds the end of its block, and the next block starts there.
        if (offset + qint64(blocks) * 4 > fsSize)
            return fail(path + QStringLiteral(": block pointers outside the image"));
        qint64 start = offset + qint64(blocks) * 4;
        qint64 total = 0;
        for (std::uint32_t i = 0; i < blocks; ++i) {
            // Example: offset 100 with two blocks puts the pointers at 100 and 104; block 0 spans
            // 108 up to the value at 100, and block 1 spans from there to the value at 104.
            const qint64 end = le32(image, offset + qint64(i) * 4);
            const int n = end > fsSize ? -1 : inflateBlock(image, start, end);
            if (n < 0)
                return fail(path + QStringLiteral(": block %1 is damaged").arg(i));
            total += n;
            inflated += n;
            if (inflated > kMaxInflated)
                return fail(QStringLiteral("more data than a logo image holds"));
            start = end;
        }
        // Catches blocks that inflate cleanly but to the wrong total length.
        if (total != size)
            return fail(path + QStringLiteral(": %1 bytes inflated, %2 expected").arg(total).arg(size));
        return true;
    }

    // Walks one directory's records in place, lists each child and recurses into subdirectories
    // one level deeper.
    bool directory(const QString &path, qint64 offset, std::uint32_t size, int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("directories nested too deep"));
        if (offset < 0 || offset + size > fsSize)
            return fail(path + QStringLiteral(": directory outside the image"));
        qint64 at = offset;
        while (at < offset + qint64(size)) {
            if (++entries > kMaxFsEntries)
                return fail(QStringLiteral("too many entries"));
            if (at + qint64(cramfs::kInodeSize) > offset + size)
                return fail(path + QStringLiteral(": truncated directory record"));
            // Three words per record, with the name right after them, padded to a multiple of four
            // bytes.
            const std::uint32_t w0 = le32(image, at), w1 = le32(image, at + 4), w2 = le32(image, at + 8);
            // Mode in the low 16 bits of w0, size in the low 24 bits of w1, and the name length in
            // 4-byte units in the low 6 bits of w2.
            const std::uint32_t mode = w0 & 0xFFFF, entrySize = w1 & 0xFFFFFF, nameBytes = (w2 & 0x3F) * 4;
            // Child's offset in 4-byte units in the top 26 bits: w2 = 0xC83 gives 3 * 4 = 12 name
            // bytes and (3203 >> 6) * 4 = 200.
            const qint64 target = qint64(w2 >> 6) * 4;
            if (nameBytes == 0 || at + 12 + nameBytes > offset + size)
                return fail(path + QStringLiteral(": bad name in a directory record"));
            const QString name = printable(cString(image, int(at + 12), int(nameBytes)));
            const QString child = path + QLatin1Char('/') + name;
            at += 12 + nameBytes;
            const std::uint32_t type = mode & 0xF000;
            // 0x4000 and 0x8000 are the POSIX directory and regular-file type bits; a directory of
            // size 0 is listed but not entered.
            if (type == 0x4000) {
                report.lines << QStringLiteral("  %1/").arg(child);
                if (entrySize > 0 && !directory(child, target, entrySize, depth + 1))
                    return false;
            } else if (type == 0x8000) {
                report.lines << QStringLiteral("  %1 %2").arg(child).arg(entrySize);
                if (!file(child, entrySize, target))
                    return false;
            } else {
                // Links, devices and the like are listed with their octal mode, and their data is
                // not checked.
                report.lines << QStringLiteral("  %1 (mode %2)").arg(child).arg(mode, 0, 8);
            }
        }
        return true;
    }
};

// The listing is an extra: a missing unsquashfs or temporary directory leaves no problem, while a
// run that fails does.
void listSquashfsWithTool(const QByteArray &image, PackageReport &report)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("unsquashfs"));
    QTemporaryDir dir;
    if (tool.isEmpty() || !dir.isValid())
        return;
    QFile f(dir.filePath(QStringLiteral("image")));
    if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
        return;
    f.close();
    // unsquashfs reads a file, so the image is first written into a temporary directory, which is
    // removed when dir goes out of scope.
    const ToolRun run = runTool(tool, {QStringLiteral("-lls"), f.fileName()}, kToolWaitMs, kToolOutputKept);
    if (!run.started) {
        report.problems << QStringLiteral("squashfs: unsquashfs did not start: ") + run.error;
        return;
    }
    if (!run.finished) {
        report.problems << QStringLiteral("squashfs: unsquashfs did not finish");
        return;
    }
    if (!run.succeeded()) {
        report.problems << QStringLiteral("squashfs: unsquashfs refuses the image");
        return;
    }
    // Only ls-style lines for directories, files and links are kept; headers and blank lines are
    // dropped.
    const QList<QByteArray> out = run.output.split('\n');
    for (const QByteArray &line : out)
        if (!line.trimmed().isEmpty() && (line.startsWith('d') || line.startsWith('-') || line.startsWith('l')))
            report.lines << QStringLiteral("  ") + printable(line.trimmed());
}

} // namespace

// Shows Hardware and Vendor and, when imageNames is given, collects the FileName of each upgrade
// command for the caller's checks.
void inspectInstallDesc(const QByteArray &text, PackageReport &report, QStringList *imageNames)
{
    const auto desc = brevik::sdk::parseJsonObject(std::string_view(text.constData(), size_t(text.size())));
    if (!desc) {
        report.problems << QStringLiteral("InstallDesc is not a JSON object");
        return;
    }
    // A missing or non-text field adds a problem and shows as an empty value, so both lines still
    // appear.
    auto field = [&](const char *key) {
        const Json::Value &v = (*desc)[key];
        if (!v.isString()) {
            report.problems << QStringLiteral("InstallDesc has no text \"%1\"").arg(QLatin1String(key));
            return QString();
        }
        return printable(QByteArray::fromStdString(v.asString()));
    };
    report.lines << QStringLiteral("Hardware: ") + field("Hardware");
    report.lines << QStringLiteral("Vendor: ") + field("Vendor");
    const Json::Value &commands = (*desc)["UpgradeCommand"];
    // Without a non-empty command list there are no image names to check, so the inspection stops.
    if (!commands.isArray() || commands.empty()) {
        report.problems << QStringLiteral("InstallDesc has no \"UpgradeCommand\" list");
        return;
    }
    for (const Json::Value &c : commands) {
        if (!c.isObject() || !c["FileName"].isString()) {
            report.problems << QStringLiteral("InstallDesc names no file in an upgrade command");
            continue;
        }
        // Names are collected raw; they go through printable only when a problem quotes them.
        if (imageNames)
            *imageNames << QString::fromStdString(c["FileName"].asString());
    }
}

// Reads fixed little-endian fields of the 96-byte superblock and reports every mismatch, not just
// the first.
void inspectSquashfsSuperblock(const QByteArray &image, PackageReport &report)
{
    if (image.size() < 96) {
        report.problems << QStringLiteral("squashfs: image shorter than its superblock");
        return;
    }
    const std::uint32_t inodes = le32(image, 4), blockSize = le32(image, 12);
    const std::uint16_t compression = le16(image, 20), blockLog = le16(image, 22);
    const std::uint16_t major = le16(image, 28), minor = le16(image, 30);
    const std::uint64_t bytesUsed = le64(image, 40);
    report.lines << QStringLiteral("file system: squashfs %1.%2, %3 inodes, %4 bytes used, block size %5")
                        .arg(major)
                        .arg(minor)
                        .arg(inodes)
                        .arg(bytesUsed)
                        .arg(blockSize);
    if (major != 4 || minor != 0)
        report.problems << QStringLiteral("squashfs: version %1.%2 instead of 4.0").arg(major).arg(minor);
    // The block size must be exactly 2 to the logged power between 12 and 20; for example, 17
    // requires 131072.
    if (blockLog < 12 || blockLog > 20 || blockSize != (1u << blockLog))
        report.problems << QStringLiteral("squashfs: block size and its logarithm disagree");
    if (compression < 1 || compression > 6)
        report.problems << QStringLiteral("squashfs: unknown compression %1").arg(compression);
    if (bytesUsed > std::uint64_t(image.size()))
        report.problems << QStringLiteral("squashfs: uses %1 bytes, the image has %2").arg(bytesUsed).arg(image.size());
}

// Checks the superblock, then walks the tree from the root record, which follows the 64-byte
// superblock area.
void inspectCramfs(const QByteArray &image, PackageReport &report)
{
    if (image.size() < qsizetype(cramfs::kSuperblockSize)) {
        report.problems << QStringLiteral("cramfs: image shorter than its superblock");
        return;
    }
    const std::uint32_t size = le32(image, 4), flags = le32(image, 8), storedCrc = le32(image, 32);
    const std::uint32_t files = le32(image, 44);
    report.lines << QStringLiteral("file system: cramfs, %1 bytes, %2 files, name \"%3\"")
                        .arg(size)
                        .arg(files)
                        .arg(printable(cString(image, 48, 16)));
    if (image.mid(16, 16) != "Compressed ROMFS")
        report.problems << QStringLiteral("cramfs: no \"Compressed ROMFS\" signature");
    // A size outside the image would send the walk and the CRC outside the data, so the inspection
    // ends here.
    if (size < cramfs::kSuperblockSize || size > std::uint64_t(image.size())) {
        report.problems << QStringLiteral("cramfs: claims %1 bytes, the image has %2").arg(size).arg(image.size());
        return;
    }
    if (flags & 1) {  // version 2 images carry a CRC of the whole file system
        // The CRC covers the first `size` bytes with its own field zeroed, so a copy is changed
        // and the image is left as it is.
        QByteArray copy = image.left(int(size));
        std::memset(copy.data() + 32, 0, 4);
        const std::uint32_t crc =
            std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(copy.constData()), uInt(copy.size())));
        report.lines << QStringLiteral("  CRC %1 %2").arg(hex(storedCrc), crc == storedCrc ? "ok" : "WRONG");
        if (crc != storedCrc)
            report.problems << QStringLiteral("cramfs: CRC %1 stored, %2 computed").arg(hex(storedCrc), hex(crc));
    }
    // Root record words 1 and 2 at 68 and 72 give the root directory's size and offset; the empty
    // path makes children show as "/name".
    const std::uint32_t rootW1 = le32(image, 68), rootW2 = le32(image, 72);
    CramfsWalk walk{image, qint64(size), report};
    walk.directory(QString(), qint64(rootW2 >> 6) * 4, rootW1 & 0xFFFFFF, 0);
}

// Checks a 64-byte big-endian header followed by the file system as data, then picks cramfs or
// squashfs by the data's first bytes.
void inspectWrappedImage(const QByteArray &image, PackageReport &report, bool listWithTool)
{
    if (image.size() < 64) {
        report.problems << QStringLiteral("image shorter than its 64-byte header");
        return;
    }
    QByteArray header = image.left(64);
    const std::uint32_t magic = be32(header, 0), storedHeaderCrc = be32(header, 4), dataSize = be32(header, 12);
    const std::uint32_t load = be32(header, 16), entry = be32(header, 20), storedDataCrc = be32(header, 24);
    // The header CRC is computed with its own field zeroed; the stored value was read before that.
    std::memset(header.data() + 4, 0, 4);
    const auto headerCrc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(header.constData()), 64));
    // The data is everything after the header, so the size and data CRC checks compare against the
    // bytes actually present.
    const QByteArray data = image.mid(64);
    const auto dataCrc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    auto verdict = [](bool ok) { return ok ? QStringLiteral("ok") : QStringLiteral("WRONG"); };
    report.lines << QStringLiteral("image header:");
    report.lines << QStringLiteral("  magic %1 %2").arg(hex(magic), verdict(magic == kImageMagic));
    report.lines << QStringLiteral("  header CRC %1 %2").arg(hex(storedHeaderCrc), verdict(headerCrc == storedHeaderCrc));
    report.lines << QStringLiteral("  data size %1 %2").arg(dataSize).arg(verdict(dataSize == std::uint32_t(data.size())));
    report.lines << QStringLiteral("  load address %1").arg(hex(load));
    report.lines << QStringLiteral("  entry point %1").arg(hex(entry));
    report.lines << QStringLiteral("  data CRC %1 %2").arg(hex(storedDataCrc), verdict(dataCrc == storedDataCrc));
    report.lines << QStringLiteral("  os %1, arch %2, type %3, comp %4, name \"%5\"")
                        .arg(quint8(image[28]))
                        .arg(quint8(image[29]))
                        .arg(quint8(image[30]))
                        .arg(quint8(image[31]))
                        .arg(printable(cString(image, 32, 32)));
    if (magic != kImageMagic)
        report.problems << QStringLiteral("image header: wrong magic");
    if (headerCrc != storedHeaderCrc)
        report.problems << QStringLiteral("image header: header CRC %1 stored, %2 computed").arg(hex(storedHeaderCrc), hex(headerCrc));
    if (dataSize != std::uint32_t(data.size()))
        report.problems << QStringLiteral("image header: %1 data bytes declared, %2 present").arg(dataSize).arg(data.size());
    if (dataCrc != storedDataCrc)
        report.problems << QStringLiteral("image header: data CRC %1 stored, %2 computed").arg(hex(storedDataCrc), hex(dataCrc));
    // Load and entry are taken as the ends of the logo area. The whole wrapped image must stay
    // below its length: with load 0x100000 and entry 0x200000, an image of exactly 1048576 bytes
    // is a problem.
    if (entry <= load)
        report.problems << QStringLiteral("image header: the area ends before it starts");
    else if (image.size() >= qint64(entry) - qint64(load))
        report.problems << QStringLiteral("image header: %1 bytes do not fit the %2-byte area")
                               .arg(image.size())
                               .arg(qint64(entry) - qint64(load));

    // squashfs is told by its leading "hsqs" bytes and cramfs by its magic word; the four-byte
    // check keeps le32 inside data.
    if (data.startsWith("hsqs")) {
        inspectSquashfsSuperblock(data, report);
        if (listWithTool)
            listSquashfsWithTool(data, report);
    } else if (data.size() >= 4 && le32(data, 0) == cramfs::kMagic) {
        inspectCramfs(data, report);
    } else {
        report.problems << QStringLiteral("image holds neither cramfs nor squashfs");
    }
}

// Returns the report even on early failure; the problems say how far the inspection got.
PackageReport inspectUpgradeFile(const QString &path, bool listWithTool)
{
    PackageReport report;
    int fd = -1;
    const QString cannotOpen = openUpgradeFile(path, fd);
    if (!cannotOpen.isEmpty()) {
        report.problems << cannotOpen;
        return report;
    }
    // Standard file functions, with only the open callback swapped, so minizip reads through fd
    // instead of opening the path again.
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    io.zopen64_file = openDescriptor;
    std::unique_ptr<void, ZipCloser> zip(unzOpen2_64(&fd, &io));
    ::close(fd);
    if (!zip) {
        report.problems << QStringLiteral("not a zip archive");
        return report;
    }
    QStringList entries;
    report.lines << QStringLiteral("entries:");
    // Listing ends at the archive's end, at an unreadable entry, or at kMaxEntries with a problem.
    for (int r = unzGoToFirstFile(zip.get()); r == UNZ_OK; r = unzGoToNextFile(zip.get())) {
        if (entries.size() == kMaxEntries) {
            report.problems << QStringLiteral("more than %1 entries").arg(kMaxEntries);
            break;
        }
        // One byte is held back so that the name stays NUL-terminated even when minizip truncates
        // it.
        char name[512] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        entries << QString::fromLocal8Bit(name);
        report.lines << QStringLiteral("  %1 %2").arg(printable(name)).arg(info.uncompressed_size);
    }
    if (entries.isEmpty())
        report.problems << QStringLiteral("no entries");

    QByteArray desc;
    QString why;
    // Case-sensitive lookup (1), so "installdesc" does not count.
    if (unzLocateFile(zip.get(), "InstallDesc", 1) != UNZ_OK)
        report.problems << QStringLiteral("no InstallDesc");
    else if (!readCurrent(zip.get(), kMaxInstallDesc, desc, why))
        report.problems << QStringLiteral("InstallDesc ") + why;
    QStringList images;
    if (!desc.isEmpty())
        inspectInstallDesc(desc, report, &images);
    for (const QString &image : images)
        if (!entries.contains(image))
            report.problems << QStringLiteral("InstallDesc names %1, which the package lacks").arg(printable(image.toLocal8Bit()));

    // Packages that name no logo image get only the checks above.
    if (!images.contains(QLatin1String(kLogoImageName)))
        return report;
    // A device takes a logo package only as exactly these two entries in this order.
    if (entries != QStringList{QStringLiteral("InstallDesc"), QLatin1String(kLogoImageName)})
        report.problems << QStringLiteral("a logo package holds exactly InstallDesc and %1, in this order")
                               .arg(QLatin1String(kLogoImageName));
    // The image is read even after an order problem, so its own faults are still reported.
    QByteArray wrapped;
    if (unzLocateFile(zip.get(), kLogoImageName, 1) != UNZ_OK)
        return report;
    // The limit allows the inspected image size plus its 64-byte header.
    if (!readCurrent(zip.get(), kMaxInspectedImage + 64, wrapped, why)) {
        report.problems << QLatin1String(kLogoImageName) + QLatin1Char(' ') + why;
        return report;
    }
    inspectWrappedImage(wrapped, report, listWithTool);
    return report;
}
