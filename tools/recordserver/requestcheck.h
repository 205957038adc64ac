// Checks one upload request on its raw bytes: the exact request line and headers the
// program sends, a body that is exactly the compact document of six record fields, and
// the record's check code.
#pragma once

#include "oem/factorylog.h"

#include <QByteArray>
#include <QList>

namespace recordserver {

enum class RequestStatus {
    Incomplete,   // more bytes needed
    TooLarge,     // more than kMaxRequestBytes, or a Content-Length past it
    Malformed,    // not the program's request, byte for byte
    BadCheckCode, // well-formed, but the check code does not match the fields
    Valid,
};

inline constexpr int kMaxRequestBytes = 65536;

struct RequestCheck {
    RequestStatus status = RequestStatus::Incomplete;
    QByteArray reason;           // why it is malformed
    QList<QByteArray> fields;    // serial, device MAC, OEM ID, burn time, PC MAC, check code
    qsizetype consumed = 0;      // request length once complete
};

// `expectedHost` is the host:port the Host line must carry.
RequestCheck checkRequest(const QByteArray &bytes, const QByteArray &expectedHost, const CheckCodeParams &params);

} // namespace recordserver
