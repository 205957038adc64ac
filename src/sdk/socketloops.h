// A few threads that serve many sockets, each from an epoll set of its own: one wake serves
// every socket that is ready, and no thread is started per socket. Threads start as sockets
// come, stay a while once they have none, and end for the last user's clean-up.
#pragma once

#include "sdk/netio.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brevik::sdk {

// A socket's work, moved along by its loop's thread whenever the socket is ready or its
// deadline has passed. Never runs on two threads at once.
class LoopTask {
public:
    virtual ~LoopTask() = default;
    virtual int fd() const = 0;
    // Does what the socket allows now; returns the epoll events to wait for next (the loop
    // adds edge triggering), or 0 when done.
    virtual uint32_t step() = 0;
    // When step() is due even without an event.
    virtual Clock::time_point deadline() const = 0;
    // After the last step, once the loop no longer watches the socket: it may be closed.
    virtual void stopped() = 0;

private:
    friend class SocketLoops;
    uint32_t m_watched = 0;  // the events the loop waits for; 0 once done
};

class SocketLoops {
public:
    // `name` (at most 15 characters) names the threads; at most `threads` of them.
    SocketLoops(const char *name, int threads);
    SocketLoops(const SocketLoops &) = delete;
    SocketLoops &operator=(const SocketLoops &) = delete;

    // Watches the task's socket for `events` on the least busy loop, a new one while there are
    // fewer than the most; false when no loop could be started.
    bool add(std::shared_ptr<LoopTask> task, uint32_t events);
    // Tasks of the calling thread's loop not yet stopped; 0 off the loops' threads.
    int tasksOfThisThread() const;
    // Ends every loop once its tasks have stopped and joins it; for the last user's clean-up,
    // after every task was told to stop. The caller's own loop ends by itself. Gives up when a
    // new task comes meanwhile.
    void release();

private:
    struct Loop;
    void run(Loop &loop);
    // Under m_mutex: moves the threads of ended loops out to be joined.
    std::vector<std::thread> takeEnded();

    const char *const m_name;
    const int m_most;
    mutable std::mutex m_mutex;
    std::condition_variable m_gone;
    std::vector<std::unique_ptr<Loop>> m_loops;  // running
    std::vector<std::thread> m_ended;            // returned from their run, not joined
    bool m_released = false;  // by the last clean-up; until the next task
};

} // namespace brevik::sdk
