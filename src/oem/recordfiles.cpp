/*
 * Carries out the record-file operations on POSIX descriptors, each under a flock taken through
 * openLocked, which retries until the locked descriptor is still the file the path names.
 * appendLines writes at the end of the file and cuts it back on failure. replaceLines and retire
 * build a synced ".part" temporary and rename it over the file, and retire unlinks the file
 * instead when exactly the handled bytes remain and nothing is kept. LineReader buffers preads of
 * up to one chunk, RunLock takes a lock without waiting, and sameBytes compares two ranges chunk
 * by chunk.
 */
#include "oem/recordfiles.h"

#include "core/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecordFiles {
namespace {

// One unit for copying, comparing and reader buffering, 64 KiB.
constexpr qint64 kChunk = 65536;

// Takes the error number as an argument because calls made after the failure may already have
// changed errno.
void setDetail(QString *detail, const QString &what, int err)
{
    if (detail)
        *detail = what + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(err));
}

// Closes on scope exit.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // Closes any descriptor still held before taking the new one.
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
    // Hands the descriptor out so that the destructor no longer closes it.
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// Opens `path` and takes the lock; the descriptor returned still names the path (it was
// not replaced or removed while the lock was awaited). -1 with errno set on failure.
int openLocked(const QByteArray &path, int flags, int lockOp, bool *created = nullptr)
{
    // Each attempt opens the path again, because the file it opened may have been renamed over or
    // unlinked while the lock was awaited; after 100 mismatches it gives up with EBUSY.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Checked before the open, so that `created` tells whether this open made the file.
        bool existed = ::access(path.constData(), F_OK) == 0;
        Fd fd(::open(path.constData(), flags | O_CLOEXEC, 0644));
        if (fd.fd < 0)
            return -1;
        int r;
        do {
            // Blocks until the lock is granted, since callers pass no LOCK_NB; an interrupted wait
            // is retried.
            r = ::flock(fd.fd, lockOp);
        } while (r < 0 && errno == EINTR);
        if (r < 0)
            return -1;
        struct stat opened {}, named {};
        if (::fstat(fd.fd, &opened) < 0)
            return -1;
        // The lock is kept only if the path still names the locked inode (same device and inode);
        // a failed stat counts as a mismatch.
        if (::stat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            if (created)
                *created = !existed;
            return fd.release();
        }
        // Without O_CREAT there is no retry, and the file is reported as missing.
        if (!(flags & O_CREAT)) {
            errno = ENOENT;
            return -1;
        }
    }
    errno = EBUSY;
    return -1;
}

// Loops over short writes and retries EINTR; a write of zero bytes is reported as ENOSPC, so
// callers always find errno set.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Syncing the containing directory makes a creation, rename or unlink of an entry in it durable.
bool syncDirectoryOf(const QByteArray &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    Fd fd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.fd >= 0 && ::fsync(fd.fd) == 0;
}

// Each line gets a break, the last one included; an empty list gives no bytes.
QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray data;
    for (const QByteArray &l : lines) {
        data += l;
        data += '\n';
    }
    return data;
}

bool allZero(const char *data, qint64 size)
{
    // True when the first byte is zero and every byte equals the next one; for "\0\0\0" bytes 0..1
    // are compared with bytes 1..2. An empty buffer is not zero.
    return size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size_t(size - 1)) == 0;
}

