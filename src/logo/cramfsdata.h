// Data stage of the cramfs writer: reads the image's files in order, finds files with
// identical content, and compresses the blocks of the distinct ones on every core. The
// blocks come out in file order, so the image does not depend on the thread count.
#pragma once

#include "logo/cramfstree.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CramfsBlocks
{
public:
    // Room for one compressed block: compressBound(4096) rounded up to a multiple of 8.
    static constexpr std::size_t kSlot = 4112;

    const std::uint8_t *block(std::size_t i) const { return m_arena.get() + i * kSlot; }
    std::uint32_t length(std::size_t i) const { return m_lengths[i]; }
    std::size_t count() const { return m_count; }
    // Index of the first block of files[k]; meaningful for files without duplicateOf.
    std::uint32_t firstBlock(std::size_t k) const { return m_firstBlock[k]; }

private:
    friend class CramfsBlockPipeline;
    friend bool compressCramfsFiles(const std::vector<CramfsEntry *> &, CramfsBlocks &, unsigned);
    std::unique_ptr<std::uint8_t[]> m_arena;
    std::vector<std::uint32_t> m_lengths;
    std::vector<std::uint32_t> m_firstBlock;
    std::size_t m_count = 0;
};

// Sets duplicateOf on the files whose content matches an earlier file (pre-order) and
// compresses the others. threads 0 means one per core. False when a file cannot be read
// to its recorded size, or on an allocation or compression failure.
bool compressCramfsFiles(const std::vector<CramfsEntry *> &files, CramfsBlocks &blocks, unsigned threads = 0);
