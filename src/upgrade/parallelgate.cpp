/*
 * Counts active slots under one mutex and wakes every waiter on any change, so each waiter itself
 * rechecks closed, unbounded and free-slot conditions.
 */
#include "upgrade/parallelgate.h"

#include <algorithm>

void ParallelGate::setLimit(int n)
{
    {
        std::lock_guard lock(m_mutex);
        // A negative limit becomes 0, which acquire() treats as no bound.
        m_limit = std::max(0, n);
    }
    m_changed.notify_all();
}

bool ParallelGate::acquire()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_closed || m_limit == 0 || m_active < m_limit; });
    if (m_closed)
        return false;
    ++m_active;
    return true;
}

void ParallelGate::release()
{
    {
        std::lock_guard lock(m_mutex);
        --m_active;
    }
    m_changed.notify_all();
}

int ParallelGate::active() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

void ParallelGate::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}
