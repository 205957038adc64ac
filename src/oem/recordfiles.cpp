#include "oem/recordfiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecordFiles {
namespace {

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
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool existed = ::access(path.constData(), F_OK) == 0;
        Fd fd(::open(path.constData(), flags | O_CLOEXEC, 0644));
        if (fd.fd < 0)
            return -1;
        int r;
        do {
            r = ::flock(fd.fd, lockOp);
        } while (r < 0 && errno == EINTR);
        if (r < 0)
            return -1;
        struct stat opened {}, named {};
        if (::fstat(fd.fd, &opened) < 0)
            return -1;
        if (::stat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            if (created)
                *created = !existed;
            return fd.release();
        }
        if (!(flags & O_CREAT)) {
            errno = ENOENT;
            return -1;
        }
    }
    errno = EBUSY;
    return -1;
}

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

bool syncDirectoryOf(const QByteArray &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    Fd fd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.fd >= 0 && ::fsync(fd.fd) == 0;
}

QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray data;
    for (const QByteArray &l : lines) {
        data += l;
        data += '\n';
    }
    return data;
}

// Writes `data` into a fresh temporary beside `target`, syncs it and renames it over `target`.
bool replaceWith(const QByteArray &target, const QByteArray &data, QString *detail)
{
    // The temporary's name does not end in ".log", so no run takes it for a queue file.
    const QByteArray temp = target + ".part";
    Fd fd(::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.fd < 0) {
        setDetail(detail, QFile::decodeName(temp), errno);
        return false;
    }
    if (!writeAll(fd.fd, data.constData(), size_t(data.size())) || ::fsync(fd.fd) != 0) {
        setDetail(detail, QFile::decodeName(temp), errno);
        ::unlink(temp.constData());
        return false;
    }
    fd.reset();
    if (::rename(temp.constData(), target.constData()) != 0) {
        setDetail(detail, QFile::decodeName(target), errno);
        ::unlink(temp.constData());
        return false;
    }
    if (!syncDirectoryOf(target)) {
        setDetail(detail, QFile::decodeName(target), errno);
        return false;
    }
    return true;
}

} // namespace

bool appendLines(const QString &path, const QList<QByteArray> &lines, QString *detail)
{
    const QByteArray name = QFile::encodeName(path);
    bool created = false;
    Fd fd(openLocked(name, O_RDWR | O_CREAT | O_APPEND, LOCK_EX, &created));
    if (fd.fd < 0) {
        setDetail(detail, path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) < 0) {
        setDetail(detail, path, errno);
        return false;
    }
    QByteArray data = joined(lines);
    // A line cut short earlier (a full disk) must not swallow the first line written now.
    if (st.st_size > 0) {
        char last = '\n';
        if (::pread(fd.fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            data.prepend('\n');
    }
    if (data.isEmpty())
        return true;
    if (!writeAll(fd.fd, data.constData(), size_t(data.size())) || ::fsync(fd.fd) != 0) {
        const int err = errno;
        if (::ftruncate(fd.fd, st.st_size) == 0)
            ::fsync(fd.fd);
        setDetail(detail, path, err);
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
    return replaceWith(name, joined(lines), detail);
}

bool readAll(const QString &path, QByteArray *content, QString *detail)
{
    const QByteArray name = QFile::encodeName(path);
    Fd fd(openLocked(name, O_RDONLY, LOCK_SH));
    if (fd.fd < 0) {
        setDetail(detail, path, errno);
        return false;
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setDetail(detail, path, errno);
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    *content = data;
    return true;
}

bool retire(const QString &path, qint64 readBytes, const QList<QByteArray> &replacement, QString *detail)
{
    const QByteArray name = QFile::encodeName(path);
    Fd fd(openLocked(name, O_RDONLY | (replacement.isEmpty() ? 0 : O_CREAT), LOCK_EX));
    if (fd.fd < 0) {
        if (errno == ENOENT && replacement.isEmpty())
            return true;
        setDetail(detail, path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) < 0) {
        setDetail(detail, path, errno);
        return false;
    }
    if (st.st_size == readBytes && replacement.isEmpty()) {
        if (::unlink(name.constData()) != 0) {
            setDetail(detail, path, errno);
            return false;
        }
        syncDirectoryOf(name);
        return true;
    }
    if (st.st_size < readBytes) {
        if (detail)
            *detail = path + QLatin1String(": changed during the run, kept");
        return false;
    }
    QByteArray tail(st.st_size - readBytes, '\0');
    qint64 got = 0;
    while (got < tail.size()) {
        const ssize_t n = ::pread(fd.fd, tail.data() + got, size_t(tail.size() - got), readBytes + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            setDetail(detail, path, n < 0 ? errno : EIO);
            return false;
        }
        got += n;
    }
    return replaceWith(name, joined(replacement) + tail, detail);
}

} // namespace RecordFiles
