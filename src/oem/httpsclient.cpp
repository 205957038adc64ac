/*
 * `TlsClientContext` holds, for one run, an `SSL_CTX` that accepts TLS 1.2 or newer and verifies
 * the peer against a CA file or the system paths. It also caches the IPv4 address of the last host
 * and a queue of session tickets from the last peer, used for resumption. `HttpsClient` carries
 * out one POST at a time as a non-blocking state machine. `begin` builds the request and starts
 * the connect; the caller waits on `waitFd`, `waitEvents` and `deadline`, then calls `advance`,
 * which moves through Connecting, Handshaking and Responding to Finished. `finish` frees the
 * session, connection and socket, and records 0 for a completed exchange, -1 for a connect or send
 * failure, and -2 for an unknown host or a failed TLS setup. `post` runs that loop to the end.
 */
#include "oem/httpsclient.h"

#include "core/regularfile.h"
#include "sdk/netio.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

using brevik::sdk::Deadline;
using brevik::sdk::Fd;
using brevik::sdk::IoResult;

namespace {

// Allocated once, on first use. This slot in the `SSL_CTX` holds the `TlsClientContext` that owns
// it, for the static session callback.
int contextIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// This slot in each `SSL` points at the client's `m_peer`, so a new session is filed under the
// right peer.
int peerIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// An IP literal is matched against the certificate's IP entries instead of being sent as a server
// name.
bool isIpLiteral(const char *host)
{
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host, &v4) == 1 || inet_pton(AF_INET6, host, &v6) == 1;
}

// A bundle of every public root is far below this.
constexpr qint64 kMaxCaFileSize = 16 * 1024 * 1024;

// Reads the CA file itself, from a regular file only and with a bound: a pipe or a device
// named there would hold the run. True when it held at least one certificate.
bool loadCaFile(SSL_CTX *ctx, const QByteArray &path)
{
    // An `errno` of EINVAL from the open is reported as "not a regular file".
    Fd fd(openRegularFile(QFile::decodeName(path)));
    if (fd.get() < 0) {
        std::fprintf(stderr, "record upload: the trusted certificates %s: %s\n", path.constData(),
                     errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return false;
    }
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        std::fprintf(stderr, "record upload: the trusted certificates %s: %s\n", path.constData(),
                     qPrintable(file.errorString()));
        return false;
    }
    // Reading one byte more than the limit tells a file over the limit from one exactly at it.
    const QByteArray pem = file.read(kMaxCaFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "record upload: the trusted certificates %s: %s\n", path.constData(),
                     qPrintable(file.errorString()));
        return false;
    }
    if (pem.size() > kMaxCaFileSize) {
        std::fprintf(stderr, "record upload: the trusted certificates %s: larger than %lld bytes\n",
                     path.constData(), static_cast<long long>(kMaxCaFileSize));
        return false;
    }
    // The size fits in an `int` because it is at most 16 MiB by now. A null BIO gives no infos and
    // so zero certificates added.
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    STACK_OF(X509_INFO) *infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    int added = 0;
    for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO *info = sk_X509_INFO_value(infos, i);
        // Only certificates count toward `added`, so a file holding only CRLs fails the load. CRLs
        // are still added to the store.
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1)
            ++added;
        if (info->crl)
            X509_STORE_add_crl(store, info->crl);
    }
    // Frees the parsed list; the store keeps its own references to what it took.
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    return added > 0;
}

} // namespace

// Every failure prints the OpenSSL errors and returns before `m_ctx` is set. `openConnection` then
// refuses to connect because the context is null.
TlsClientContext::TlsClientContext(const TlsOptions &options)
    : m_options(options)
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        ERR_print_errors_fp(stderr);
        return;
    }
    // Whatever the system's configuration allows, nothing older than TLS 1.2.
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
        ERR_print_errors_fp(stderr);
        SSL_CTX_free(ctx);
        return;
    }
    // There is no callback, so a chain that does not verify fails the handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // An empty CA file name means the system's default verify paths.
    const bool loaded = options.caFile.isEmpty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                                 : loadCaFile(ctx, options.caFile);
    if (!loaded) {
        std::fprintf(stderr, "record upload: cannot load the trusted certificates %s\n", options.caFile.constData());
        ERR_print_errors_fp(stderr);
        SSL_CTX_free(ctx);
        return;
    }
    // With TLS 1.3 the session arrives after the handshake, so it is taken from the callback.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // The static callback finds this object through the context, so the object must outlive every
    // connection made with it.
    SSL_CTX_set_ex_data(ctx, contextIndex(), this);
    SSL_CTX_sess_set_new_cb(ctx, &TlsClientContext::onNewSession);
    m_ctx = ctx;
}

