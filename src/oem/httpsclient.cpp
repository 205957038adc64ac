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
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

using brevik::sdk::Deadline;
using brevik::sdk::Fd;
using brevik::sdk::IoResult;

namespace {

int contextIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int peerIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool isIpLiteral(const char *host)
{
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host, &v4) == 1 || inet_pton(AF_INET6, host, &v6) == 1;
}

// Drives one non-blocking TLS step (handshake, read, write) until it completes or the
// deadline passes. Returns the step's result; `timedOut` tells a passed deadline apart.
template <typename Step>
int driveTls(SSL *ssl, int fd, const Deadline &deadline, Step step, bool *timedOut)
{
    *timedOut = false;
    for (;;) {
        ERR_clear_error();
        const int r = step();
        if (r > 0)
            return r;
        const int e = SSL_get_error(ssl, r);
        short events = 0;
        if (e == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (e == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else
            return r;
        const IoResult w = brevik::sdk::waitFor(fd, events, deadline);
        if (w == IoResult::Timeout) {
            *timedOut = true;
            return -1;
        }
        if (w != IoResult::Ok)
            return -1;
    }
}

// Holds SIGPIPE back on this thread while a request is on the wire, and takes one raised
// meanwhile off again: a write to a peer that hung up fails with EPIPE, whatever handler
// the process installed (a test framework's, say).
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
        sigset_t pending;
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeSignalHeld()
    {
        sigset_t pending;
        if (!m_wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld &) = delete;
    PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

// A bundle of every public root is far below this.
constexpr qint64 kMaxCaFileSize = 16 * 1024 * 1024;

// Reads the CA file itself, from a regular file only and with a bound: a pipe or a device
// named there would hold the run. True when it held at least one certificate.
bool loadCaFile(SSL_CTX *ctx, const QByteArray &path)
{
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
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    STACK_OF(X509_INFO) *infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    int added = 0;
    for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO *info = sk_X509_INFO_value(infos, i);
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1)
            ++added;
        if (info->crl)
            X509_STORE_add_crl(store, info->crl);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    return added > 0;
}

} // namespace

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
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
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
    SSL_CTX_set_ex_data(ctx, contextIndex(), this);
    SSL_CTX_sess_set_new_cb(ctx, &TlsClientContext::onNewSession);
    m_ctx = ctx;
}

