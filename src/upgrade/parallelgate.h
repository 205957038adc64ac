// The bound on devices upgrading at once: a holder takes a slot from its upgrade start to
// the SDK's final report. Waiters wake when a slot frees, the bound changes or the gate
// closes.
#pragma once

#include <condition_variable>
#include <mutex>

class ParallelGate
{
public:
    // 0 = no bound.
    void setLimit(int n);
    // Blocks until a slot is free; false (no slot taken) once the gate is closed.
    bool acquire();
    void release();
    int active() const;
    // Wakes every waiter; acquire() fails from now on.
    void close();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_active = 0;
    int m_limit = 0;
    bool m_closed = false;
};
