#include "core/toolrun.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Without a process descriptor (kernels before 5.3) the end is only seen by asking this often.
constexpr int kExitPollMs = 50;

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

int openProcessFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// The output so far, cut to its last `kept` bytes now and then so it never grows past twice that.
void keepTail(QByteArray &output, const char *data, qsizetype size, int kept)
{
    if (kept <= 0)
        return;
    output.append(data, size);
    if (output.size() > 2 * qsizetype(kept))
        output.remove(0, output.size() - kept);
}

// Reads what the pipe holds now; false once it is closed (or broken).
bool readAvailable(int fd, QByteArray &output, int kept)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            keepTail(output, buffer, n, kept);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

pid_t waitForChild(pid_t pid, int *status, int options)
{
    for (;;) {
        const pid_t r = ::waitpid(pid, status, options);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
};

} // namespace

ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs, int keptOutputBytes)
{
    ToolRun run;
    std::vector<QByteArray> texts;
    texts.reserve(size_t(arguments.size()) + 1);
    texts.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        texts.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        run.error = QString::fromLocal8Bit(std::strerror(errno));
        return run;
    }
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDERR_FILENO);
    // The tool starts as from a shell: no signal blocked, a broken pipe or the file-size
    // limit ends it (the program itself ignores both).
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    // Its own process group: at the time limit the tool goes together with whatever it started.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
    writeEnd.reset();  // the pipe ends when the tool (and whatever it started) closes its side
    if (spawned != 0) {
        run.error = QString::fromLocal8Bit(std::strerror(spawned));
        return run;
    }
    run.started = true;
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
    Fd processFd(openProcessFd(pid));

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    bool pipeOpen = true;
    bool exited = false;
    int status = 0;
    while (!exited) {
        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            waitMs = int(std::min<long long>(left, 1 << 30));
        }
        if (processFd.get() < 0)
            waitMs = waitMs < 0 ? kExitPollMs : std::min(waitMs, kExitPollMs);
        pollfd fds[2];
        nfds_t count = 0;
        if (pipeOpen)
            fds[count++] = {readEnd.get(), POLLIN, 0};
        if (processFd.get() >= 0)
            fds[count++] = {processFd.get(), POLLIN, 0};
        if (::poll(fds, count, waitMs) < 0 && errno != EINTR)
            break;
        if (pipeOpen && fds[0].revents)
            pipeOpen = readAvailable(readEnd.get(), run.output, keptOutputBytes);
        const pid_t r = waitForChild(pid, &status, WNOHANG);
        if (r == pid) {
            exited = true;
        } else if (r < 0) {
            // Reaped by someone else: ended, but how is unknown.
            run.finished = true;
            break;
        }
    }

    if (exited) {
        run.finished = true;
        run.exitedNormally = WIFEXITED(status);
        if (run.exitedNormally)
            run.exitCode = WEXITSTATUS(status);
    } else if (!run.finished) {
        // The group is killed before the tool is reaped, so its id cannot have been reused.
        if (::kill(-pid, SIGKILL) != 0)
            ::kill(pid, SIGKILL);
        waitForChild(pid, &status, 0);
    }
    // What it wrote just before its end; a child it left behind holding the pipe is not waited for.
    if (pipeOpen)
        readAvailable(readEnd.get(), run.output, keptOutputBytes);
    if (keptOutputBytes <= 0)
        run.output.clear();
    else if (run.output.size() > keptOutputBytes)
        run.output = run.output.right(keptOutputBytes);
    return run;
}
