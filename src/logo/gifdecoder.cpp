/*
 * Checks whether a byte buffer or a file holds a GIF whose structure and LZW image data hold
 * together, without keeping any pixels. GifWalker moves a ByteCursor through the header and the
 * screen descriptor, then one block at a time. Each image's data bytes go to a fresh LzwImage,
 * which only counts decoded pixels against the image's rows. Each step reports Continue, Pass or
 * Fail: data that runs out after the screen descriptor passes, while malformed codes, a missing
 * colour table or a bad loop sub-block fail. decodeGifLogo bounds the file's size and reads the
 * file whole before the walk.
 */
#include "logo/gifdecoder.h"

#include "core/regularfile.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Outcome of one step of the walk. Running out of data after the screen descriptor
// ends the walk with Pass.
enum class Walk { Continue, Pass, Fail };

// Reads little-endian values from a fixed buffer. Every read checks the bytes left as m_size -
// m_pos, which cannot wrap because m_pos never passes m_size; a read that fails leaves the
// position unchanged.
class ByteCursor
{
public:
    ByteCursor(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool byte(std::uint8_t &out)
    {
        if (m_pos >= m_size)
            return false;
        out = m_data[m_pos++];
        return true;
    }
    bool word(std::uint16_t &out)
    {
        if (m_size - m_pos < 2)
            return false;
        // Low byte first, as GIF stores every 16-bit field.
        out = std::uint16_t(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }
    bool take(std::size_t n, const std::uint8_t *&out)
    {
        if (m_size - m_pos < n)
            return false;
        out = m_data + m_pos;
        m_pos += n;
        return true;
    }
    bool skip(std::size_t n)
    {
        const std::uint8_t *ignored;
        return take(n, ignored);
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Codes are at most 12 bits wide, so the table holds 4096 entries; kMaxString bounds the length of
// one decoded string.
constexpr int kTableSize = 4096;
constexpr int kMaxString = 4097;
constexpr int kMaxCodeBits = 12;

// LZW state of one image. Pixels are only counted: the check needs to know whether
// the stream decodes and fills the rows, not what it shows.
class LzwImage
{
public:
    enum class Code { Continue, Stop, Fail };

    // Roots 0 to m_clear - 1 decode to themselves. With a minimum code size of 12, m_clear is
    // 4096, and the min keeps the fill inside the table.
    LzwImage(int minCodeSize, std::uint32_t width, std::uint32_t height)
        : m_minCodeSize(minCodeSize), m_clear(1 << minCodeSize), m_end(m_clear + 1),
          m_width(width), m_rowsLeft(height)
    {
        m_prefix.fill(0);
        m_suffix.fill(0);
        for (int c = 0; c < std::min(m_clear, kTableSize); ++c)
            m_suffix[c] = std::uint8_t(c);
        reset();
    }

    // Feeds one byte of image data; returns Stop once the image needs no more data.
    Code feed(std::uint8_t byte)
    {
        // Codes are packed least significant bit first. Fewer than m_codeSize bits (at most 13)
        // stay pending between calls, so adding 8 more never passes 32.
        m_bits |= std::uint32_t(byte) << m_bitCount;
        m_bitCount += 8;
        while (m_bitCount >= m_codeSize) {
            const int code = int(m_bits & ((1u << m_codeSize) - 1));
            m_bits >>= m_codeSize;
            m_bitCount -= m_codeSize;
            const Code r = process(code);
            if (r != Code::Continue)
                return r;
        }
        return Code::Continue;
    }

private:
    // After a clear code, the code width returns to one more than the minimum, and the first free
    // entry follows the clear and end codes. With a minimum of 2, codes are 3 bits wide and 6 is
    // the first new entry.
    void reset()
    {
        m_codeSize = m_minCodeSize + 1;
        m_nextFree = m_clear + 2;
        m_previous = -1;
    }

    Code process(int code)
    {
        if (code == m_clear) {
            reset();
            return Code::Continue;
        }
        if (code == m_end)
            return Code::Fail;  // rows are still unfilled, or we would have stopped
        // Only reachable with a minimum code size of 12: the code has no table entry.
        if (code >= kTableSize)
            return Code::Fail;
        if (m_previous < 0) {
            // A first code must be a root; anything else has no string yet.
            if (code >= m_clear)
                return Code::Fail;
            m_previous = code;
            m_previousFirst = m_suffix[code];
            return emitPixels(1);
        }

        int length = 0;
        int c = code;
        // A code not yet in the table stands for the previous string plus that string's own first
        // byte. This happens when the encoder uses an entry in the same step that it creates it.
        if (code >= m_nextFree) {
            m_string[length++] = m_previousFirst;
            c = m_previous;
        }
        // The chain is followed from the last byte back to a root, so m_string holds the string
        // reversed; only its length is used afterwards. An entry that is its own prefix would loop
        // forever, so it fails instead.
        while (c >= m_clear) {
            if (length >= kMaxString)
                return Code::Fail;
            m_string[length++] = m_suffix[c];
            if (m_prefix[c] == c)
                return Code::Fail;
            c = m_prefix[c];
        }
        if (length >= kMaxString)
            return Code::Fail;
        const std::uint8_t first = m_suffix[c];
        m_string[length++] = first;

        // Once 4096 entries exist, the table is frozen and codes keep their width until a clear.
        // Otherwise the width grows when the next entry no longer fits: with 3-bit codes, it grows
        // when m_nextFree reaches 8.
        if (m_nextFree < kTableSize) {
            m_prefix[m_nextFree] = std::uint16_t(m_previous);
            m_suffix[m_nextFree] = first;
            ++m_nextFree;
            if (m_nextFree >= (1 << m_codeSize) && m_codeSize < kMaxCodeBits)
                ++m_codeSize;
        }
        m_previous = code;
        m_previousFirst = first;
        return emitPixels(std::uint32_t(length));
    }

    // Pixels fill rows from left to right: with width 3, seven pixels complete two rows and leave
    // m_column at 1. Stop is returned the moment the last row fills, even partway through a code's
    // string.
    Code emitPixels(std::uint32_t pixels)
    {
        while (pixels > 0) {
            const std::uint32_t take = std::min(pixels, m_width - m_column);
            m_column += take;
            pixels -= take;
            if (m_column == m_width) {
                m_column = 0;
                if (--m_rowsLeft == 0)
                    return Code::Stop;
            }
        }
        return Code::Continue;
    }

    const int m_minCodeSize;
    const int m_clear;
    const int m_end;
    int m_codeSize = 0;
    int m_nextFree = 0;
    int m_previous = -1;
    std::uint8_t m_previousFirst = 0;
    std::uint32_t m_bits = 0;
    int m_bitCount = 0;
    const std::uint32_t m_width;
    std::uint32_t m_column = 0;
    std::uint32_t m_rowsLeft;
    std::array<std::uint16_t, kTableSize> m_prefix;
    std::array<std::uint8_t, kTableSize> m_suffix;
    // The pixel values are not kept, but the string is still built here so that
    // its length limit is enforced exactly as the stream describes it.
    std::array<std::uint8_t, kMaxString> m_string;
};

class GifWalker
{
public:
    GifWalker(const std::uint8_t *data, std::size_t size) : m_in(data, size) {}

    bool run()
    {
        const std::uint8_t *header;
        if (!m_in.take(6, header))
            return false;
        if (std::memcmp(header, "GIF89a", 6) == 0)
            m_version = 89;
        else if (std::memcmp(header, "GIF87a", 6) == 0)
            m_version = 87;
        else
            return false;

        std::uint8_t flags, background, aspect;
        if (!m_in.word(m_screenWidth) || !m_in.word(m_screenHeight) || !m_in.byte(flags)
            || !m_in.byte(background) || !m_in.byte(aspect))
            return false;
        m_hasGlobalTable = flags & 0x80;
        if (m_hasGlobalTable && !m_in.skip(colourTableBytes(flags)))
            return true;

        for (;;) {
            const Walk step = block();
            if (step != Walk::Continue)
                return step == Walk::Pass;
        }
    }

private:
    // The low three flag bits n give 2^(n+1) entries of three bytes each: n = 7 gives 768 bytes, n
    // = 0 gives 6.
    static std::size_t colourTableBytes(std::uint8_t flags) { return 3u * (2u << (flags & 7)); }

    Walk block()
    {
        std::uint8_t introducer;
        if (!m_in.byte(introducer))
            return Walk::Pass;
        switch (introducer) {
        case 0x3B:
            return Walk::Pass;
        case 0x21:
            return extension();
        case 0x2C:
            return image();
        default:
            // An unknown introducer after at least one finished image is treated as trailing bytes
            // and passes; before any image, it fails.
            return m_imagesDone > 0 ? Walk::Pass : Walk::Fail;
        }
    }

    // Skips sub-blocks up to and including the terminating size byte 0.
    Walk skipSubBlocks()
    {
        for (;;) {
            std::uint8_t size;
            if (!m_in.byte(size))
                return Walk::Pass;
            if (size == 0)
                return Walk::Continue;
            if (!m_in.skip(size))
                return Walk::Pass;
        }
    }

    Walk extension()
    {
        std::uint8_t label, size;
        if (!m_in.byte(label) || !m_in.byte(size))
            return Walk::Pass;
        // A first size of 0 is already the terminator, so the extension is complete.
        if (size == 0)
            return Walk::Continue;
        const std::uint8_t *first;
        if (!m_in.take(size, first))
            return Walk::Pass;
        if (label != 0xFF)
            return skipSubBlocks();  // graphic control, comment and unknown labels

        // For the two looping application identifiers, every following sub-block must have id 1 or
        // 2 in the low three bits of its first byte; any other id fails the file.
        const bool looping = size == 11
            && (std::memcmp(first, "NETSCAPE2.0", 11) == 0 || std::memcmp(first, "ANIMEXTS1.0", 11) == 0);
        if (!looping)
            return skipSubBlocks();
        for (;;) {
            std::uint8_t subSize;
            const std::uint8_t *sub;
            if (!m_in.byte(subSize))
                return Walk::Pass;
            if (subSize == 0)
                return Walk::Continue;
            if (!m_in.take(subSize, sub))
                return Walk::Pass;
            const int id = sub[0] & 7;
            if (id != 1 && id != 2)
                return Walk::Fail;
        }
    }

    Walk image()
    {
        std::uint16_t left, top, width, height;
        std::uint8_t flags;
        if (!m_in.word(left) || !m_in.word(top) || !m_in.word(width) || !m_in.word(height)
            || !m_in.byte(flags))
            return Walk::Pass;
        // The first image can enlarge the screen size, and in a GIF87a file it always sets the
        // screen size.
        if (m_imagesDone == 0 && (width > m_screenWidth || height > m_screenHeight || m_version == 87)) {
            m_screenWidth = width;
            m_screenHeight = height;
        }
        // A zero-sized image takes the screen size instead, so LzwImage never gets a width of 0.
        if (width == 0 || height == 0) {
            if (m_screenWidth == 0 || m_screenHeight == 0)
                return Walk::Fail;
            width = m_screenWidth;
            height = m_screenHeight;
        }
        const bool hasLocalTable = flags & 0x80;
        if (!hasLocalTable && !m_hasGlobalTable)
            return Walk::Fail;
        if (hasLocalTable && !m_in.skip(colourTableBytes(flags)))
            return Walk::Pass;

        std::uint8_t minCodeSize;
        if (!m_in.byte(minCodeSize))
            return Walk::Pass;
        if (minCodeSize > kMaxCodeBits)
            return Walk::Fail;

        std::unique_ptr<LzwImage> lzw(new (std::nothrow) LzwImage(minCodeSize, width, height));
        if (!lzw)
            return Walk::Fail;
        // After Stop, the remaining data sub-blocks are still read until their terminator, but
        // they are no longer fed to the decoder.
        bool ignoring = false;
        for (;;) {
            std::uint8_t size;
            const std::uint8_t *bytes;
            if (!m_in.byte(size))
                return Walk::Pass;
            if (size == 0)
                break;
            if (!m_in.take(size, bytes))
                return Walk::Pass;
            for (int i = 0; i < size && !ignoring; ++i) {
                const LzwImage::Code r = lzw->feed(bytes[i]);
                if (r == LzwImage::Code::Fail)
                    return Walk::Fail;
                ignoring = r == LzwImage::Code::Stop;
            }
        }
        // An image counts as done once its data terminator is reached, whether or not its rows
        // were filled.
        ++m_imagesDone;
        return Walk::Continue;
    }

    ByteCursor m_in;
    int m_version = 0;
    std::uint16_t m_screenWidth = 0;
    std::uint16_t m_screenHeight = 0;
    bool m_hasGlobalTable = false;
    int m_imagesDone = 0;
};

} // namespace

bool decodeGifData(const std::uint8_t *data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return false;
    return GifWalker(data, size).run();
}

bool decodeGifLogo(const QString &path)
{
    QFile file;
    const int fd = openRegularFile(path);
    // When QFile does not take the descriptor, it is closed here. Once the file is open,
    // AutoCloseHandle closes the descriptor along with file.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const qint64 size = file.size();
    // Empty files and files larger than kMaxGifLogoBytes fail before any read.
    if (size <= 0 || size > kMaxGifLogoBytes)
        return false;
    try {
        // Read no more than was measured, should the file grow meanwhile.
        const QByteArray bytes = file.read(size);
        return decodeGifData(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                             std::size_t(bytes.size()));
    } catch (const std::bad_alloc &) {
        return false;
    }
}
