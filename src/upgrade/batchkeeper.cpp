/*
 * Keeps a batch's records alive while the SDK and progress threads may still touch them, and
 * tracks each row's newest channel and the progress threads, all under one mutex. idle() and
 * reap() use the threads' done flags and the records' ended and mayReport flags to decide what can
 * be joined and forgotten.
 */
#include "upgrade/batchkeeper.h"

#include <algorithm>

void BatchKeeper::add(const std::vector<std::shared_ptr<BatchRecord>> &batch)
{
    std::lock_guard lock(m_mutex);
    m_records.insert(m_records.end(), batch.begin(), batch.end());
}

std::shared_ptr<BatchRecord> BatchKeeper::openChannel(BatchRecord &rec)
{
    const int r = rec.dev.rowIndex;
    if (r < 0)
        return nullptr;
    std::lock_guard lock(m_mutex);
    std::shared_ptr<BatchRecord> shared;
    // Matched by address, so a caller holding only the raw record gets back the owning shared_ptr.
    for (const auto &p : m_records)
        if (p.get() == &rec)
            shared = p;
    // A row restarted while its previous upgrade's channel still listens: that one stops.
    std::shared_ptr<RowChannel> &current = m_rowChannels[r];
    if (current)
        current->abort();
    rec.channel = std::make_shared<RowChannel>(r);
    current = rec.channel;
    return shared;
}

void BatchKeeper::startThread(std::function<void()> body)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    Thread t;
    t.done = done;
    // done is set only after body returns, so idle() and reap(false) treat a thread as finished
    // only once it has nothing left to run.
    t.thread = std::thread([body = std::move(body), done] {
        body();
        done->store(true);
    });
    std::lock_guard lock(m_mutex);
    m_threads.push_back(std::move(t));
}

std::vector<std::shared_ptr<BatchRecord>> BatchKeeper::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

void BatchKeeper::endUnreported()
{
    std::lock_guard lock(m_mutex);
    for (auto &r : m_records)
        if (!r->mayReport && !r->ended)
            r->ended = true;
}

bool BatchKeeper::idle() const
{
    std::lock_guard lock(m_mutex);
    for (const auto &t : m_threads)
        if (!t.done->load())
            return false;
    for (const auto &r : m_records)
        if (!r->ended || r->mayReport)
            return false;
    return true;
}

void BatchKeeper::reap(bool all)
{
    std::vector<Thread> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto &t : m_threads)
            if (all || t.done->load())
                finished.push_back(std::move(t));
        // Threads moved out above are no longer joinable, so this drops exactly the entries just
        // collected.
        m_threads.erase(std::remove_if(m_threads.begin(), m_threads.end(),
                                       [](const Thread &t) { return !t.thread.joinable(); }),
                        m_threads.end());
    }
    // Joined after the lock is released, so a body still calling a locked member can finish
    // instead of waiting on this thread.
    for (auto &t : finished)
        t.thread.join();

    std::lock_guard lock(m_mutex);
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [&](const std::shared_ptr<BatchRecord> &r) {
                                       // A use_count of 1 means only m_records still holds the
                                       // record, so no progress thread or caller is using it.
                                       return all || (r->ended && !r->mayReport && r.use_count() == 1);
                                   }),
                    m_records.end());
}