TlsClientContext::~TlsClientContext()
{
    // Frees the tickets that were never taken.
    for (SSL_SESSION *s : m_sessions)
        SSL_SESSION_free(s);
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

SSL_SESSION *TlsClientContext::takeSession(const QByteArray &peer)
{
    if (!m_options.resumeSessions || peer != m_sessionPeer)
        return nullptr;
    while (!m_sessions.empty()) {
        SSL_SESSION *newest = m_sessions.back();
        if (!SSL_SESSION_is_resumable(newest)) {
            m_sessions.pop_back();
            SSL_SESSION_free(newest);
            continue;
        }
        if (SSL_SESSION_get_protocol_version(newest) == TLS1_3_VERSION)
            m_sessions.pop_back();
        else
            SSL_SESSION_up_ref(newest);
        return newest;
    }
    return nullptr;
}

// Returning 1 keeps OpenSSL's reference; returning 0 leaves the session to OpenSSL. A session from
// a new peer first empties the cache. Beyond 16 kept, the oldest is freed.
int TlsClientContext::onNewSession(SSL *ssl, SSL_SESSION *session)
{
    auto *self = static_cast<TlsClientContext *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
    const auto *peer = static_cast<const QByteArray *>(SSL_get_ex_data(ssl, peerIndex()));
    if (!self || !peer || !self->m_options.resumeSessions)
        return 0;
    if (*peer != self->m_sessionPeer) {
        for (SSL_SESSION *s : self->m_sessions)
            SSL_SESSION_free(s);
        self->m_sessions.clear();
        self->m_sessionPeer = *peer;
    }
    // A few spare tickets are enough for the connections open at once.
    constexpr size_t kKept = 16;
    if (self->m_sessions.size() >= kKept) {
        SSL_SESSION_free(self->m_sessions.front());
        self->m_sessions.pop_front();
    }
    self->m_sessions.push_back(session);  // the reference is ours now (return 1)
    ++self->m_sessionsReceived;
    return 1;
}

HttpsClient::~HttpsClient()
{
    release();
}

// Only one host is cached, and only its first IPv4 result. A failed lookup leaves the previous
// cache as it was.
bool TlsClientContext::addressOf(const QByteArray &host, uint32_t *address)
{
    if (m_resolvedHost.isEmpty() || host != m_resolvedHost) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found)
            return false;
        m_resolvedAddress = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(found);
        m_resolvedHost = host;
    }
    *address = m_resolvedAddress;
    return true;
}

// Returns -2 when the name does not resolve, and -1 with `connectError` set when the socket or
// connect fails. Otherwise it returns the descriptor, whose connect may still be in progress. The
// `Fd` wrapper closes the socket on the error paths, and `release` hands it to the caller.
int HttpsClient::connectTcp(const char *host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (!m_tls.addressOf(QByteArray(host), &address.sin_addr.s_addr))
        return -2;
    address.sin_port = htons(uint16_t(port));
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        connectError = errno;
        return -1;
    }
    // Request and answer are one small segment each: no waiting for more to send.
    const int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int r = 0;
    // Retries a connect interrupted by a signal.
    do {
        r = ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (r < 0 && errno == EINTR);
    // EINPROGRESS is the normal answer on a non-blocking socket; `advance` checks the outcome.
    if (r < 0 && errno != EINPROGRESS) {
        connectError = errno;
        return -1;
    }
    return fd.release();
}

