#include "core/nofollowdelete.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each level holds a descriptor open; a deeper tree is not one the program made.
constexpr int kMaxDepth = 64;
// Passes over one folder: another is made only when the last one removed something, in
// case the listing skipped entries while they were being removed.
constexpr int kMaxPasses = 4;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool removeEntryAt(int parentFd, const char *name, int depth);

// Everything below the open folder dirFd; the descriptor stays the caller's.
bool emptyAt(int dirFd, int depth)
{
    if (depth > kMaxDepth)
        return false;
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return false;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    bool ok = true;
    bool removedAny = true;
    for (int pass = 0; ok && removedAny && pass < kMaxPasses; ++pass) {
        removedAny = false;
        ::rewinddir(dir);
        while (const dirent *e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            if (removeEntryAt(dirFd, e->d_name, depth))
                removedAny = true;
            else
                ok = false;
        }
    }
    ::closedir(dir);
    return ok && !removedAny;
}

bool removeEntryAt(int parentFd, const char *name, int depth)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    // O_NOFOLLOW: a folder swapped for a link since the look above is refused, not entered.
    const int fd = ::openat(parentFd, name, kDirFlags);
    if (fd < 0)
        return false;
    const bool emptied = emptyAt(fd, depth + 1);
    ::close(fd);
    return emptied && (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

} // namespace

bool emptyDirectoryNoFollow(const QString &dirPath)
{
    const int fd = ::open(QFile::encodeName(dirPath).constData(), kDirFlags);
    if (fd < 0)
        return false;
    const bool ok = emptyAt(fd, 0);
    ::close(fd);
    return ok;
}

bool removePathNoFollow(const QString &path)
{
    return removeEntryAt(AT_FDCWD, QFile::encodeName(path).constData(), 0);
}

bool isSymbolicLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}
