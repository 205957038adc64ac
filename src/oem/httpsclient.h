// HTTP/1.0 POST over TLS on a plain TCP socket (OpenSSL 3), one connection per request.
//
// The server's chain is verified against a CA file (the system's store when none is
// given) and its certificate must name the host (SSL_set1_host, or the address for an
// IP literal). Connecting, the handshake, sending and the response each have a time bound.
// A TlsClientContext holds the trust set-up of one upload run and the session of the last
// connection, so that the next connection of the run resumes it instead of repeating the
// full handshake. Sends are gathered: a handshake's last flight and the request leave in
// one send (TlsChannel). Neither class is shared between threads; one thread may run
// several exchanges of one context at once (begin/advance).
#pragma once

#include "oem/tlschannel.h"

#include <QByteArray>

#include <cstdint>

#include <deque>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

struct TlsOptions {
    QByteArray caFile;        // PEM; empty: the system's trusted roots
    int connectMs = 5000;
    int handshakeMs = 10000;
    int responseMs = 15000;   // for sending the request and for the first response chunk
    bool resumeSessions = true;
};

class TlsClientContext {
public:
    explicit TlsClientContext(const TlsOptions &options);
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext &) = delete;
    TlsClientContext &operator=(const TlsClientContext &) = delete;

    // False when the context could not be made or the CA file not loaded.
    bool isValid() const { return m_ctx != nullptr; }
    const TlsOptions &options() const { return m_options; }
    SSL_CTX *context() const { return m_ctx; }

    // A session to offer to host:port, or null; the caller frees its reference. A TLS 1.3
    // session (a ticket) is handed out once: a client offers each ticket on one connection
    // only, and OpenSSL makes it unusable once resumed. Older sessions may be offered again.
    SSL_SESSION *takeSession(const QByteArray &peer);
    bool hasSession() const { return !m_sessions.empty(); }
    // Sessions the server has given in this run.
    int sessionsReceived() const { return m_sessionsReceived; }
    // The IPv4 address of `host` (network order), looked up once per run: a name lookup
    // may wait on a name server, and it would hold every connection of the run meanwhile.
    // False when the host does not resolve.
    bool addressOf(const QByteArray &host, uint32_t *address);
    // Counted handshakes.
    void noteHandshake(bool resumed) { ++(resumed ? m_resumed : m_full); }
    int resumedHandshakes() const { return m_resumed; }
    int fullHandshakes() const { return m_full; }

private:
    static int onNewSession(SSL *ssl, SSL_SESSION *session);

    TlsOptions m_options;
    SSL_CTX *m_ctx = nullptr;
    std::deque<SSL_SESSION *> m_sessions;  // newest last, all for m_sessionPeer
    QByteArray m_sessionPeer;
    int m_sessionsReceived = 0;
    QByteArray m_resolvedHost;
    uint32_t m_resolvedAddress = 0;
    int m_resumed = 0;
    int m_full = 0;
};

struct TlsConnection {
    TlsChannel channel;       // the TCP socket and the TLS session on it
    SSL_CTX *context = nullptr;
};

class HttpsClient {
public:
    explicit HttpsClient(TlsClientContext &context) : m_tls(context) {}
    virtual ~HttpsClient();
    HttpsClient(const HttpsClient &) = delete;
    HttpsClient &operator=(const HttpsClient &) = delete;

    // 0 once the request was sent and a response awaited (`responseLength` in: buffer size;
    // out: bytes read, 0 or less when nothing arrived), -1 when no connection could be made
    // or the request could not be sent, -2 when the host did not resolve or the handshake
    // failed (the certificate check included).
    int post(const char *host, int port, const char *path, const char *body, int bodyLength, char *response,
             int *responseLength);

    // post() one step at a time, so that one thread can run several at once: begin(), then
    // while !finished(), wait for waitEvents() on waitFd() until deadline() and advance()
    // (timedOut when the deadline passed first). `response` must outlive the exchange.
    void begin(const char *host, int port, const char *path, const char *body, int bodyLength, char *response,
               int responseSize);
    bool finished() const { return m_state == State::Finished; }
    int waitFd() const;
    short waitEvents() const { return m_waitEvents; }
    const brevik::sdk::Deadline &deadline() const { return m_deadline; }
    void advance(bool timedOut);
    int result() const { return m_result; }
    int responseLength() const { return m_responseLength; }

    // The request's length, or -2 when it does not fit in `outSize` (terminator included).
    static int buildRequest(const char *host, int port, const char *path, const char *body, int bodyLength,
                            char *out, int outSize);

    // Cleared when the last attempt failed to resolve the host or in the handshake.
    bool handshakeOk = true;
    // Set when the last response did not arrive within its bound.
    bool responseTimedOut = false;
    // Why the last connection failed: the system's error of the TCP connect (0 when it
    // connected), a host name that did not resolve, a handshake that failed on the server's
    // certificate.
    int connectError = 0;
    bool hostNotFound = false;
    bool certificateRefused = false;

private:
    enum class State { Connecting, Handshaking, Responding, Finished };

    // Starts the TCP connection: the socket (connecting or connected), -1 when it failed at
    // once, -2 when the host did not resolve.
    int connectTcp(const char *host, int port);
    // The TLS session on the connected socket; false when it could not be made.
    bool openConnection();
    void handshake();
    void readResponse();
    void closeConnection();
    void handshakeFailed(bool timedOut);
    void finish(int result);
    void dropSession();
    // Drops the session to offer, the connection and a socket still connecting.
    void release();
    // Runs a TLS step as far as it goes without waiting: true when it ended (its result in
    // `r`), false when it waits for the socket.
    template <typename Step>
    bool progress(Step step, int *r);

    TlsClientContext &m_tls;
    QByteArray m_peer;  // "host:port" of the current connection
    QByteArray m_host;
    QByteArray m_request;
    std::unique_ptr<TlsConnection> m_connection;
    brevik::sdk::Fd m_connecting;  // the socket until its TLS session is made
    SSL_SESSION *m_resume = nullptr;  // to offer in the handshake
    State m_state = State::Finished;
    short m_waitEvents = 0;
    brevik::sdk::Deadline m_deadline = brevik::sdk::Deadline::never();
    char *m_response = nullptr;
    int m_responseSize = 0;
    int m_responseLength = 0;
    int m_readAttempts = 0;
    bool m_sendFailed = false;
    bool m_nameRefused = false;
    int m_result = 0;
};