int HttpsClient::waitFd() const
{
    // The connecting socket until `openConnection` moves it into the TLS channel, and the
    // channel's descriptor after that.
    return m_connection ? m_connection->channel.fd() : m_connecting.get();
}

// Resets every result flag for a new exchange. The response buffer stays the caller's and must
// live until the exchange finishes. The request buffer is the body plus 512 bytes for the headers;
// `buildRequest` refuses when a long host or path does not fit in that.
void HttpsClient::begin(const char *host, int port, const char *path, const char *body, int bodyLength,
                        char *response, int responseSize)
{
    release();
    handshakeOk = true;
    responseTimedOut = false;
    connectError = 0;
    hostNotFound = false;
    certificateRefused = false;
    m_response = response;
    m_responseSize = responseSize;
    m_responseLength = 0;
    m_readAttempts = 0;
    m_sendFailed = false;
    m_host = host;
    m_peer = m_host + ':' + QByteArray::number(port);
    m_request.resize(qsizetype(bodyLength > 0 ? bodyLength : 0) + 512);
    const int length = buildRequest(host, port, path, body, bodyLength, m_request.data(), int(m_request.size()));
    // A request that cannot be sent whole is not a delivery: the record counts as failed.
    if (length < 0)
        return finish(-1);
    m_request.resize(length);
    // Taken now, so that an exchange begun next does not count on the same ticket.
    m_resume = m_tls.takeSession(m_peer);
    const int fd = connectTcp(host, port);
    if (fd == -2) {
        handshakeOk = false;
        hostNotFound = true;
        return finish(-2);
    }
    if (fd < 0)
        return finish(-1);
    m_connecting.reset(fd);
    m_state = State::Connecting;
    m_waitEvents = POLLOUT;
    // Waits for the socket to become writable within `connectMs`.
    m_deadline = Deadline::in(m_tls.options().connectMs);
}