// Copies `length` bytes of `src` from `offset` to the end of `dst`, a chunk at a time; a
// chunk of zero bytes extends `dst` by a hole, so a sparse line stays sparse. errno on failure.
bool copyRange(int src, qint64 offset, qint64 length, int dst)
{
    // Sized to min(length, kChunk): 100000 bytes go as 65536 and then 34464, and a length of 0
    // reads nothing.
    QByteArray buffer(int(std::min(length, kChunk)), Qt::Uninitialized);
    while (length > 0) {
        // pread leaves the source's file offset alone, so the locked descriptor retire passes as
        // tail source is not moved.
        const ssize_t n = ::pread(src, buffer.data(), size_t(std::min<qint64>(length, buffer.size())), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero bytes before `length` is reached means the source ended early.
            if (n == 0)
                errno = EIO;  // shorter than it was when read
            return false;
        }
        if (allZero(buffer.constData(), n)) {
            // ftruncate extends the file without moving the descriptor's offset, so the second
            // seek is needed; otherwise the next write on the temporary, opened without O_APPEND,
            // would land at the old end, inside the hole.
            const off_t end = ::lseek(dst, 0, SEEK_END);
            if (end < 0 || ::ftruncate(dst, end + n) != 0 || ::lseek(dst, 0, SEEK_END) < 0)
                return false;
        } else if (!writeAll(dst, buffer.constData(), size_t(n))) {
            return false;
        }
        offset += n;
        length -= n;
    }
    return true;
}

// Each range and a line break, at the end of `dst`. `failedPath` names the file at fault.
bool writeRanges(int dst, const QList<LineRange> &ranges, QString *failedPath)
{
    for (const LineRange &r : ranges) {
        Fd src(openRegularFile(r.path));
        // A failure to open or copy blames the range's file; a failed line break leaves the
        // caller's name, the destination.
        if (src.fd < 0 || !copyRange(src.fd, r.offset, r.length, dst)) {
            *failedPath = r.path;
            return false;
        }
        if (!writeAll(dst, "\n", 1))
            return false;
    }
    return true;
}

// Writes `data`, the ranges and `tailLength` bytes of `tailFd` from `tailOffset` into a fresh
// temporary beside `target`, syncs it and renames it over `target`.
bool replaceWith(const QByteArray &target, const QByteArray &data, const QList<LineRange> &ranges, int tailFd,
                 qint64 tailOffset, qint64 tailLength, QString *detail)
{
    // The temporary's name does not end in ".log", so no run takes it for a queue file.
    const QByteArray temp = target + ".part";
    // O_TRUNC drops whatever an earlier failed attempt left in the temporary.
    Fd fd(::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.fd < 0) {
        setDetail(detail, QFile::decodeName(temp), errno);
        return false;
    }
    QString failedPath = QFile::decodeName(temp);
    // Written in the order data, ranges, tail, and synced before the rename, so the name never
    // reaches content that is not on disk.
    if (!writeAll(fd.fd, data.constData(), size_t(data.size())) || !writeRanges(fd.fd, ranges, &failedPath) ||
        (tailLength > 0 && !copyRange(tailFd, tailOffset, tailLength, fd.fd)) || ::fsync(fd.fd) != 0) {
        setDetail(detail, failedPath, errno);
        ::unlink(temp.constData());
        return false;
    }
    fd.reset();
    // The rename switches the name in one step: it names the old file or the new one, never a mix.
    if (::rename(temp.constData(), target.constData()) != 0) {
        setDetail(detail, QFile::decodeName(target), errno);
        ::unlink(temp.constData());
        return false;
    }
    // The rename has already taken effect here, so only the false result reports the unsynced
    // directory.
    if (!syncDirectoryOf(target)) {
        setDetail(detail, QFile::decodeName(target), errno);
        return false;
    }
    return true;
}

} // namespace

