// One login on one device: a TCP connection that carries request/reply exchanges.
#pragma once

#include "sdk/handletable.h"
#include "sdk/netio.h"
#include "sdk/protocol.h"

#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace brevik::sdk {

struct Reply {
    Json::Value json;   // the reply's JSON object
    std::string text;   // its JSON text as received
    std::string binary; // bytes after the JSON text
};

// Sends one request on `conn` and waits for the reply with the same sequence number. Earlier
// replies that arrive late are skipped. Returns 0, or -10005 time-out, -10006 connection lost,
// -10007 malformed answer.
int32_t exchange(FrameConnection &conn, uint32_t session, uint32_t sequence, uint16_t messageId,
                 std::string_view body, const Deadline &deadline, Reply &reply);
// A device's "Ret" as a library result: 0 for success, else a negative code.
int32_t deviceResult(const Json::Value &reply);

class Session {
public:
    Session(uint32_t ip, uint16_t port, uint32_t sessionId, FrameConnection conn)
        : m_ip(ip), m_port(port), m_sessionId(sessionId), m_conn(std::move(conn)) {}

    uint32_t ip() const { return m_ip; }
    uint16_t port() const { return m_port; }
    uint32_t sessionId() const { return m_sessionId; }

    // One exchange at a time per session; waiting for the session counts against the deadline.
    int32_t request(uint16_t messageId, std::string_view body, const Deadline &deadline, Reply &reply);
    // Wakes a call blocked on this session; later calls fail at once.
    void abort();

private:
    const uint32_t m_ip;
    const uint16_t m_port;
    const uint32_t m_sessionId;
    // One exchange at a time; a plain flag and condition variable rather than a timed mutex,
    // whose timed lock the thread checker cannot follow.
    std::mutex m_turnMutex;
    std::condition_variable m_turnFree;
    bool m_turnTaken = false;
    FrameConnection m_conn;
    uint32_t m_sequence = 1;
    bool m_broken = false;
    std::mutex m_fdMutex; // guards the descriptor against abort() during close
};

// Login handles, process-wide.
class SessionRegistry {
public:
    static SessionRegistry &instance();
    int32_t add(std::shared_ptr<Session> session);
    std::shared_ptr<Session> find(int32_t handle);
    std::shared_ptr<Session> take(int32_t handle);
    void abortAll();

private:
    HandleTable<Session> m_sessions;
};

} // namespace brevik::sdk
