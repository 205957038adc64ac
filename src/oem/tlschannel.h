// A TLS session on a non-blocking TCP socket, with the socket I/O done here rather than by
// OpenSSL: the session reads and writes memory buffers, and what it has written is sent
// only when it must wait for the peer or has finished. A handshake's last flight and the
// request after it, or a server's session tickets, answer and close_notify, then leave in
// one send instead of three or four, and each send is a wake-up of the peer fewer.
//
// One channel belongs to one thread at a time. Sends never raise SIGPIPE.
#pragma once

#include "sdk/netio.h"

#include <QByteArray>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

class TlsChannel {
public:
    TlsChannel() = default;
    ~TlsChannel();
    TlsChannel(const TlsChannel &) = delete;
    TlsChannel &operator=(const TlsChannel &) = delete;

    // Makes the session on `fd`, which the channel owns from now on (closed even when this
    // fails). False when the session could not be made; the error queue says why.
    bool open(SSL_CTX *context, int fd);
    SSL *ssl() const { return m_ssl; }
    int fd() const { return m_fd.get(); }

    // Sends what the session has written, as far as the socket takes it now. False when the
    // socket failed or the peer is gone.
    bool sendQueued();
    bool hasQueued();

    enum class Input { Data, Nothing, End, Failed };
    // Hands the session what the socket holds now. At the end of the stream the session
    // reads an end of file once its buffer is empty.
    Input receive();

    // Runs a step (handshake, read, write, shutdown) to its end, waiting in between: output
    // is sent before each wait for input. Returns the step's last result; `timedOut` tells a
    // passed deadline apart. For a thread that serves one channel at a time.
    template <typename Step>
    int run(const brevik::sdk::Deadline &deadline, Step step, bool *timedOut);
    // Sends everything written so far, waiting for room up to the deadline.
    bool flush(const brevik::sdk::Deadline &deadline);

private:
    int waitForInput(const brevik::sdk::Deadline &deadline, bool *timedOut);

    brevik::sdk::Fd m_fd;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;   // owned by the session
    BIO *m_out = nullptr;  // owned by the session
    QByteArray m_queued;   // taken from m_out, not yet sent
};

// The result of SSL_get_error() that asks for more input, without pulling in OpenSSL here.
bool tlsWantsInput(SSL *ssl, int result);
void tlsClearErrors();

template <typename Step>
int TlsChannel::run(const brevik::sdk::Deadline &deadline, Step step, bool *timedOut)
{
    *timedOut = false;
    for (;;) {
        tlsClearErrors();
        const int r = step();
        if (r > 0 || !tlsWantsInput(m_ssl, r))
            return r;
        if (waitForInput(deadline, timedOut) < 0)
            return -1;
    }
}
