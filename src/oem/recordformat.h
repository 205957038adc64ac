// The bytes of a record upload: the line's fields, the JSON document sent, and the
// verdict on the server's reply. Shared by the uploader and the record server.
#pragma once

#include <QByteArray>
#include <QList>

namespace RecordFormat {

inline constexpr char kPath[] = "/privateApi/putFactoryDeviceInfo";
inline constexpr int kResponseBufferSize = 2560;  // one chunk of at most 2559 bytes

// Fields of a line cut at every separator; "a,,b" has an empty middle field.
QList<QByteArray> splitLine(const QByteArray &line, char separator);

// Compact JSON of the six record fields (serial, device MAC, OEM ID, burn time, PC MAC,
// check code): no spaces, keys in ascending order, a line feed after the closing brace.
QByteArray uploadDocument(const QList<QByteArray> &fields);

enum class Verdict {
    NoBrace,   // no "{" in the chunk: the reply cannot be judged
    Accepted,  // the JSON from the first "{" parses and "ret" is the integer 200
    Refused,
};
Verdict evaluateResponse(const char *data, int length);

} // namespace RecordFormat
