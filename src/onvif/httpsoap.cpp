/*
 * Two HTTP POST helpers on libcurl's easy interface, each using a fresh handle per request. Easy
 * owns the handle and its header list, and Sink collects the answer body under a size cap.
 * commonOptions() applies the shared settings, and finish() turns the transfer code into an
 * HttpAnswer. postSoap() sends an in-memory envelope under an overall time limit. postFile()
 * streams from a file descriptor through readFile(), seekFile() and uploadProgress(), and ends on
 * a stall rather than on total time.
 */
#include "onvif/httpsoap.h"

#include <curl/curl.h>

#include <mutex>

#include <unistd.h>

namespace brevik::onvif {

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    // Global setup runs once per process, whichever thread makes the first handle.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Easy {
    CURL *h = nullptr;
    curl_slist *headers = nullptr;
    // libcurl writes its error text here; zeroed so an empty first byte means no text was written.
    char error[CURL_ERROR_SIZE] = {};
    Easy()
    {
        initCurlOnce();
        h = curl_easy_init();
    }
    ~Easy()
    {
        curl_slist_free_all(headers);
        if (h)
            curl_easy_cleanup(h);
    }
    Easy(const Easy &) = delete;
    Easy &operator=(const Easy &) = delete;
    void header(const QByteArray &line) { headers = curl_slist_append(headers, line.constData()); }
};

struct Sink {
    QByteArray *body;
    bool overflow = false;
};

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    // With 1,048,000 bytes already kept, a 1,000-byte chunk would reach 1,049,000, which is above
    // 1,048,576, so the transfer stops.
    if (sink->body->size() + qsizetype(n) > kMaxSoapResponseBytes) {
        sink->overflow = true;
        return 0; // libcurl ends the transfer with a write error
    }
    sink->body->append(data, qsizetype(n));
    return n;
}

void commonOptions(Easy &e, const QString &url, Sink &sink, const HttpDigestLogin &digest, int connectMs)
{
    curl_easy_setopt(e.h, CURLOPT_URL, url.toUtf8().constData());
    // Only plain http is allowed and redirects are not followed, so a request never leaves the
    // address it was given.
    curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, "http");
    // Keeps libcurl from using signals for its timeouts, which matters when requests run off the
    // main thread.
    curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 0L);
    // The wildcard bypasses any proxy for every host, even when proxy environment variables are
    // set.
    curl_easy_setopt(e.h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs));
    curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, e.error);
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &sink);
    if (digest.use) {
        curl_easy_setopt(e.h, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
        curl_easy_setopt(e.h, CURLOPT_USERNAME, digest.user.constData());
        curl_easy_setopt(e.h, CURLOPT_PASSWORD, digest.password.constData());
    }
}

HttpAnswer finish(Easy &e, CURLcode rc, Sink &sink, QByteArray &body)
{
    HttpAnswer a;
    if (rc != CURLE_OK) {
        // Overflow is named first, because libcurl would only report a generic write error;
        // otherwise its buffer text is used, or the code's stock text when the buffer is empty.
        a.detail = sink.overflow ? QStringLiteral("answer larger than %1 bytes").arg(kMaxSoapResponseBytes)
                                 : QString::fromUtf8(e.error[0] ? e.error : curl_easy_strerror(rc));
        return a;
    }
    // A 4xx or 5xx still counts as transferred, with the code in status, because SOAP faults and
    // Digest challenges arrive that way.
    a.transferred = true;
    curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &a.status);
    a.body = std::move(body);
    return a;
}

struct Upload {
    int fd;
    std::int64_t size;
    const UploadProgress *progress;
};

size_t readFile(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    for (;;) {
        const ssize_t n = ::read(u->fd, buffer, size * count);
        // A return of 0 at end of file tells libcurl that the body is complete.
        if (n >= 0)
            return size_t(n);
        if (errno != EINTR)
            return CURL_READFUNC_ABORT;
    }
}

int seekFile(void *user, curl_off_t offset, int origin)
{
    auto *u = static_cast<Upload *>(user);
    // Lets libcurl rewind the file when an authentication round makes it send the body again.
    return ::lseek(u->fd, off_t(offset), origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

int uploadProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    auto *u = static_cast<Upload *>(user);
    // A non-zero return aborts the transfer; an empty callback never stops it.
    return (*u->progress && !(*u->progress)(std::int64_t(ulnow), u->size)) ? 1 : 0;
}

} // namespace

HttpAnswer postSoap(const QString &url, const QByteArray &envelope, const QString &action,
                    const HttpDigestLogin &digest, const HttpLimits &limits)
{
    Easy e;
    // No handle means no HTTP answer, with status left at 0.
    if (!e.h)
        return HttpAnswer{false, 0, QStringLiteral("cannot start a transfer"), {}};
    QByteArray body;
    Sink sink{&body};
    commonOptions(e, url, sink, digest, limits.connectMs);
    curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, long(limits.totalMs));
    curl_easy_setopt(e.h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer rather than copying the data, so the envelope must live until
    // perform returns, which the caller's reference guarantees.
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, envelope.constData());
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope.size()));
    e.header("Content-Type: application/soap+xml; charset=utf-8; action=\"" + action.toUtf8() + "\"");
    // An empty Expect: header removes the 100-continue handshake libcurl adds to larger POST
    // bodies, so the body goes without waiting.
    e.header("Expect:");
    curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
    const CURLcode rc = curl_easy_perform(e.h);
    return finish(e, rc, sink, body);
}

HttpAnswer postFile(const QString &url, int fd, std::int64_t size, const HttpDigestLogin &digest,
                    int connectMs, int stallMs, const UploadProgress &progress)
{
    Easy e;
    if (!e.h)
        return HttpAnswer{false, 0, QStringLiteral("cannot start a transfer"), {}};
    QByteArray body;
    Sink sink{&body};
    Upload upload{fd, size, &progress};
    commonOptions(e, url, sink, digest, connectMs);
    curl_easy_setopt(e.h, CURLOPT_POST, 1L);
    // The declared length must match what readFile delivers before it reports end of file.
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(e.h, CURLOPT_READFUNCTION, readFile);
    curl_easy_setopt(e.h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(e.h, CURLOPT_SEEKFUNCTION, seekFile);
    curl_easy_setopt(e.h, CURLOPT_SEEKDATA, &upload);
    // The read callback is asked for up to 512 KiB at a time.
    curl_easy_setopt(e.h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    // Progress reporting must be switched on, or the callback below is never called.
    curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, uploadProgress);
    curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &upload);
    // Bytes per second below 1 for the whole stall time ends the transfer.
    curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounded up to whole seconds, so 2500 ms becomes 3 s and 1000 ms stays 1 s.
    curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_TIME, long((stallMs + 999) / 1000));
    e.header("Content-Type: application/octet-stream");
    curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
    const CURLcode rc = curl_easy_perform(e.h);
    return finish(e, rc, sink, body);
}

} // namespace brevik::onvif
