// Frame codec shared by the library, the device simulator and the upgrade progress channel.
//
// Every message on the wire is a 20-byte header followed by a body:
//   0     head, always 0xFF
//   1     protocol version
//   2..3  reserved, zero
//   4..7  session id (uint32 LE), 0 before login
//   8..11 sequence number (uint32 LE); a reply echoes the request's
//   12..13 reserved, zero
//   14..15 message id (uint16 LE)
//   16..19 body length (int32 LE)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevik::sdk {

constexpr std::size_t kFrameHeaderSize = 20;
constexpr std::size_t kOffsetHead = 0;
constexpr std::size_t kOffsetVersion = 1;
constexpr std::size_t kOffsetSession = 4;
constexpr std::size_t kOffsetSequence = 8;
constexpr std::size_t kOffsetMessageId = 14;
constexpr std::size_t kOffsetBodyLength = 16;

constexpr uint8_t kFrameHead = 0xFF;
constexpr uint8_t kFrameVersion = 1;
// Largest body any peer may send; bounds every read.
constexpr int32_t kMaxBodyLength = 4 * 1024 * 1024;

// Upgrade progress, on the command connection and on the progress port.
constexpr uint16_t kMsgUpgradeProgress = 1524;
constexpr uint16_t kProgressPort = 34560;
constexpr int kProgressSuccess = 515;
constexpr int kProgressFailure = 514;

struct FrameHeader {
    uint32_t session = 0;
    uint32_t sequence = 0;
    uint16_t messageId = 0;
    int32_t bodyLength = 0;
};

struct Frame {
    FrameHeader header;
    std::string body;
};

enum class HeaderStatus { Ok, BadHead, BadLength };

// Writes the 20 header bytes for a body of the given length.
void encodeHeader(const FrameHeader &header, uint8_t *out);
std::string encodeFrame(uint16_t messageId, uint32_t session, uint32_t sequence,
                        std::string_view body);
// Decodes 20 header bytes; rejects a missing head byte and lengths outside 0..kMaxBodyLength.
HeaderStatus decodeHeader(const uint8_t *in, FrameHeader &out);

// The JSON body of a progress frame for the given value (0..100, 515, 514 or a result code).
std::string progressBody(int ret);
// The "Ret" of a progress body {"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":n}
// (comments accepted, a missing "Ret" reads as 0; the text ends at the first NUL), or
// nullopt when the body is not an upgrade progress report: not JSON, nested too deep,
// another name or type, or values of other types.
std::optional<int> parseProgressBody(std::string_view body);

// Reassembles frames from a byte stream that arrives in arbitrary pieces.
class FrameReader {
public:
    enum class Status { NeedMore, Frame, Error };

    void feed(const char *data, std::size_t size);
    // Room for up to n more bytes to be received in place; commit() says how many arrived.
    char *prepare(std::size_t n);
    void commit(std::size_t n);
    // Takes the next complete frame out of the buffer. Error is sticky: the stream is lost.
    Status next(Frame &out);
    std::size_t buffered() const { return m_end - m_begin; }
    // Bytes still missing for the frame at the front (at least the rest of a header).
    std::size_t missing() const;
    bool failed() const { return m_failed; }

private:
    // Left uninitialised: a connection's reads fill a few hundred bytes of it at a time, and
    // clearing the whole of it cost every new connection more than its request.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_failed = false;
};

} // namespace brevik::sdk
