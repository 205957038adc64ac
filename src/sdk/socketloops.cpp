#include "sdk/socketloops.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <system_error>

namespace brevik::sdk {

namespace {
// A loop without sockets stays this long for the next batch's.
constexpr auto kIdleKeep = std::chrono::seconds(10);
constexpr int kEventsPerWait = 64;

void joinAll(std::vector<std::thread> &threads)
{
    for (std::thread &t : threads)
        t.join();
}

// Milliseconds from now until `at` for epoll_wait(), rounded up so a wake is never early.
int msUntil(Clock::time_point at)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}
} // namespace

struct SocketLoops::Loop {
    Fd epoll;
    Fd wake;  // an eventfd: the clean-up's call to look at m_released
    std::thread thread;
    // Handed over by add(), under SocketLoops::m_mutex; taken by the loop's thread.
    std::vector<std::shared_ptr<LoopTask>> incoming;
    std::atomic<bool> hasIncoming{false};
    std::atomic<int> live{0};  // handed over and not yet stopped
};

namespace {
thread_local const SocketLoops *t_owner = nullptr;
thread_local const std::atomic<int> *t_live = nullptr;  // the calling loop's count
} // namespace

SocketLoops::SocketLoops(const char *name, int threads) : m_name(name), m_most(std::max(1, threads)) {}

bool SocketLoops::add(std::shared_ptr<LoopTask> task, uint32_t events)
{
    std::unique_lock l(m_mutex);
    m_released = false;
    std::vector<std::thread> ended = takeEnded();
    Loop *target = nullptr;
    for (const auto &loop : m_loops)
        if (!target || loop->live < target->live)
            target = loop.get();
    if (!target || (target->live > 0 && int(m_loops.size()) < m_most)) {
        auto loop = std::make_unique<Loop>();
        loop->epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
        loop->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.ptr = nullptr;
        bool ok = loop->epoll.valid() && loop->wake.valid()
                  && ::epoll_ctl(loop->epoll.get(), EPOLL_CTL_ADD, loop->wake.get(), &wake) == 0;
        if (ok) {
            try {
                // Under the lock, so the loop is listed before it can end.
                loop->thread = std::thread([this, raw = loop.get()] { run(*raw); });
            } catch (const std::system_error &) {
                ok = false;
            }
        }
        if (ok) {
            target = loop.get();
            m_loops.push_back(std::move(loop));
        }
        // Otherwise a running loop takes the task, if there is one.
    }
    bool added = false;
    if (target) {
        LoopTask *raw = task.get();
        raw->m_watched = events;
        target->incoming.push_back(std::move(task));
        ++target->live;
        target->hasIncoming = true;
        epoll_event ev{};
        ev.events = events | EPOLLET;
        ev.data.ptr = raw;
        added = ::epoll_ctl(target->epoll.get(), EPOLL_CTL_ADD, raw->fd(), &ev) == 0;
        if (!added) {
            target->incoming.pop_back();
            --target->live;
        }
    }
    l.unlock();
    joinAll(ended);
    return added;
}

int SocketLoops::tasksOfThisThread() const
{
    return t_owner == this && t_live ? t_live->load() : 0;
}

void SocketLoops::release()
{
    std::unique_lock l(m_mutex);
    m_released = true;
    for (const auto &loop : m_loops) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(loop->wake.get(), &one, sizeof one);
    }
    const std::size_t self = t_owner == this ? 1 : 0;
    m_gone.wait(l, [&] { return m_loops.size() <= self || !m_released; });
    std::vector<std::thread> ended = takeEnded();
    l.unlock();
    joinAll(ended);
}

std::vector<std::thread> SocketLoops::takeEnded()
{
    std::vector<std::thread> ended;
    ended.swap(m_ended);
    return ended;
}

void SocketLoops::run(Loop &loop)
{
    pthread_setname_np(pthread_self(), m_name);  // in the log
    // sendfile() raises SIGPIPE on a closed peer; the loops take it as an error code instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    t_owner = this;
    t_live = &loop.live;

    const auto stepTask = [&loop](LoopTask &task) {
        const uint32_t next = task.step();
        if (next == 0) {
            ::epoll_ctl(loop.epoll.get(), EPOLL_CTL_DEL, task.fd(), nullptr);
            task.m_watched = 0;
            task.stopped();
            --loop.live;
        } else if (next != task.m_watched) {
            epoll_event ev{};
            ev.events = next | EPOLLET;
            ev.data.ptr = &task;
            ::epoll_ctl(loop.epoll.get(), EPOLL_CTL_MOD, task.fd(), &ev);
            task.m_watched = next;
        }
    };

    std::vector<std::shared_ptr<LoopTask>> tasks;
    Clock::time_point idleSince = Clock::now();
    epoll_event events[kEventsPerWait];
    for (;;) {
        if (loop.hasIncoming) {
            std::lock_guard g(m_mutex);
            // A task may have ended on an event before it was taken in; left in, its endless
            // deadline would hold the wait open.
            for (auto &task : loop.incoming)
                if (task->m_watched != 0)
                    tasks.push_back(std::move(task));
            loop.incoming.clear();
            loop.hasIncoming = false;
        }
        Clock::time_point wakeAt = idleSince + kIdleKeep;
        if (tasks.empty()) {
            std::unique_lock l(m_mutex);
            if (loop.incoming.empty() && (m_released || Clock::now() >= wakeAt)) {
                // Released, it is joined by the clean-up; kept idle too long, it goes alone.
                auto self = std::find_if(m_loops.begin(), m_loops.end(),
                                         [&](const auto &p) { return p.get() == &loop; });
                std::unique_ptr<Loop> ending = std::move(*self);
                m_loops.erase(self);
                if (m_released)
                    m_ended.push_back(std::move(ending->thread));
                else
                    ending->thread.detach();
                m_gone.notify_all();
                t_live = nullptr;
                return;  // `ending` closes the loop's descriptors
            }
        } else {
            wakeAt = Clock::time_point::max();
            for (const auto &task : tasks)
                wakeAt = std::min(wakeAt, task->deadline());
        }
        const int n = ::epoll_wait(loop.epoll.get(), events, kEventsPerWait,
                                   wakeAt == Clock::time_point::max() ? -1 : msUntil(wakeAt));
        for (int i = 0; i < n; ++i) {
            auto *task = static_cast<LoopTask *>(events[i].data.ptr);
            if (!task) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t r = ::read(loop.wake.get(), &count, sizeof count);
            } else if (task->m_watched != 0) {
                stepTask(*task);
            }
        }
        const Clock::time_point now = Clock::now();
        for (const auto &task : tasks)
            if (task->m_watched != 0 && task->deadline() <= now)
                stepTask(*task);
        const bool hadTasks = !tasks.empty();
        std::erase_if(tasks, [](const auto &task) { return task->m_watched == 0; });
        if (hadTasks && tasks.empty())
            idleSince = Clock::now();
    }
}

} // namespace brevik::sdk
