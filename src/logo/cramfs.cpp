#include "logo/cramfs.h"

#include "logo/cramfsdata.h"
#include "logo/cramfsformat.h"
#include "logo/cramfstree.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <zlib.h>

using namespace cramfs;

namespace {

// The image's header part under construction: superblock and directory area, zero-filled.
// Every write is checked against its size.
class ImageBuffer
{
public:
    explicit ImageBuffer(std::uint64_t size)
        : m_data(static_cast<std::uint8_t *>(std::calloc(std::size_t(size), 1))), m_size(size)
    {
        if (!m_data)
            throw std::bad_alloc();
    }

    std::uint8_t *at(std::uint64_t offset) { return m_data.get() + offset; }
    std::uint64_t position() const { return m_position; }
    bool fits(std::uint64_t length) const { return m_position + length <= m_size; }
    bool append(const void *bytes, std::uint64_t length)
    {
        if (!fits(length))
            return false;
        std::memcpy(at(m_position), bytes, length);
        m_position += length;
        return true;
    }
    bool skipTo(std::uint64_t position)
    {
        if (position > m_size)
            return false;
        m_position = position;
        return true;
    }

private:
    struct Free {
        void operator()(std::uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> m_data;
    std::uint64_t m_size;
    std::uint64_t m_position = kSuperblockSize;
};

bool offsetUnits(std::uint64_t offset, std::uint32_t &units)
{
    if (offset >= kOffsetLimit)
        return false;
    units = std::uint32_t(offset / 4);
    return true;
}

// Writes one directory's child records with offset 0, counting one inode each.
bool writeRecords(ImageBuffer &image, CramfsEntry &dir, std::uint32_t &inodes)
{
    for (const auto &child : dir.children) {
        const std::uint64_t nameBytes = align4(child->name.size());
        if (!image.fits(kInodeSize + nameBytes))
            return false;
        child->inodeOffset = std::uint32_t(image.position());
        std::uint8_t *record = image.at(image.position());
        putInode(record, child->mode, child->uid, child->size, child->gid, std::uint32_t(nameBytes / 4), 0);
        std::memcpy(record + kInodeSize, child->name.data(), child->name.size());
        image.skipTo(image.position() + kInodeSize + nameBytes);
        ++inodes;
    }
    return true;
}

// Pushes dir's non-empty subdirectories so that the first of them is on top.
void pushSubdirectories(std::vector<CramfsEntry *> &stack, CramfsEntry &dir)
{
    for (auto it = dir.children.rbegin(); it != dir.children.rend(); ++it)
        if ((*it)->isDirectory && !(*it)->children.empty())
            stack.push_back(it->get());
}

// Depth-first by sorted name, each directory's records contiguous.
bool writeDirectoryArea(ImageBuffer &image, CramfsEntry &root, std::uint32_t &inodes)
{
    if (!writeRecords(image, root, inodes))
        return false;
    std::vector<CramfsEntry *> stack;
    pushSubdirectories(stack, root);
    while (!stack.empty()) {
        CramfsEntry *dir = stack.back();
        stack.pop_back();
        std::uint32_t units;
        if (!offsetUnits(image.position(), units))
            return false;
        setInodeOffset(image.at(dir->inodeOffset), units);
        if (!writeRecords(image, *dir, inodes))
            return false;
        pushSubdirectories(stack, *dir);
    }
    return true;
}

// The header part of the image: superblock with the root inode, then the directory area.
// Its CRC field is filled once the data area's CRC is known.
void writeSuperblock(std::uint8_t *image, std::uint32_t length, std::uint32_t blocks, std::uint32_t inodes,
                     const CramfsEntry &root)
{
    put32(image + 0, kMagic);
    put32(image + 4, length);
    put32(image + 8, kFlags);
    put32(image + 12, 0);
    std::memcpy(image + 16, "Compressed ROMFS", 16);
    put32(image + 32, 0);  // crc, filled in over the finished image
    put32(image + 36, 0);
    put32(image + 40, blocks);
    put32(image + 44, inodes);
    std::memset(image + 48, 0, 16);
    std::memcpy(image + 48, "Compressed", 10);
    putInode(image + kRootInodeOffset, root.mode, root.uid, root.size, root.gid, 0, kSuperblockSize / 4);
}

std::uint64_t directoryAreaSize(const CramfsEntry &dir)
{
    std::uint64_t size = 0;
    for (const auto &child : dir.children)
        size += kInodeSize + align4(child->name.size()) + directoryAreaSize(*child);
    return size;
}

bool pwriteAll(int fd, const std::uint8_t *data, std::size_t length, off_t offset)
{
    while (length > 0) {
        const ssize_t n = pwrite(fd, data, length, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= std::size_t(n);
        offset += n;
    }
    return true;
}

// The data area goes to the file while it is compressed; the header part, which points
// into it, is written last.
bool buildInto(int fd, const std::string &sourceDir, unsigned threads)
{
    CramfsTree tree;
    if (!scanCramfsTree(sourceDir, tree))
        return false;
    const std::uint64_t headerSize = kSuperblockSize + directoryAreaSize(tree.root);
    if (headerSize > tree.sizeBound)
        return false;
    ImageBuffer header(headerSize);
    std::uint32_t inodes = 1;  // the root
    if (!writeDirectoryArea(header, tree.root, inodes))
        return false;

    const std::vector<CramfsEntry *> files = cramfsFilesInOrder(tree.root);
    CramfsDataArea data;
    if (!writeCramfsDataArea(fd, headerSize, tree.sizeBound, files, data, threads))
        return false;
    for (CramfsEntry *file : files) {
        const CramfsEntry *stored = file->duplicateOf ? file->duplicateOf : file;
        setInodeOffset(header.at(file->inodeOffset), stored->dataOffset / 4);
    }

    // The padding is written, not left to ftruncate: the file may hold an older image.
    static const std::uint8_t kZeros[4096] = {};
    const std::uint64_t length = align4096(data.end);
    if (length > tree.sizeBound || !pwriteAll(fd, kZeros, std::size_t(length - data.end), off_t(data.end))
        || ftruncate(fd, off_t(length)) != 0)
        return false;
    writeSuperblock(header.at(0), std::uint32_t(length), data.blocks, inodes, tree.root);
    const uLong tail = crc32(data.crc, kZeros, uInt(length - data.end));
    const uLong crc = crc32_combine(crc32(0, header.at(0), uInt(headerSize)), tail, z_off_t(length - headerSize));
    put32(header.at(32), std::uint32_t(crc));
    return pwriteAll(fd, header.at(0), std::size_t(headerSize), 0);
}

} // namespace

int buildCramfsImage(const QString &sourceDir, const QString &imagePath)
{
    return buildCramfsImage(sourceDir, imagePath, 0);
}

int buildCramfsImage(const QString &sourceDir, const QString &imagePath, unsigned threads)
{
    // An older image is overwritten in place and cut to length at the end: truncating it
    // first makes the filesystem free its pages only to allocate them again.
    const int fd = open(QFile::encodeName(imagePath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    bool ok = false;
    try {
        ok = buildInto(fd, QFile::encodeName(sourceDir).toStdString(), threads);
    } catch (const std::exception &) {
        ok = false;  // allocation or thread start failure
    }
    if (!ok) {
        // Leave an empty file rather than part of an image; the result is -1 either way.
        if (ftruncate(fd, 0) != 0) {
        }
    }
    if (close(fd) != 0)
        ok = false;
    return ok ? 0 : -1;
}