bool appendLines(const QString &path, const QList<QByteArray> &lines, QString *detail, const QList<LineRange> &ranges)
{
    const QByteArray name = QFile::encodeName(path);
    bool created = false;
    // O_APPEND sends every write to the end; `created` decides below whether the directory is
    // synced.
    Fd fd(openLocked(name, O_RDWR | O_CREAT | O_APPEND, LOCK_EX, &created));
    if (fd.fd < 0) {
        setDetail(detail, path, errno);
        return false;
    }
    // The length before this call, used for the trailing-break check and as the length restored on
    // failure.
    struct stat st {};
    if (::fstat(fd.fd, &st) < 0) {
        setDetail(detail, path, errno);
        return false;
    }
    QByteArray data = joined(lines);
    // A line cut short earlier (a full disk) must not swallow the first line written now.
    if (st.st_size > 0) {
        char last = '\n';
        // If the last byte cannot be read, no break is added.
        if (::pread(fd.fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            data.prepend('\n');
    }
    if (data.isEmpty() && ranges.isEmpty())
        return true;
    QString failedPath = path;
    if (!writeAll(fd.fd, data.constData(), size_t(data.size())) || !writeRanges(fd.fd, ranges, &failedPath) ||
        ::fsync(fd.fd) != 0) {
        // Saved because ftruncate and fsync may overwrite errno.
        const int err = errno;
        // Still under the exclusive lock, so cutting back removes only this call's partial bytes.
        if (::ftruncate(fd.fd, st.st_size) == 0)
            ::fsync(fd.fd);
        setDetail(detail, failedPath, err);
        return false;
    }
    if (created && !syncDirectoryOf(name)) {
        setDetail(detail, path, errno);
        return false;
    }
    return true;
}

bool replaceLines(const QString &path, const QList<QByteArray> &lines, QString *detail)
{
    const QByteArray name = QFile::encodeName(path);
    // Held so that a writer appending meanwhile waits and then finds the new file.
    Fd lock(openLocked(name, O_RDWR | O_CREAT, LOCK_EX));
    if (lock.fd < 0) {
        setDetail(detail, path, errno);
        return false;
    }
    return replaceWith(name, joined(lines), {}, -1, 0, 0, detail);
}

bool retire(const QString &path, qint64 readBytes, const QList<QByteArray> &replacement, QString *detail,
            const QList<LineRange> &ranges)
{
    const QByteArray name = QFile::encodeName(path);
    const bool nothingKept = replacement.isEmpty() && ranges.isEmpty();
    // O_RDONLY is enough: new content comes through a rename, and this descriptor is read only as
    // the tail source. Without O_CREAT a file already gone counts as retired when nothing is kept.
    Fd fd(openLocked(name, O_RDONLY | (nothingKept ? 0 : O_CREAT), LOCK_EX));
    if (fd.fd < 0) {
        if (errno == ENOENT && nothingKept)
            return true;
        setDetail(detail, path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) < 0) {
        setDetail(detail, path, errno);
        return false;
    }
    // Removed only when it holds exactly the handled bytes. Otherwise, with readBytes 300 and a
    // size of 420, the new file is the replacement followed by bytes 300 to 419, which another
    // writer appended meanwhile.
    if (st.st_size == readBytes && nothingKept) {
        if (::unlink(name.constData()) != 0) {
            setDetail(detail, path, errno);
            return false;
        }
        // The unlink has already happened, so a failed directory sync is not reported.
        syncDirectoryOf(name);
        return true;
    }
    if (st.st_size < readBytes) {
        if (detail)
            *detail = path + QLatin1String(": changed during the run, kept");
        return false;
    }
    return replaceWith(name, joined(replacement), ranges, fd.fd, readBytes, st.st_size - readBytes, detail);
}

RunLock::~RunLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

RunLock::State RunLock::take(const QString &path, QString *detail)
{
    // Never follows a link and never waits on a pipe put in the lock file's place.
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
    struct stat st {};
    // A descriptor that is not a regular file is refused with EINVAL.
    if (fd.fd >= 0 && (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)))
        errno = EINVAL;
    if (fd.fd < 0 || !S_ISREG(st.st_mode)) {
        setDetail(detail, path, errno);
        return Failed;
    }
    int r;
    do {
        // LOCK_NB: a second run is told Busy at once instead of waiting.
        r = ::flock(fd.fd, LOCK_EX | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        const int err = errno;
        setDetail(detail, path, err);
        return err == EWOULDBLOCK ? Busy : Failed;
    }
    // An earlier lock held by this object is released only after the new one is held.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd.release();
    return Held;
}

bool sameBytes(const LineRange &a, const LineRange &b)
{
    // Different lengths differ without reading; equal zero lengths are equal once both files open.
    if (a.length != b.length)
        return false;
    Fd fa(openRegularFile(a.path));
    Fd fb(openRegularFile(b.path));
    if (fa.fd < 0 || fb.fd < 0)
        return false;
    QByteArray ca(int(std::min(a.length, kChunk)), Qt::Uninitialized);
    QByteArray cb(ca.size(), Qt::Uninitialized);
    // Loops over short reads; a read that ends the file early makes the ranges count as different.
    auto readFully = [](int fd, QByteArray &buffer, qint64 size, qint64 offset) {
        for (qint64 done = 0; done < size;) {
            const ssize_t n = ::pread(fd, buffer.data() + done, size_t(size - done), offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    };
    for (qint64 done = 0; done < a.length;) {
        const qint64 size = std::min<qint64>(a.length - done, ca.size());
        if (!readFully(fa.fd, ca, size, a.offset + done) || !readFully(fb.fd, cb, size, b.offset + done) ||
            std::memcmp(ca.constData(), cb.constData(), size_t(size)) != 0)
            return false;
        done += size;
    }
    return true;
}

LineReader::~LineReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LineReader::open(const QString &path, QString *detail)
{
    const QByteArray name = QFile::encodeName(path);
    // The shared lock waits out any writer holding the exclusive one, so the size taken next
    // covers only whole appends; O_NONBLOCK keeps a FIFO from blocking the open.
    Fd fd(openLocked(name, O_RDONLY | O_NONBLOCK, LOCK_SH));
    struct stat st {};
    if (fd.fd >= 0 && (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)))
        errno = EINVAL;
    if (fd.fd < 0 || !S_ISREG(st.st_mode)) {
        setDetail(detail, path, errno);
        return false;
    }
    // A file that opens but cannot be read (a broken device, a special file) says so now.
    char probe;
    // An empty file returns 0 here, which is not an error.
    if (::pread(fd.fd, &probe, 1, 0) < 0) {
        setDetail(detail, path, errno);
        return false;
    }
    ::flock(fd.fd, LOCK_UN);
    m_fd = fd.release();
    m_size = st.st_size;
    m_identity = QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
    return true;
}

LineReader::Result LineReader::next()
{
    line.clear();
    lineStart = m_pos;
    bool tooLong = false;
    for (;;) {
        // A last line without a break is still returned, with lineEnd at the end of the file, not
        // past a break.
        if (m_pos >= m_size) {
            if (m_pos == lineStart)
                return End;
            lineLength = m_pos - lineStart;
            lineEnd = m_pos;
            return tooLong ? TooLong : Line;
        }
        // Refills when m_pos has passed the buffered chunk; a line spanning chunks is gathered
        // piece by piece.
        if (m_pos >= m_chunkStart + m_chunk.size()) {
            m_chunk.resize(int(std::min(kChunk, m_size - m_pos)));
            ssize_t n;
            do {
                n = ::pread(m_fd, m_chunk.data(), size_t(m_chunk.size()), m_pos);
            } while (n < 0 && errno == EINTR);
            // Zero bytes means the file is now shorter than m_size.
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                m_chunk.clear();
                return Failed;
            }
            m_chunk.resize(int(n));
            m_chunkStart = m_pos;
        }
        const char *begin = m_chunk.constData() + (m_pos - m_chunkStart);
        const qint64 available = m_chunkStart + m_chunk.size() - m_pos;
        const char *newline = static_cast<const char *>(std::memchr(begin, '\n', size_t(available)));
        const qint64 piece = newline ? newline - begin : available;
        // Once the line passes m_maxLine, its bytes are dropped and the rest is only skipped,
        // while lineLength still counts all of it: with 4096, a 5000-byte line gives TooLong and
        // 5000.
        if (!tooLong && line.size() + piece > m_maxLine) {
            tooLong = true;
            line.clear();
        }
        if (!tooLong)
            line.append(begin, piece);
        m_pos += piece;
        if (newline) {
            lineLength = m_pos - lineStart;
            // lineEnd steps over the break, so the next line starts after it.
            lineEnd = ++m_pos;
            return tooLong ? TooLong : Line;
        }
    }
}

} // namespace RecordFiles
