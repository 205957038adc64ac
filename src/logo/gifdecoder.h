// GIF logo check: walks the blocks of a GIF file and runs its LZW streams, so that a
// picture the device cannot show is refused before it goes into a logo image.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// True when the GIF data decodes. Data that ends anywhere after the logical screen
// descriptor counts as success. Never reads outside [data, data + size).
bool decodeGifData(const std::uint8_t *data, std::size_t size);

// Reads the whole file and checks it with decodeGifData; an unreadable or empty file fails.
bool decodeGifLogo(const QString &path);
