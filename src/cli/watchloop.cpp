/*
 * Runs the --watch line mode of a companion command. It parses the watch options, routes SIGINT
 * and SIGTERM through a pipe into the Qt event loop, and hands each fresh search batch to the
 * command's LineWork. It prints each device's end as it arrives. After a stop, it waits until the
 * search has ended and the work is idle, then prints the summary. runWatchLoop's lambdas share its
 * locals (stopping, summary, outputLost), so work.ended is set before the search starts and
 * cleared before the function returns.
 */
#include "cli/watchloop.h"

#include "cli/command.h"
#include "device/linesearch.h"
#include "sdk/sdk.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Write end of the stop pipe, or -1 when there is none; kept global because the signal handler can
// reach nothing else.
int g_stopWrite = -1;

// Writes one byte so the notifier wakes the loop; the result is ignored, and with a non-blocking
// pipe a full pipe returns at once instead of stalling the handler.
void onStopSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_stopWrite, &c, 1);
}

// SIGINT and SIGTERM reach the event loop through a pipe for as long as the line runs.
class StopSignals
{
public:
    StopSignals()
    {
        // When the pipe cannot be made, both ends read -1, so the destructor closes nothing.
        if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
            m_fds[0] = m_fds[1] = -1;
        g_stopWrite = m_fds[1];
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART lets system calls that the signal interrupts resume instead of failing with
        // EINTR.
        sa.sa_flags = SA_RESTART;
        // The previous dispositions are kept so the destructor can put them back.
        sigaction(SIGINT, &sa, &m_oldInt);
        sigaction(SIGTERM, &sa, &m_oldTerm);
        // A reader that goes away (| head) must not end the run with devices half done.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        // With SIGPIPE ignored, a write to a closed reader fails with an error that print() sees,
        // instead of killing the process.
        sigaction(SIGPIPE, &ignore, &m_oldPipe);
    }
    // The handlers are restored before the descriptor is cleared and the pipe closed, so
    // onStopSignal no longer runs when the ends go away.
    ~StopSignals()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        sigaction(SIGPIPE, &m_oldPipe, nullptr);
        g_stopWrite = -1;
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    // A copy would close the same two descriptors a second time.
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;
    int readEnd() const { return m_fds[0]; }

private:
    int m_fds[2];
    struct sigaction m_oldInt {}, m_oldTerm {}, m_oldPipe {};
};

} // namespace

void addWatchOptions(CommandParser &parser)
{
    parser.addOption({"watch", "line mode: search again and again, work each new device (by MAC) once, "
                               "until SIGINT or SIGTERM"});
    parser.addOption({"every", "with --watch: seconds between searches (default 3)", "S"});
    parser.addOption({"retry-failed", "with --watch: work a device that failed again when it comes back"});
}

// For example, --every 0 or --every 5000 fails the range check, and --every 5 without --watch
// fails the next check; each failure returns nullopt after parser.fail.
std::optional<WatchOptions> watchOptions(const CommandParser &parser, int searchWaitMs)
{
    WatchOptions o;
    o.watch = parser.isSet("watch");
    o.retryFailed = parser.isSet("retry-failed");
    o.searchWaitMs = searchWaitMs;
    o.json = parser.json();
    if (parser.isSet("every")) {
        bool ok = false;
        o.everySeconds = parser.value("every").toInt(&ok);
        if (!ok || o.everySeconds < 1 || o.everySeconds > 3600) {
            parser.fail(QStringLiteral("--every takes seconds, 1 to 3600"));
            return std::nullopt;
        }
    }
    if (!o.watch && (parser.isSet("every") || o.retryFailed)) {
        parser.fail(QStringLiteral("--every and --retry-failed go with --watch"));
        return std::nullopt;
    }
    return o;
}

