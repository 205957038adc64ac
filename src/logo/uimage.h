// The 64-byte legacy boot-loader image header that a device expects in front of its
// logo image (big-endian fields, CRC-32 of header and data).
#pragma once

#include <QString>

#include <cstdint>

// Largest data file that fits, with its header, in the 32 MiB the device reserves.
constexpr std::int64_t kMaxUImageData = 32 * 1024 * 1024 - 64;

// Writes imagePath as the header followed by the unchanged content of dataPath.
// Returns 0 on success, -1 on failure. A data file that cannot be read (missing, not a
// regular file, too large) leaves the image untouched; a failure while writing leaves it empty.
int addUImageHeader(const QString &dataPath, const QString &imagePath, std::uint32_t loadAddress,
                    std::uint32_t entryPoint);
