/*
 * Carries request/reply exchanges over a login's framed TCP connection and keeps the process-wide
 * table of logins. exchange() sends one frame, then reads until a frame matches the sequence and
 * reply id. Session::request() gives callers one turn at a time, numbers each request, and on any
 * failure but a time-out marks the session broken and closes it. abort() shuts the socket down
 * under the descriptor mutex, so a blocked read wakes without racing that close.
 */
#include "sdk/session.h"

#include "sdk/sdk.h"

#include <sys/socket.h>

namespace brevik::sdk {

int32_t exchange(FrameConnection &conn, uint32_t session, uint32_t sequence, uint16_t messageId,
                 std::string_view body, const Deadline &deadline, Reply &reply)
{
    IoResult r = conn.send(messageId, session, sequence, body, deadline);
    if (r != IoResult::Ok)
        return sdkCodeOf(r);
    for (;;) {
        Frame f;
        r = conn.read(f, deadline);
        if (r != IoResult::Ok)
            return sdkCodeOf(r);
        if (f.header.sequence != sequence || f.header.messageId != replyId(messageId))
            continue; // a late reply to an earlier, timed-out request
        auto parsed = parseBody(f.body);
        if (!parsed || !parsed->json["Ret"].isInt())
            return SDK_ERR_PROTOCOL;
        reply.json = std::move(parsed->json);
        reply.binary.assign(parsed->binary);
        std::size_t nul = f.body.find('\0');
        // The text ends at the first NUL; with none, the whole body is moved in.
        reply.text = nul == std::string::npos ? std::move(f.body) : f.body.substr(0, nul);
        return SDK_OK;
    }
}

int32_t deviceResult(const Json::Value &reply)
{
    int ret = jsonInt(reply, "Ret", SDK_ERR_PROTOCOL);
    if (ret == kRetOk)
        return SDK_OK;
    // Negative device codes pass through unchanged; any other non-ok value becomes
    // SDK_ERR_REFUSED.
    return ret < 0 ? ret : SDK_ERR_REFUSED;
}

int32_t Session::request(uint16_t messageId, std::string_view body, const Deadline &deadline,
                         Reply &reply)
{
    {
        std::unique_lock lock(m_turnMutex);
        // The wait is bounded by the caller's deadline, so time queued behind another exchange
        // counts against it.
        if (!m_turnFree.wait_until(lock, deadline.at(), [this] { return !m_turnTaken; }))
            return SDK_ERR_TIMEOUT;
        m_turnTaken = true;
    }
    // Hands the turn back on every return path, the broken-session return included.
    struct Release {
        Session *s;
        ~Release()
        {
            std::lock_guard g(s->m_turnMutex);
            s->m_turnTaken = false;
            s->m_turnFree.notify_one();
        }
    } release{this};
    if (m_broken)
        return SDK_ERR_NETWORK;
    // The sequence advances even on failure, so a late reply to a timed-out request never matches
    // the next one.
    int32_t r = exchange(m_conn, m_sessionId, m_sequence++, messageId, body, deadline, reply);
    // A time-out leaves the stream intact (partial input is kept); anything else loses it.
    if (r != SDK_OK && r != SDK_ERR_TIMEOUT) {
        m_broken = true;
        std::lock_guard g(m_fdMutex);
        m_conn.close();
    }
    return r;
}

void Session::abort()
{
    std::lock_guard g(m_fdMutex);
    if (m_conn.valid())
        ::shutdown(m_conn.fd(), SHUT_RDWR);
}

SessionRegistry &SessionRegistry::instance()
{
    static SessionRegistry r;
    return r;
}

int32_t SessionRegistry::add(std::shared_ptr<Session> session)
{
    return m_sessions.add(std::move(session));
}

std::shared_ptr<Session> SessionRegistry::find(int32_t handle)
{
    return m_sessions.find(handle);
}

std::shared_ptr<Session> SessionRegistry::take(int32_t handle)
{
    return m_sessions.take(handle);
}

void SessionRegistry::abortAll()
{
    for (auto &[h, s] : m_sessions.takeAll())
        s->abort();
}

} // namespace brevik::sdk
