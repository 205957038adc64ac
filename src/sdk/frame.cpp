/*
 * Encodes and decodes the 20-byte frame header, with every multibyte field little-endian, and
 * builds whole frames and the upgrade progress JSON body. FrameReader reassembles frames from a
 * byte stream, keeping the unread bytes between m_begin and m_end of one growable buffer. prepare
 * gives room at the end, commit marks how many bytes arrived, and next cuts complete frames off
 * the front. missing tells a reader how much to ask for next.
 */
#include "sdk/frame.h"

#include "sdk/protocol.h"

#include <algorithm>
#include <cstring>

namespace brevik::sdk {

namespace {
// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void putU32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t getU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

void encodeHeader(const FrameHeader &header, uint8_t *out)
{
    // Zeroing first leaves the reserved bytes 2..3 and 12..13 at zero.
    std::memset(out, 0, kFrameHeaderSize);
    out[kOffsetHead] = kFrameHead;
    out[kOffsetVersion] = kFrameVersion;
    putU32(out + kOffsetSession, header.session);
    putU32(out + kOffsetSequence, header.sequence);
    out[kOffsetMessageId] = uint8_t(header.messageId);
    out[kOffsetMessageId + 1] = uint8_t(header.messageId >> 8);
    putU32(out + kOffsetBodyLength, uint32_t(header.bodyLength));
}

std::string encodeFrame(uint16_t messageId, uint32_t session, uint32_t sequence,
                        std::string_view body)
{
    std::string out(kFrameHeaderSize + body.size(), '\0');
    FrameHeader h{session, sequence, messageId, int32_t(body.size())};
    encodeHeader(h, reinterpret_cast<uint8_t *>(out.data()));
    std::memcpy(out.data() + kFrameHeaderSize, body.data(), body.size());
    return out;
}

HeaderStatus decodeHeader(const uint8_t *in, FrameHeader &out)
{
    // Only the head byte is checked, not the version.
    if (in[kOffsetHead] != kFrameHead)
        return HeaderStatus::BadHead;
    out.session = getU32(in + kOffsetSession);
    out.sequence = getU32(in + kOffsetSequence);
    out.messageId = uint16_t(in[kOffsetMessageId] | in[kOffsetMessageId + 1] << 8);
    // Read as unsigned and then cast, so a length field of 0x80000000 or more reads as negative
    // and is rejected below.
    out.bodyLength = int32_t(getU32(in + kOffsetBodyLength));
    if (out.bodyLength < 0 || out.bodyLength > kMaxBodyLength)
        return HeaderStatus::BadLength;
    return HeaderStatus::Ok;
}

std::string progressBody(int ret)
{
    Json::Value v(Json::objectValue);
    v["Name"] = "OPSystemUpgrade";
    v["Type"] = "UpgradeProcess";
    v["Ret"] = ret;
    return compactJson(v);
}

std::optional<int> parseProgressBody(std::string_view body)
{
    // A progress body may arrive NUL-padded; the text ends at the first zero byte.
    std::size_t nul = body.find('\0');
    auto v = parseJsonObject(nul == std::string_view::npos ? body : body.substr(0, nul));
    if (!v)
        return std::nullopt;
    const Json::Value &name = (*v)["Name"], &type = (*v)["Type"], &ret = (*v)["Ret"];
    if (!name.isString() || name.asString() != "OPSystemUpgrade" || !type.isString()
        || type.asString() != "UpgradeProcess")
        return std::nullopt;
    if (ret.isNull())
        return 0;
    if (!ret.isInt())
        return std::nullopt;
    return ret.asInt();
}

void FrameReader::feed(const char *data, std::size_t size)
{
    if (size == 0)
        return;  // an empty datagram; the buffer may not exist yet
    std::memcpy(prepare(size), data, size);
    commit(size);
}

char *FrameReader::prepare(std::size_t n)
{
    // Move the unread tail to the front first, so the buffer stays near one frame in size.
    if (m_begin > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    // Grows to at least double the old size. For example, with capacity 64 KiB, 10 KiB unread and
    // n = 64 KiB, 74 KiB is needed, so 128 KiB is allocated.
    if (m_capacity < m_end + n) {
        const std::size_t capacity = std::max(m_end + n, 2 * m_capacity);
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (m_end > 0)
            std::memcpy(grown.get(), m_buffer.get(), m_end);
        m_buffer = std::move(grown);
        m_capacity = capacity;
    }
    return m_buffer.get() + m_end;
}

void FrameReader::commit(std::size_t n)
{
    m_end += n;
}

// Example: a header announcing a 100-byte body with 50 bytes buffered gives 20 + 100 − 50 = 70. A
// bad header gives 0, leaving next() to report it.
std::size_t FrameReader::missing() const
{
    if (buffered() < kFrameHeaderSize)
        return kFrameHeaderSize - buffered();
    FrameHeader h;
    if (decodeHeader(reinterpret_cast<const uint8_t *>(m_buffer.get() + m_begin), h)
        != HeaderStatus::Ok)
        return 0;
    std::size_t total = kFrameHeaderSize + std::size_t(h.bodyLength);
    return total > buffered() ? total - buffered() : 0;
}

FrameReader::Status FrameReader::next(Frame &out)
{
    // Once a header is rejected the stream position is lost, so every later call fails too.
    if (m_failed)
        return Status::Error;
    if (buffered() < kFrameHeaderSize)
        return Status::NeedMore;
    FrameHeader h;
    if (decodeHeader(reinterpret_cast<const uint8_t *>(m_buffer.get() + m_begin), h)
        != HeaderStatus::Ok) {
        m_failed = true;
        return Status::Error;
    }
    // The frame stays in the buffer until all of its body is there.
    if (buffered() < kFrameHeaderSize + std::size_t(h.bodyLength))
        return Status::NeedMore;
    out.header = h;
    const char *body = m_buffer.get() + m_begin + kFrameHeaderSize;
    out.body.assign(body, std::size_t(h.bodyLength));
    m_begin += kFrameHeaderSize + std::size_t(h.bodyLength);
    // Reset when fully drained, so the next prepare has nothing to move.
    if (m_begin == m_end)
        m_begin = m_end = 0;
    return Status::Frame;
}

} // namespace brevik::sdk
