/*
 * Zip helpers: zziplib reads archives and minizip writes them. unzipFile and extractNamedEntry
 * both print every entry name, with control characters escaped, to a shared listing stream that is
 * stdout unless setExtractListing gave another. unzipFile writes each entry whose name passes
 * isSafeEntryName under destDir. extractNamedEntry writes one named entry under a byte bound and
 * removes the target on any failure. zipDirectory walks a directory recursively in
 * case-insensitive name order and adds each file under its bare name, reading it whole into one
 * reused buffer.
 */
#include "upgrade/ziputil.h"

#include "core/nofollowdelete.h"

#include <QDir>
#include <QFileInfo>

#include <minizip/zip.h>
#include <zlib.h>
#include <zzip/zzip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The copy chunk of both extraction paths, 40960 bytes.
constexpr size_t kCopyBufferSize = 40960;
// Null means stdout; atomic so setting the stream on one thread and reading it on another do not
// race on the pointer.
std::atomic<FILE *> g_extractListing{nullptr};
// 8388608 = 8 × 1024 × 1024 bytes: both the packing buffer size and the largest file zipDirectory
// accepts.
constexpr qint64 kMaxPackedFileSize = 8388608;

// Names inside an archive are untrusted: nothing may land outside the destination.
bool isSafeEntryName(const std::string &name)
{
    // An empty name or one starting with either slash is refused before the component walk.
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    // Walks the components split on either slash. "a/../b" yields "a", "..", "b" and is refused,
    // while "a..b" is one component and passes. With "a/", start reaches size, the last component
    // is empty and the loop ends.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        // The component must equal ".." exactly, not merely contain it.
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool extractEntry(ZZIP_DIR *dir, const char *name, const std::string &target, std::vector<char> &buffer)
{
    ZZIP_FILE *in = zzip_file_open(dir, name, 0);
    if (!in)
        return false;
    FILE *out = std::fopen(target.c_str(), "wb");
    if (!out) {
        zzip_file_close(in);
        return false;
    }
    bool ok = true;
    zzip_ssize_t n;
    while ((n = zzip_file_read(in, buffer.data(), buffer.size())) > 0) {
        // A short write stops the copy and returns false; the partly written file stays.
        if (std::fwrite(buffer.data(), 1, size_t(n), out) != size_t(n)) {
            ok = false;
            break;
        }
    }
    std::fclose(out);
    zzip_file_close(in);
    return ok;
}

} // namespace

