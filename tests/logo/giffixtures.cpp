/*
 * Builds GIF byte streams for tests. BitWriter packs codes least-significant bit first; lzwEncode
 * drives it with a real LZW dictionary, while packCodes writes whatever codes and widths it is
 * given. subBlocks wraps the resulting bytes into length-prefixed chunks. header, image and
 * netscapeLoop write the surrounding blocks, and simpleGif chains them with the 0x3B trailer.
 */
#include "giffixtures.h"

#include <map>

namespace giffix {

namespace {

class BitWriter
{
public:
    void put(int code, int width)
    {
        // The code is not masked, so it must fit in width bits or its high bits overlap the next
        // code.
        m_bits |= std::uint64_t(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_out.append(char(m_bits & 0xFF));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    QByteArray finish()
    {
        // A partial last byte is padded with zero high bits.
        if (m_count > 0)
            m_out.append(char(m_bits & 0xFF));
        m_bits = 0;
        m_count = 0;
        return m_out;
    }

private:
    QByteArray m_out;
    std::uint64_t m_bits = 0;
    int m_count = 0;
};

} // namespace

QByteArray lzwEncode(int minCodeSize, const std::vector<std::uint8_t> &pixels, bool withEnd)
{
    // With minCodeSize 2, clear is 4, end is 5, the first free entry is 6 and codes start 3 bits
    // wide.
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    BitWriter out;
    int codeSize = minCodeSize + 1;
    int next = clear + 2;
    // Maps a (prefix code, next pixel) pair to the code already assigned to that string.
    std::map<std::pair<int, int>, int> table;
    out.put(clear, codeSize);
    if (pixels.empty()) {
        if (withEnd)
            out.put(end, codeSize);
        return out.finish();
    }
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const auto key = std::make_pair(prefix, int(pixels[i]));
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        out.put(prefix, codeSize);
        if (next < 4096) {
            table[key] = next++;
            // With 3-bit codes, adding entry 7 leaves next at 8, so the width stays; adding entry
            // 8 makes next 9 > 8, so the width grows to 4 bits.
            if (next > (1 << codeSize) && codeSize < 12)
                ++codeSize;
        } else {
            // Once all 4096 codes are used, a clear code at the current width resets the
            // dictionary and the width.
            out.put(clear, codeSize);
            table.clear();
            codeSize = minCodeSize + 1;
            next = clear + 2;
        }
        prefix = pixels[i];
    }
    out.put(prefix, codeSize);
    if (withEnd) {
        // The decoder adds an entry for the last code too, which may widen the end code.
        if (next < 4096 && next + 1 > (1 << codeSize) && codeSize < 12)
            ++codeSize;
        out.put(end, codeSize);
    }
    return out.finish();
}

QByteArray packCodes(const std::vector<std::pair<int, int>> &codesAndWidths)
{
    BitWriter out;
    for (const auto &[code, width] : codesAndWidths)
        out.put(code, width);
    return out.finish();
}

QByteArray subBlocks(const QByteArray &data, bool terminate)
{
    QByteArray out;
    // For example, 600 bytes become chunks of 255, 255 and 90 bytes, each preceded by its length.
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray chunk = data.mid(i, 255);
        out.append(char(chunk.size()));
        out.append(chunk);
    }
    if (terminate)
        out.append('\0');
    return out;
}

QByteArray le16(int v)
{
    QByteArray out;
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
    return out;
}

static QByteArray colourTable(int bits)
{
    QByteArray table;
    for (int i = 0; i < (2 << bits); ++i) {
        table.append(char(i * 40));
        table.append(char(255 - i * 40));
        table.append(char(i * 17));
    }
    return table;
}

QByteArray header(const char *signature, int width, int height, int tableBits)
{
    QByteArray out(signature);
    out += le16(width) + le16(height);
    // 0x80 flags a global table, 0x70 sets the colour resolution, and the low bits give the table
    // size.
    out.append(char(tableBits >= 0 ? (0x80 | 0x70 | tableBits) : 0x00));
    out.append('\0');  // background
    out.append('\0');  // aspect
    if (tableBits >= 0)
        out += colourTable(tableBits);
    return out;
}

QByteArray image(int width, int height, int minCodeSize, int localTableBits, bool interlaced)
{
    QByteArray out;
    // Image separator, then left and top set to 0.
    out.append(char(0x2C));
    out += le16(0) + le16(0) + le16(width) + le16(height);
    // 0x40 marks interlace and 0x80 a local table whose size is in the low bits.
    int flags = interlaced ? 0x40 : 0;
    if (localTableBits >= 0)
        flags |= 0x80 | localTableBits;
    out.append(char(flags));
    if (localTableBits >= 0)
        out += colourTable(localTableBits);
    out.append(char(minCodeSize));
    return out;
}

QByteArray netscapeLoop(int subBlockId)
{
    // Extension introducer, application label and block size 11, followed by the 11-byte
    // identifier; the explicit length keeps all 14 bytes.
    QByteArray out("\x21\xFF\x0B" "NETSCAPE2.0", 14);
    out.append(char(3));
    out.append(char(subBlockId));
    // The loop count, written as 0.
    out += le16(0);
    out.append('\0');
    return out;
}

std::vector<std::uint8_t> pattern(int width, int height)
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(std::uint8_t((x + y) % 4));
    return pixels;
}

QByteArray simpleGif(int width, int height)
{
    return header("GIF89a", width, height) + image(width, height, 2)
        + subBlocks(lzwEncode(2, pattern(width, height))) + QByteArray(1, char(0x3B));
}

} // namespace giffix
