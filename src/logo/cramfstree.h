// The source tree of a cramfs image as the scan sees it: sorted, filtered, names cut to
// what an inode can hold, sizes capped to what its size field can hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CramfsEntry {
    std::string name;        // bytes as listed, cut to at most 252
    std::uint16_t mode = 0;
    std::uint32_t size = 0;  // files: stored length; directories: length of their records
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    bool isDirectory = false;
    std::string sourcePath;  // non-empty files only
    const CramfsEntry *duplicateOf = nullptr;
    std::uint32_t dataOffset = 0;
    std::uint32_t inodeOffset = 0;
    std::vector<std::unique_ptr<CramfsEntry>> children;  // sorted by listed name
};

struct CramfsTree {
    CramfsEntry root;
    std::uint64_t sizeBound = 0;  // aligned to 4096 and capped
};

// Scans sourceDir. False when the source directory cannot be examined or a name is
// too long or cannot be cut at a UTF-8 character boundary.
bool scanCramfsTree(const std::string &sourceDir, CramfsTree &tree);

// Cuts a name longer than 252 bytes without splitting a UTF-8 character; false when
// the name is not UTF-8 around the cut.
bool cutCramfsName(std::string &name);

// Non-empty files in pre-order (an entry, its children, then its next sibling).
std::vector<CramfsEntry *> cramfsFilesInOrder(CramfsEntry &root);