// Called after each wait, with `timedOut` also true when the wait itself failed.
void HttpsClient::advance(bool timedOut)
{
    switch (m_state) {
    case State::Connecting: {
        int error = 0;
        socklen_t length = sizeof error;
        if (timedOut)
            error = ETIMEDOUT;
        else if (getsockopt(m_connecting.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        // An early wake-up can show no error before the connect has completed. A zero-timeout poll
        // for POLLOUT confirms completion, and a result of 0 keeps waiting under the same
        // deadline.
        if (error == 0 && !timedOut) {
            pollfd p{m_connecting.get(), POLLOUT, 0};
            if (::poll(&p, 1, 0) == 0)
                return;  // not yet
        }
        if (error != 0) {
            connectError = error;
            return finish(-1);
        }
        if (!openConnection())
            return finish(-1);
        m_state = State::Handshaking;
        m_deadline = Deadline::in(m_tls.options().handshakeMs);
        // The state is set first, so a refused name ends through `handshakeFailed` with
        // `handshakeOk` false and a result of -2.
        if (m_nameRefused)
            return handshakeFailed(false);
        return handshake();
    }
    case State::Handshaking:
        if (timedOut)
            return handshakeFailed(true);
        return handshake();
    case State::Responding:
        if (timedOut) {
            // If request bytes are still queued, the request was never delivered and the result is
            // -1. Otherwise the result is 0, with `responseTimedOut` set and a length of -1:
            // delivered, but unanswered.
            if (m_connection->channel.hasQueued())
                return finish(-1);  // the request did not leave
            responseTimedOut = true;
            m_responseLength = -1;
            return finish(0);
        }
        return readResponse();
    case State::Finished:
        return;
    }
}

// Moves the socket into a new TLS connection on the run's context and sets it up for the host. It
// points the peer slot at `m_peer` and sets either the IP check, or the server name plus the
// host-name check.
bool HttpsClient::openConnection()
{
    m_connection = std::make_unique<TlsConnection>();
    m_connection->context = m_tls.context();
    const int fd = m_connecting.release();
    if (!m_connection->context || !m_connection->channel.open(m_connection->context, fd)) {
        ERR_print_errors_fp(stderr);
        m_connection.reset();
        return false;
    }
    SSL *ssl = m_connection->channel.ssl();
    // The session callback files a new session under this peer; it may fire during the
    // handshake (TLS 1.2) or while the response is read (TLS 1.3).
    SSL_set_ex_data(ssl, peerIndex(), &m_peer);
    const char *host = m_host.constData();
    const bool named = isIpLiteral(host) ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1
                                         : SSL_set_tlsext_host_name(ssl, host) == 1 && SSL_set1_host(ssl, host) == 1;
    // A name the certificate check cannot take fails the handshake before it starts.
    m_nameRefused = !named;
    if (m_resume) {
        // `SSL_set_session` takes its own reference, so this client's reference is dropped right
        // after.
        SSL_set_session(ssl, m_resume);
        dropSession();
    }
    SSL_set_connect_state(ssl);
    return true;
}

// Repeats `step` until it completes or fails in a way that wants no input. Before each read,
// queued output is flushed; a send failure sets `m_sendFailed` and returns with r = -1. When there
// is nothing to read, it returns false with the wait events set, including POLLOUT while output is
// still queued.
template <typename Step>
bool HttpsClient::progress(Step step, int *r)
{
    TlsChannel &channel = m_connection->channel;
    for (;;) {
        // Empties the error queue, so that it holds only what this step raises.
        ERR_clear_error();
        *r = step();
        if (*r > 0 || !tlsWantsInput(channel.ssl(), *r))
            return true;
        if (!channel.sendQueued()) {
            m_sendFailed = true;
            *r = -1;
            return true;
        }
        const TlsChannel::Input in = channel.receive();
        if (in == TlsChannel::Input::Nothing) {
            m_waitEvents = channel.hasQueued() ? short(POLLIN | POLLOUT) : short(POLLIN);
            return false;
        }
        // Data, or the end of the stream, which the step reads as such next time round.
    }
}

// Drives `SSL_connect`. On success it notes whether the session was reused, queues the whole
// request and moves on to reading the response. Any result other than 1 is a failed handshake.
void HttpsClient::handshake()
{
    SSL *ssl = m_connection->channel.ssl();
    int r = 0;
    if (!progress([ssl] { return SSL_connect(ssl); }, &r))
        return;
    if (r != 1)
        return handshakeFailed(false);
    m_tls.noteHandshake(SSL_session_reused(ssl) == 1);
    // Into the session's buffer, to leave with the handshake's last flight.
    ERR_clear_error();
    // A partial write counts as a failure, just like an error.
    if (SSL_write(ssl, m_request.constData(), int(m_request.size())) != int(m_request.size())) {
        ERR_print_errors_fp(stderr);
        return finish(-1);
    }
    m_state = State::Responding;
    m_deadline = Deadline::in(m_tls.options().responseMs);
    readResponse();
}

// Records the failure: it sets `handshakeOk` to false and sets `certificateRefused` from the
// verify result. It then sends any queued alert and drops the connection with a result of -2.
void HttpsClient::handshakeFailed(bool timedOut)
{
    handshakeOk = false;
    if (timedOut)
        std::fprintf(stderr, "record upload: TLS handshake with %s timed out\n", m_peer.constData());
    SSL *ssl = m_connection->channel.ssl();
    const long verify = SSL_get_verify_result(ssl);
    certificateRefused = verify != X509_V_OK;
    if (verify != X509_V_OK)
        std::fprintf(stderr, "record upload: certificate of %s refused: %s\n", m_peer.constData(),
                     X509_verify_cert_error_string(verify));
    ERR_print_errors_fp(stderr);
    m_connection->channel.sendQueued();  // the alert, if any
    // The connection is dropped without a shutdown.
    m_connection.reset();                // no shutdown after a failed handshake
    finish(-2);
}

// Up to three reads; the first that brings bytes ends it (terminated after the data).
void HttpsClient::readResponse()
{
    // With no buffer, or one under 2 bytes, it only finishes sending the request, waiting on
    // POLLOUT until the queue is empty. It then finishes with 0 and reads nothing.
    SSL *ssl = m_connection->channel.ssl();
    char *buffer = m_response;
    const int size = m_responseSize;
    if (!buffer || size < 2) {
        m_connection->channel.sendQueued();
        if (m_connection->channel.hasQueued()) {
            m_waitEvents = POLLOUT;
            return;
        }
        return finish(0);
    }
    // `m_readAttempts` is a member, so the count survives the waits between `advance` calls. Each
    // read takes at most size − 1 bytes, leaving room for the terminator. A read of 0 or less uses
    // up an attempt; after three of them the buffer is left empty, and `m_responseLength` keeps
    // the last result.
    for (; m_readAttempts < 3; ++m_readAttempts) {
        int r = 0;
        if (!progress([ssl, buffer, size] { return SSL_read(ssl, buffer, size - 1); }, &r))
            return;
        if (m_sendFailed)
            return finish(-1);  // the request could not be sent
        m_responseLength = r;
        if (r > 0)
            break;
    }
    if (m_responseLength > 0)
        buffer[m_responseLength] = '\0';
    else
        buffer[0] = '\0';
    finish(0);
}

void HttpsClient::closeConnection()
{
    if (!m_connection)
        return;
    // A close_notify if the socket takes it now; never a wait.
    ERR_clear_error();
    // A single non-waiting shutdown call; what it queued is flushed if the socket takes it, and
    // any error is cleared.
    SSL_shutdown(m_connection->channel.ssl());
    m_connection->channel.sendQueued();
    ERR_clear_error();
    // The context belongs to the run (TlsClientContext), not to one connection.
    m_connection.reset();
}

void HttpsClient::dropSession()
{
    if (m_resume)
        SSL_SESSION_free(m_resume);
    m_resume = nullptr;
}

void HttpsClient::release()
{
    dropSession();
    closeConnection();
    m_connecting.reset();
}

// Everything is released before the state reads Finished; with no wait events set, the caller's
// loop stops.
void HttpsClient::finish(int result)
{
    release();
    m_result = result;
    m_state = State::Finished;
    m_waitEvents = 0;
}

// Returns -2 for a negative body length or when the request does not fit. It must be shorter than
// `outSize` to leave room for the terminator: a 600-byte request in a 600-byte buffer is refused.
// The body is copied by length, so it may hold NUL bytes; the host and path are inserted as given.
int HttpsClient::buildRequest(const char *host, int port, const char *path, const char *body, int bodyLength,
                              char *out, int outSize)
{
    if (bodyLength < 0 || outSize <= 0)
        return -2;
    QByteArray request;
    request += "POST ";
    request += path;
    request += " HTTP/1.0\r\n";
    request += "Host: ";
    request += host;
    request += ':' + QByteArray::number(port) + "\r\n";
    request += "User-Agent: Mozilla/4.0 (compatible; MSIE 5.01; Windows NT 5.0)\r\n"
               "Cache-Control: no-cache\r\n"
               "Accept: */*\r\n"
               "Content-Type: application/json;charset=UTF-8\r\n";
    request += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n\r\n";
    request.append(body, bodyLength);
    if (request.size() >= outSize)
        return -2;
    std::memcpy(out, request.constData(), size_t(request.size()));
    out[request.size()] = '\0';
    return int(request.size());
}

// Runs one exchange to its end, blocking. `*responseLength` goes in as the buffer's capacity and
// comes out as the bytes read. It is -1 for a response that timed out and 0 when no response was
// wanted. For example, with a capacity of 1024 and a 200-byte answer, the result is 200 and
// `response[200]` is 0.
int HttpsClient::post(const char *host, int port, const char *path, const char *body, int bodyLength, char *response,
                      int *responseLength)
{
    const bool wantResponse = response && responseLength && *responseLength > 0;
    begin(host, port, path, body, bodyLength, wantResponse ? response : nullptr, wantResponse ? *responseLength : 0);
    while (!finished()) {
        // Waits for the current descriptor and events until the step's deadline.
        const IoResult w = brevik::sdk::waitFor(waitFd(), waitEvents(), deadline());
        // A failed wait ends the step the same way as its time running out.
        advance(w != IoResult::Ok);
    }
    if (responseLength)
        *responseLength = wantResponse ? m_responseLength : 0;
    return m_result;
}
