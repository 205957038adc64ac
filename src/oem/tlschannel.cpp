/*
 * Moves bytes between a non-blocking socket and an OpenSSL session that reads and writes two
 * memory BIOs. receive() appends what the socket holds to the input BIO. sendQueued() drains the
 * output BIO into m_queued and sends as much as the socket accepts. flush() and waitForInput() add
 * socket waits bounded by a deadline, and the header's run() drives each step through
 * waitForInput(), so pending output always leaves before the thread blocks for input.
 */
#include "oem/tlschannel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

using brevik::sdk::Deadline;
using brevik::sdk::IoResult;

namespace {

// A TLS record is at most about 16 KiB; a read takes what a few of them bring.
constexpr int kReceiveChunk = 64 * 1024;

} // namespace

bool tlsWantsInput(SSL *ssl, int result)
{
    // Only WANT_READ makes run() wait for the socket; any other code, WANT_WRITE included, ends
    // run() with the step's own result.
    return SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ;
}

void tlsClearErrors()
{
    // Cleared before each step so SSL_get_error() judges that step alone, not errors left on this
    // thread's queue by earlier calls.
    ERR_clear_error();
}

TlsChannel::~TlsChannel()
{
    if (m_ssl)
        SSL_free(m_ssl);  // frees both memory BIOs
}

bool TlsChannel::open(SSL_CTX *context, int fd)
{
    // Taken first, so the socket is closed by m_fd even when the session or a BIO cannot be made.
    m_fd.reset(fd);
    m_ssl = SSL_new(context);
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_in || !m_out) {
        BIO_free(m_in);
        BIO_free(m_out);
        m_in = m_out = nullptr;
        return false;
    }
    // An empty input buffer means "not yet" until the socket has ended.
    BIO_set_mem_eof_return(m_in, -1);
    // From here the session owns both BIOs, and SSL_free() in the destructor releases them.
    SSL_set_bio(m_ssl, m_in, m_out);
    return true;
}

bool TlsChannel::hasQueued()
{
    return !m_queued.isEmpty() || (m_out && BIO_ctrl_pending(m_out) > 0);
}

bool TlsChannel::sendQueued()
{
    if (!m_out)
        return false;
    // New session output goes to the tail of m_queued, so bytes left over from an earlier partial
    // send stay ahead of it.
    if (const size_t pending = BIO_ctrl_pending(m_out); pending > 0) {
        const qsizetype at = m_queued.size();
        m_queued.resize(at + qsizetype(pending));
        const int n = BIO_read(m_out, m_queued.data() + at, int(pending));
        // Shrinks to what BIO_read really gave; a failed read adds nothing.
        m_queued.resize(at + (n > 0 ? n : 0));
    }
    qsizetype sent = 0;
    while (sent < m_queued.size()) {
        const ssize_t n = ::send(m_fd.get(), m_queued.constData() + sent, size_t(m_queued.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Socket full: the rest stays queued for the next call or for flush().
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Any other error, or a send of zero bytes, drops the queue and reports the connection
        // lost.
        m_queued.clear();
        return false;
    }
    // Only the sent prefix goes. For example, 10000 bytes queued, 6000 accepted and then EAGAIN
    // leave 4000.
    m_queued.remove(0, sent);
    return true;
}

TlsChannel::Input TlsChannel::receive()
{
    char buffer[kReceiveChunk];
    for (;;) {
        const ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            BIO_write(m_in, buffer, int(n));
            return Input::Data;
        }
        if (n == 0) {
            // End of stream: with eof return 0, the session reads end of file once its buffered
            // bytes are used up, instead of asking for more input forever.
            BIO_set_mem_eof_return(m_in, 0);
            return Input::End;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Input::Nothing;
        // A socket error is handed to the session as an end of file as well, so a pending step
        // stops asking for input.
        BIO_set_mem_eof_return(m_in, 0);
        return Input::Failed;
    }
}

bool TlsChannel::flush(const Deadline &deadline)
{
    for (;;) {
        if (!sendQueued())
            return false;
        if (!hasQueued())
            return true;
        // A timeout and a poll failure both end the flush with false.
        if (brevik::sdk::waitFor(m_fd.get(), POLLOUT, deadline) != IoResult::Ok)
            return false;
    }
}

int TlsChannel::waitForInput(const Deadline &deadline, bool *timedOut)
{
    // Output goes first, because the peer may be waiting for our flight before it sends anything.
    if (!flush(deadline))
        return -1;
    for (;;) {
        switch (receive()) {
        case Input::Data:
        // End also returns 0: the step runs again and now meets the end of file.
        case Input::End:
            return 0;
        case Input::Failed:
            return -1;
        case Input::Nothing:
            break;
        }
        const IoResult w = brevik::sdk::waitFor(m_fd.get(), POLLIN, deadline);
        // Only a timeout sets the flag; other wait failures return -1 with it still false.
        if (w == IoResult::Timeout)
            *timedOut = true;
        if (w != IoResult::Ok)
            return -1;
    }
}
