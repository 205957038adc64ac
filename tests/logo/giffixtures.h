// Builds GIF files byte by byte for the decoder tests: a real LZW encoder for valid
// pictures and a raw code packer for streams no encoder would write.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

namespace giffix {

// LZW-encodes pixel indices with the given minimum code size into code bytes (not yet
// split into sub-blocks). With withEnd false the end code is left out.
QByteArray lzwEncode(int minCodeSize, const std::vector<std::uint8_t> &pixels, bool withEnd = true);

// Packs codes least-significant bit first, each with its own width in bits.
QByteArray packCodes(const std::vector<std::pair<int, int>> &codesAndWidths);

// Splits data into sub-blocks of at most 255 bytes followed by the terminating 0.
QByteArray subBlocks(const QByteArray &data, bool terminate = true);

QByteArray le16(int v);

// Signature, logical screen descriptor and, when tableBits >= 0, a global colour table
// of 2 << tableBits entries.
QByteArray header(const char *signature, int width, int height, int tableBits = 1);

// Image descriptor (and local table when localTableBits >= 0) plus the minimum code size.
QByteArray image(int width, int height, int minCodeSize, int localTableBits = -1, bool interlaced = false);

QByteArray netscapeLoop(int subBlockId);

// A complete single-image GIF of width x height with pixels (x + y) % 4.
QByteArray simpleGif(int width, int height);

std::vector<std::uint8_t> pattern(int width, int height);

} // namespace giffix