// Escapes byte by byte; bytes from 0x80 up pass unchanged, so multi-byte UTF-8 stays intact. The
// backslash is doubled so a real "\x09" in a name cannot be mistaken for an escaped tab: "a\tb\"
// becomes "a\x09b\\".
std::string escapeControlCharacters(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char hex[5];
            // Four characters plus the terminator fit the five-byte buffer.
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

QString escapeControlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (u >= 0x80 && u < 0xA0)
            out += QStringLiteral("\\u{%1}").arg(u, 4, 16, QLatin1Char('0'));
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

EntryExtraction extractNamedEntry(int archiveFd, const char *entryName, const char *target, long long maxBytes)
{
    zzip_error_t error = ZZIP_NO_ERROR;
    ZZIP_DIR *dir = zzip_dir_fdopen(archiveFd, &error);
    // The descriptor is given up on every path: it is closed here when zzip cannot open it as an
    // archive.
    if (!dir) {
        ::close(archiveFd);
        return EntryExtraction::NotAnArchive;
    }
    FILE *listing = g_extractListing.load() ? g_extractListing.load() : stdout;
    bool present = false;
    ZZIP_DIRENT entry;
    // The whole directory is listed before anything is extracted, so the listing is complete even
    // when the entry is missing. The match is on the exact name, so "sub/x" does not match "x".
    while (zzip_dir_read(dir, &entry)) {
        const std::string name = entry.d_name ? entry.d_name : "";
        std::fprintf(listing, "extract:%s\n", escapeControlCharacters(name).c_str());
        present = present || name == entryName;
    }
    std::fflush(listing);
    if (!present) {
        zzip_dir_close(dir);
        return EntryExtraction::NoEntry;
    }

    // The sizes in the directory are the archive's word; the bound is on what inflates.
    EntryExtraction result = EntryExtraction::Ok;
    ZZIP_FILE *in = zzip_file_open(dir, entryName, 0);
    // The target is opened only when the entry opened.
    FILE *out = in ? std::fopen(target, "wb") : nullptr;
    if (!in || !out) {
        result = in ? EntryExtraction::WriteFailed : EntryExtraction::NoEntry;
    } else {
        std::vector<char> buffer(kCopyBufferSize);
        long long written = 0;
        zzip_ssize_t n;
        while ((n = zzip_file_read(in, buffer.data(), buffer.size())) > 0) {
            // The bound is checked before a chunk is written, so the target never exceeds
            // maxBytes. With maxBytes 100000 and 40960-byte chunks, two writes reach 81920, and
            // the third chunk would make 122880, so the result is TooLarge.
            if (written + n > maxBytes) {
                result = EntryExtraction::TooLarge;
                break;
            }
            if (std::fwrite(buffer.data(), 1, size_t(n), out) != size_t(n)) {
                result = EntryExtraction::WriteFailed;
                break;
            }
            written += n;
        }
        // A negative read ends the loop as damage, unless a size or write failure was already
        // recorded.
        if (n < 0 && result == EntryExtraction::Ok)
            result = EntryExtraction::Damaged;
    }
    // fclose can fail to flush buffered data, so its failure also counts as a write failure.
    if (out && std::fclose(out) != 0 && result == EntryExtraction::Ok)
        result = EntryExtraction::WriteFailed;
    if (in)
        zzip_file_close(in);
    zzip_dir_close(dir);
    // Any failure removes the target, so no partial or oversized file is left.
    if (result != EntryExtraction::Ok)
        std::remove(target);
    return result;
}

void setExtractListing(FILE *stream)
{
    g_extractListing = stream;
}

// Returns 0 once the archive opens, whatever becomes of the single entries.
int unzipFile(const char *archivePath, const char *destDir)
{
    zzip_error_t error = ZZIP_NO_ERROR;
    ZZIP_DIR *dir = zzip_dir_open(archivePath, &error);
    if (!dir)
        return -1;

    FILE *listing = g_extractListing.load() ? g_extractListing.load() : stdout;
    std::vector<char> buffer(kCopyBufferSize);
    ZZIP_DIRENT entry;
    while (zzip_dir_read(dir, &entry)) {
        const std::string name = entry.d_name ? entry.d_name : "";
        std::fprintf(listing, "extract:%s\n", escapeControlCharacters(name).c_str());
        if (!isSafeEntryName(name))
            continue;
        const std::string target = std::string(destDir) + "/" + name;
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            ::mkdir((std::string(destDir) + "/" + name.substr(0, slash)).c_str(), 0777);
        extractEntry(dir, name.c_str(), target, buffer);
    }
    std::fflush(listing);
    zzip_dir_close(dir);
    return 0;
}

namespace {

// One writer for the whole walk: failed is sticky, and the buffer is reused for every file.
struct ZipWriter {
    zipFile zip = nullptr;
    std::vector<char> buffer = std::vector<char>(kMaxPackedFileSize);
    bool failed = false;
};

// The host lists names case-insensitively sorted; packages rely on "InstallDesc" coming
// before the image files.
QFileInfoList listedEntries(const QString &dirPath)
{
    QDir dir(dirPath);
    // Hidden and System include dot files; the sort is by name, ignoring case.
    QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                              QDir::Name | QDir::IgnoreCase);
    return entries;
}

// Returns false when the walk has to stop.
bool packDirectory(ZipWriter &w, const QString &dirPath)
{
    for (const QFileInfo &info : listedEntries(dirPath)) {
        if (info.isDir()) {
            // Linked directories are skipped, so the walk cannot loop or leave the tree.
            if (info.isSymLink())
                continue;
            if (!packDirectory(w, info.filePath()))
                return false;
            continue;
        }
        FILE *in = std::fopen(QFile::encodeName(info.filePath()).constData(), "rb");
        // An unreadable file marks the archive failed, but the walk continues with the next entry.
        if (!in) {
            w.failed = true;
            continue;
        }
        // A file over the limit stops the whole walk; the false return unwinds through every
        // recursive level.
        if (info.size() > kMaxPackedFileSize) {
            std::fclose(in);
            w.failed = true;
            return false;
        }
        // One read takes the whole file, since the size check above keeps it within the buffer.
        const size_t size = std::fread(w.buffer.data(), 1, w.buffer.size(), in);
        const bool readFailed = std::ferror(in);
        std::fclose(in);
        if (readFailed) {
            w.failed = true;
            continue;
        }
        zip_fileinfo zi;
        // A zeroed zip_fileinfo gives the entry no date or attributes.
        std::memset(&zi, 0, sizeof zi);
        const QByteArray entryName = QFile::encodeName(info.fileName());
        if (zipOpenNewFileInZip(w.zip, entryName.constData(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK) {
            w.failed = true;
            continue;
        }
        if (zipWriteInFileInZip(w.zip, w.buffer.data(), unsigned(size)) != ZIP_OK)
            w.failed = true;
        if (zipCloseFileInZip(w.zip) != ZIP_OK)
            w.failed = true;
    }
    return true;
}

} // namespace

int zipDirectory(const char *sourceDir, const char *archivePath)
{
    auto writer = std::make_unique<ZipWriter>();
    writer->zip = zipOpen(archivePath, APPEND_STATUS_CREATE);
    if (!writer->zip)
        return -1;
    // The walk's return is not needed here; every failure is already in writer->failed.
    packDirectory(*writer, QFile::decodeName(sourceDir));
    // The archive is always closed, so the entries written so far form a readable archive even
    // after a failure.
    if (zipClose(writer->zip, nullptr) != ZIP_OK)
        writer->failed = true;
    return writer->failed ? -1 : 0;
}

bool deleteDirectory(const QString &dirPath)
{
    return emptyDirectoryNoFollow(dirPath);
}
