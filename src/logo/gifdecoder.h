// GIF logo check: walks the blocks of a GIF file and runs its LZW streams, so that a
// picture the device cannot show is refused before it goes into a logo image.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// True when the GIF data decodes. Data that ends anywhere after the logical screen
// descriptor counts as success. Never reads outside [data, data + size).
bool decodeGifData(const std::uint8_t *data, std::size_t size);

// A picture larger than the data an image header can wrap can never reach a device, so a
// larger file is refused unread.
constexpr std::int64_t kMaxGifLogoBytes = 32 * 1024 * 1024 - 64;

// Reads the whole file and checks it with decodeGifData; an unreadable or empty file, one
// that is not a regular file and one larger than kMaxGifLogoBytes fail.
bool decodeGifLogo(const QString &path);
