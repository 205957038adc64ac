// Data stage of the cramfs writer: reads the image's files in order, finds files with
// identical content, compresses the blocks of the distinct ones on every core and writes
// each file's block table and blocks into the image as soon as they are ready, in file
// order. Memory stays bounded whatever the files' total: a fixed ring of blocks in flight,
// at most two files' contents, one write buffer.
#pragma once

#include "logo/cramfstree.h"

#include <cstdint>
#include <vector>

struct CramfsDataArea {
    std::uint64_t end = 0;     // image offset just past the data area (4-aligned)
    std::uint32_t crc = 0;     // CRC-32 of the data area's bytes, [start, end)
    std::uint32_t blocks = 0;  // blocks written
};

// Writes the data area of `files` (pre-order, non-empty) into fd from offset `start` on.
// Sets duplicateOf on files whose content matches an earlier file and dataOffset on the
// others. False when a file cannot be read to its recorded size, the area would pass
// `limit` or a data offset its field, or on an allocation, compression or write failure.
// threads 0 means one compressing thread per core; the bytes do not depend on it.
bool writeCramfsDataArea(int fd, std::uint64_t start, std::uint64_t limit, const std::vector<CramfsEntry *> &files,
                         CramfsDataArea &area, unsigned threads = 0);
