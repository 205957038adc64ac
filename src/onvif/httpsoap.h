// HTTP for the device service, through libcurl: SOAP requests with bounded answers and
// HTTP Digest (MD5 or SHA-256, qop=auth) when asked, and the streamed firmware POST.
// Passwords go to libcurl only; nothing here logs.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace brevik::onvif {

// Answers larger than this are cut off and count as a transfer failure.
inline constexpr qsizetype kMaxSoapResponseBytes = 1024 * 1024;

struct HttpLimits {
    int connectMs = 5000;
    int totalMs = 20000;
};

struct HttpAnswer {
    bool transferred = false; // false: no HTTP answer (detail says why)
    long status = 0;
    QString detail;
    QByteArray body;
};

struct HttpDigestLogin {
    bool use = false;
    QByteArray user;
    QByteArray password;
};

// POSTs one SOAP 1.2 request.
HttpAnswer postSoap(const QString &url, const QByteArray &envelope, const QString &action,
                    const HttpDigestLogin &digest, const HttpLimits &limits);

// Called with bytes sent and the total; returning false stops the upload.
using UploadProgress = std::function<bool(std::int64_t sent, std::int64_t total)>;

// POSTs the open file (application/octet-stream), streamed in slices, rewound when an
// authentication round asks for it. A transfer that moves no byte for stallMs ends.
HttpAnswer postFile(const QString &url, int fd, std::int64_t size, const HttpDigestLogin &digest,
                    int connectMs, int stallMs, const UploadProgress &progress);

} // namespace brevik::onvif