LineSummary runWatchLoop(const WatchOptions &options, LineWork &work)
{
    StopSignals stopSignals;
    QEventLoop loop;
    QObject context;
    // The interval is in milliseconds: the default of 3 seconds gives 3000.
    LineSearch search(options.everySeconds * 1000, options.searchWaitMs, options.retryFailed);
    LineSummary summary;
    bool stopping = false;

    // The message is printed once, even when the stop comes from both a signal and lost output;
    // search.stop() is called every time.
    const auto stop = [&](const char *why) {
        if (!stopping)
            std::fprintf(stderr, "brevikctl: %s: no more searches; waiting for the devices in progress\n", why);
        stopping = true;
        search.stop();
    };
    bool outputLost = false;
    // Once a write or flush fails, every later print is dropped and the search stops, so no more
    // devices are taken on.
    const auto print = [&](const QByteArray &line) {
        if (outputLost)
            return;
        // Nobody reads the results any more: working more devices would go unreported.
        if (std::fwrite(line.constData(), 1, size_t(line.size()), stdout) != size_t(line.size())
            || std::fflush(stdout) != 0) {
            outputLost = true;
            stop("output lost");
        }
    };

    // Records the end under the device's MAC in the search's seen set, then copies the running
    // counts from that set, so the printed count and the final summary agree.
    work.ended = [&](const LineEnd &end) {
        search.seen().ended(end.mac, end.success);
        summary.succeeded = search.seen().succeeded();
        summary.failed = search.seen().failed();
        if (options.json)
            print(QJsonDocument(end.json).toJson(QJsonDocument::Compact) + '\n');
        else
            print((end.text + QStringLiteral("  [%1 succeeded, %2 failed]\n").arg(summary.succeeded).arg(summary.failed))
                      .toLocal8Bit());
    };
    // A failed search is only reported; the loop keeps running.
    QObject::connect(&search, &LineSearch::searchFailed, &context, [](int error) {
        std::fprintf(stderr, "brevikctl: search failed (error %d); searching again\n", error);
    });
    QObject::connect(&search, &LineSearch::fresh, &context,
                     [&](const std::vector<SDK_SEARCH_RECORD> &records) { work.take(records); });

    // The notifier watches the read end of the pipe that onStopSignal writes to.
    QSocketNotifier stopNotifier(stopSignals.readEnd(), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &context, [&] {
        char buf[16];
        // Drains every pending byte so several signals become one stop and the notifier does not
        // fire again for old bytes.
        while (::read(stopSignals.readEnd(), buf, sizeof buf) > 0) {
        }
        stop("stopping");
    });
    QTimer tick;
    // The loop is polled every 100 ms and quits only when all three hold: a stop was asked for, no
    // search is running, and the work has nothing in progress or waiting.
    QObject::connect(&tick, &QTimer::timeout, &context, [&] {
        if (stopping && !search.isSearching() && work.idle())
            loop.quit();
    });
    tick.start(100);
    search.start();
    loop.exec();
    // Delivers events that are still posted, such as queued answers, while work.ended can still
    // reach this frame's locals.
    QCoreApplication::sendPostedEvents();
    // Cleared so that a later call to the work's ended cannot touch the locals of this returned
    // frame.
    work.ended = nullptr;

    // The summary goes through print(), so it is dropped too when the output is already lost.
    if (options.json)
        print(QJsonDocument(QJsonObject{{"summary", QJsonObject{{"succeeded", summary.succeeded},
                                                                {"failed", summary.failed}}}})
                  .toJson(QJsonDocument::Compact) + '\n');
    else
        print(QStringLiteral("%1 succeeded, %2 failed\n").arg(summary.succeeded).arg(summary.failed).toLocal8Bit());
    summary.outputLost = outputLost;
    return summary;
}

int lineExitCode(const LineSummary &summary)
{
    // For example, 5 succeeded and 1 failed gives 1; 5 succeeded and 0 failed with output intact
    // gives 0.
    return summary.failed == 0 && !summary.outputLost ? 0 : 1;
}