TlsClientContext::~TlsClientContext()
{
    if (m_session)
        SSL_SESSION_free(m_session);
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

SSL_SESSION *TlsClientContext::sessionFor(const QByteArray &peer) const
{
    return m_options.resumeSessions && m_session && peer == m_sessionPeer ? m_session : nullptr;
}

int TlsClientContext::onNewSession(SSL *ssl, SSL_SESSION *session)
{
    auto *self = static_cast<TlsClientContext *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
    const auto *peer = static_cast<const QByteArray *>(SSL_get_ex_data(ssl, peerIndex()));
    if (!self || !peer || !self->m_options.resumeSessions)
        return 0;
    if (self->m_session)
        SSL_SESSION_free(self->m_session);
    self->m_session = session;  // the reference is ours now (return 1)
    self->m_sessionPeer = *peer;
    return 1;
}

HttpsClient::~HttpsClient() = default;

int HttpsClient::connectTcp(const char *host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return -2;
    const uint32_t ip = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    Fd fd;
    if (brevik::sdk::connectTcp(ip, uint16_t(port), m_tls.options().connectMs, 1, fd, &connectError) != IoResult::Ok)
        return -1;
    return fd.release();
}

TlsConnection *HttpsClient::openConnection(const char *host, int port)
{
    handshakeOk = true;
    connectError = 0;
    hostNotFound = false;
    certificateRefused = false;
    auto connection = std::make_unique<TlsConnection>();
    const int fd = connectTcp(host, port);
    if (fd == -2) {
        handshakeOk = false;
        hostNotFound = true;
    }
    if (fd < 0)
        return nullptr;
    connection->socket = fd;
    connection->context = m_tls.context();
    if (!connection->context) {
        closeConnection(connection.release());
        return nullptr;
    }
    SSL *ssl = SSL_new(connection->context);
    if (!ssl || SSL_set_fd(ssl, fd) != 1) {
        ERR_print_errors_fp(stderr);
        if (ssl)
            SSL_free(ssl);
        closeConnection(connection.release());
        return nullptr;
    }
    connection->session = ssl;
    // The session callback files a new session under this peer; it may fire during the
    // handshake (TLS 1.2) or while the response is read (TLS 1.3).
    m_peer = QByteArray(host) + ':' + QByteArray::number(port);
    const QByteArray &peer = m_peer;
    SSL_set_ex_data(ssl, peerIndex(), &m_peer);
    bool named = true;
    if (isIpLiteral(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
    } else {
        named = SSL_set_tlsext_host_name(ssl, host) == 1 && SSL_set1_host(ssl, host) == 1;
    }
    if (SSL_SESSION *resume = m_tls.sessionFor(peer))
        SSL_set_session(ssl, resume);
    bool timedOut = false;
    const int r = named ? driveTls(ssl, fd, Deadline::in(m_tls.options().handshakeMs), [ssl] { return SSL_connect(ssl); },
                                   &timedOut)
                        : -1;
    if (r != 1) {
        handshakeOk = false;
        if (timedOut)
            std::fprintf(stderr, "record upload: TLS handshake with %s timed out\n", peer.constData());
        const long verify = SSL_get_verify_result(ssl);
        certificateRefused = verify != X509_V_OK;
        if (verify != X509_V_OK)
            std::fprintf(stderr, "record upload: certificate of %s refused: %s\n", peer.constData(),
                         X509_verify_cert_error_string(verify));
        ERR_print_errors_fp(stderr);
        SSL_free(ssl);  // no shutdown after a failed handshake
        connection->session = nullptr;
        closeConnection(connection.release());
        return nullptr;
    }
    m_tls.noteHandshake(SSL_session_reused(ssl) == 1);
    return connection.release();
}

void HttpsClient::closeConnection(TlsConnection *connection)
{
    if (!connection)
        return;
    if (connection->session) {
        // A bounded close_notify; the socket is non-blocking, so this never waits.
        SSL_shutdown(connection->session);
        SSL_free(connection->session);
    }
    if (connection->socket >= 0)
        ::close(connection->socket);
    // The context belongs to the run (TlsClientContext), not to one connection.
    delete connection;
}

bool HttpsClient::writeRequest(TlsConnection *connection, const char *data, int length)
{
    SSL *ssl = connection->session;
    bool timedOut = false;
    const int r = driveTls(ssl, connection->socket, Deadline::in(m_tls.options().responseMs),
                           [ssl, data, length] { return SSL_write(ssl, data, length); }, &timedOut);
    if (r != length) {
        ERR_print_errors_fp(stderr);
        return false;
    }
    return true;
}

int HttpsClient::readResponse(TlsConnection *connection, char *buffer, int size)
{
    responseTimedOut = false;
    if (size < 2)
        return 0;
    SSL *ssl = connection->session;
    const Deadline deadline = Deadline::in(m_tls.options().responseMs);
    int r = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool timedOut = false;
        r = driveTls(ssl, connection->socket, deadline, [ssl, buffer, size] { return SSL_read(ssl, buffer, size - 1); },
                     &timedOut);
        if (r > 0) {
            buffer[r] = '\0';
            return r;
        }
        if (timedOut) {
            responseTimedOut = true;
            return -1;
        }
    }
    buffer[0] = '\0';
    return r;
}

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

int HttpsClient::post(const char *host, int port, const char *path, const char *body, int bodyLength, char *response,
                      int *responseLength)
{
    responseTimedOut = false;
    const PipeSignalHeld pipeSignalHeld;
    TlsConnection *connection = openConnection(host, port);
    if (!handshakeOk)
        return -2;
    if (!connection)
        return -1;
    std::unique_ptr<char[]> request(new char[size_t(bodyLength) + 512]);
    const int length = buildRequest(host, port, path, body, bodyLength, request.get(), bodyLength + 512);
    // A request that cannot be sent whole is not a delivery: the record counts as failed.
    if (length < 0 || !writeRequest(connection, request.get(), length)) {
        closeConnection(connection);
        return -1;
    }
    if (response && responseLength && *responseLength > 0)
        *responseLength = readResponse(connection, response, *responseLength);
    else if (responseLength)
        *responseLength = 0;
    closeConnection(connection);
    return 0;
}
