// Fixed values and little-endian record helpers of the cramfs layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cramfs {

constexpr std::uint32_t kMagic = 0x28CD3D45;
constexpr std::uint32_t kFlags = 3;  // FSID version 2 | sorted directories
constexpr std::size_t kSuperblockSize = 76;
constexpr std::size_t kRootInodeOffset = 64;
constexpr std::size_t kInodeSize = 12;
constexpr std::uint32_t kBlockSize = 4096;
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kMaxStoredNameLength = 252;  // namelen is 6 bits of 4-byte units
constexpr std::uint32_t kMaxFileSize = 0xFFFFFF;   // 24-bit size field
constexpr std::uint64_t kMaxImageSize = 0x11003FFB;
constexpr std::uint64_t kOffsetLimit = std::uint64_t(1) << 28;  // 26-bit offset field, in 4-byte units
// Room reserved per block in the size bound: 4 for the pointer, 26 for zlib expansion.
constexpr std::uint64_t kBoundPerBlock = 30;

inline std::uint32_t blockCount(std::uint32_t size) { return size == 0 ? 0 : (size - 1) / kBlockSize + 1; }
inline std::uint64_t align4(std::uint64_t x) { return (x + 3) & ~std::uint64_t(3); }
inline std::uint64_t align4096(std::uint64_t x) { return x == 0 ? 0 : ((x - 1) | 4095) + 1; }

inline void put32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

inline std::uint32_t get32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Inode record: mode | uid << 16, size | gid << 24, namelen | offset << 6.
inline void putInode(std::uint8_t *p, std::uint16_t mode, std::uint32_t uid, std::uint32_t size, std::uint32_t gid,
                     std::uint32_t nameUnits, std::uint32_t offsetUnits)
{
    put32(p, mode | (uid & 0xFFFF) << 16);
    put32(p + 4, (size & 0xFFFFFF) | (gid & 0xFF) << 24);
    put32(p + 8, (nameUnits & 0x3F) | offsetUnits << 6);
}

inline void setInodeOffset(std::uint8_t *inode, std::uint32_t offsetUnits)
{
    put32(inode + 8, (get32(inode + 8) & 0x3F) | offsetUnits << 6);
}

} // namespace cramfs
