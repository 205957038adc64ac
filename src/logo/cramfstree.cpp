#include "logo/cramfstree.h"

#include "logo/cramfsformat.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

namespace {

using namespace cramfs;

bool isSkippedName(const std::string &name)
{
    return name == "." || name == ".." || name == "Thumbs.db" || name == ".svn";
}

// A path past the system's limit can be neither listed nor read; dropping what lies below
// it would store a silently smaller tree.
bool pathTooLong(const std::string &path)
{
    return errno == ENAMETOOLONG || path.size() >= PATH_MAX;
}

std::vector<std::string> listDirectory(const std::string &path, bool &failed)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (!dir) {
        failed = pathTooLong(path);
        return names;  // otherwise an unreadable directory contributes no entries
    }
    while (const dirent *d = readdir(dir))
        names.emplace_back(d->d_name);
    closedir(dir);
    // std::string compares as unsigned bytes: "Colse" < "VideoBlank" < "h264dvr.jpg".
    std::sort(names.begin(), names.end());
    return names;
}

enum class Kind { Directory, File, Other, TooLong };

// Directories are never followed through links, which keeps link cycles out; a link to
// a regular file stores that file. Devices, pipes and sockets have no place in a logo
// image and reading a pipe could block, so they are left out.
Kind examine(const std::string &path, struct stat &st)
{
    if (lstat(path.c_str(), &st) != 0)
        return pathTooLong(path) ? Kind::TooLong : Kind::Other;
    if (S_ISDIR(st.st_mode))
        return Kind::Directory;
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0)
        return Kind::Other;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

// Fills dir's children and its size (the length of their records). Returns false on a
// failure that fails the whole build.
bool scanDirectory(const std::string &path, CramfsEntry &dir, std::uint64_t &sizeBound)
{
    std::uint64_t dirSize = 0;
    bool listingFailed = false;
    std::vector<std::string> names = listDirectory(path, listingFailed);
    if (listingFailed)
        return false;
    std::string previousStoredName;
    for (std::string &name : names) {
        if (isSkippedName(name))
            continue;
        if (name.size() > kMaxNameLength)
            return false;
        const std::string childPath = path + '/' + name;
        struct stat st;
        const Kind kind = examine(childPath, st);
        if (kind == Kind::TooLong)
            return false;
        if (kind == Kind::Other)
            continue;

        auto entry = std::make_unique<CramfsEntry>();
        entry->isDirectory = kind == Kind::Directory;
        entry->mode = std::uint16_t((st.st_mode & S_IFMT) | 0777);
        entry->uid = st.st_uid;
        entry->gid = st.st_gid;
        entry->name = std::move(name);
        if (!cutCramfsName(entry->name))
            return false;
        // Long names that agree up to the cut would become two entries of one name; the
        // listing is sorted, so such names are neighbours and the first one is kept.
        if (!dir.children.empty() && entry->name == previousStoredName) {
            std::fprintf(stderr, "cramfs: %s left out: its name cut to 252 bytes repeats an earlier entry's\n",
                         childPath.c_str());
            continue;
        }
        previousStoredName = entry->name;
        const std::uint64_t record = kInodeSize + align4(entry->name.size());
        sizeBound += record;
        dirSize += record;

        if (entry->isDirectory) {
            if (!scanDirectory(childPath, *entry, sizeBound))
                return false;
        } else if (st.st_size > 0) {
            entry->size = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size), kMaxFileSize));
            entry->sourcePath = childPath;
            sizeBound += kBoundPerBlock * blockCount(entry->size) + entry->size + 3;
        }
        dir.children.push_back(std::move(entry));
    }
    // A directory's records must be addressable through its 24-bit size field.
    if (dirSize > kMaxFileSize)
        return false;
    dir.size = std::uint32_t(dirSize);
    return true;
}

void collectFiles(CramfsEntry &dir, std::vector<CramfsEntry *> &out)
{
    for (const auto &child : dir.children) {
        if (child->isDirectory)
            collectFiles(*child, out);
        else if (child->size > 0)
            out.push_back(child.get());
    }
}

} // namespace

bool cutCramfsName(std::string &name)
{
    if (name.size() <= kMaxStoredNameLength)
        return true;
    std::size_t cut = kMaxStoredNameLength;
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
    while ((byteAt(cut) & 0xC0) == 0x80) {
        --cut;
        if (cut == 0 || byteAt(cut) < 0x80)
            return false;
    }
    name.resize(cut);
    return true;
}

bool scanCramfsTree(const std::string &sourceDir, CramfsTree &tree)
{
    struct stat st;
    if (stat(sourceDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    tree.root = CramfsEntry();
    tree.root.isDirectory = true;
    tree.root.mode = std::uint16_t(st.st_mode);
    tree.root.uid = st.st_uid;
    tree.root.gid = st.st_gid;
    std::uint64_t sizeBound = kSuperblockSize;
    if (!scanDirectory(sourceDir, tree.root, sizeBound))
        return false;
    tree.sizeBound = std::min(align4096(sizeBound), kMaxImageSize);
    return true;
}

std::vector<CramfsEntry *> cramfsFilesInOrder(CramfsEntry &root)
{
    std::vector<CramfsEntry *> files;
    collectFiles(root, files);
    return files;
}
