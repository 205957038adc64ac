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

// The image under construction: a zero-filled buffer of the scan's size bound. Every
// write is checked against it, so a tree whose data exceeds the cramfs limits fails
// instead of overrunning the buffer.
class ImageBuffer
{
public:
    // calloc leaves the pages that the image never reaches untouched.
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

bool writeDataArea(ImageBuffer &image, const std::vector<CramfsEntry *> &files, const CramfsBlocks &blocks,
                   std::uint32_t &blockCounter)
{
    for (std::size_t k = 0; k < files.size(); ++k) {
        CramfsEntry *file = files[k];
        if (file->duplicateOf) {
            setInodeOffset(image.at(file->inodeOffset), file->duplicateOf->dataOffset / 4);
            continue;
        }
        std::uint32_t units;
        if (!offsetUnits(image.position(), units))
            return false;
        file->dataOffset = std::uint32_t(image.position());
        setInodeOffset(image.at(file->inodeOffset), units);

        const std::uint32_t count = blockCount(file->size);
        const std::uint64_t table = image.position();
        if (!image.fits(4ull * count))
            return false;
        image.skipTo(table + 4ull * count);
        for (std::uint32_t b = 0; b < count; ++b) {
            const std::size_t index = blocks.firstBlock(k) + b;
            if (!image.append(blocks.block(index), blocks.length(index)))
                return false;
            put32(image.at(table + 4ull * b), std::uint32_t(image.position()));
        }
        if (!image.skipTo(align4(image.position())))
            return false;
        blockCounter += count;
    }
    return true;
}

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
    put32(image + 32, std::uint32_t(crc32(0, image, length)));
}

bool writeAll(int fd, const std::uint8_t *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

bool buildInto(int fd, const std::string &sourceDir)
{
    CramfsTree tree;
    if (!scanCramfsTree(sourceDir, tree))
        return false;
    const std::vector<CramfsEntry *> files = cramfsFilesInOrder(tree.root);
    CramfsBlocks blocks;
    if (!compressCramfsFiles(files, blocks))
        return false;

    ImageBuffer image(tree.sizeBound);
    std::uint32_t inodes = 1;  // the root
    std::uint32_t blockCounter = 0;
    if (!writeDirectoryArea(image, tree.root, inodes) || !writeDataArea(image, files, blocks, blockCounter))
        return false;
    const std::uint64_t length = align4096(image.position());
    if (length > tree.sizeBound)
        return false;
    writeSuperblock(image.at(0), std::uint32_t(length), blockCounter, inodes, tree.root);
    return writeAll(fd, image.at(0), length);
}

} // namespace

int buildCramfsImage(const QString &sourceDir, const QString &imagePath)
{
    const int fd = open(QFile::encodeName(imagePath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    bool ok = false;
    try {
        ok = buildInto(fd, QFile::encodeName(sourceDir).toStdString());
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
