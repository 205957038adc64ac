// Line mode of a companion command (--watch): searches again every few seconds, takes each
// device not seen before in this run (by its MAC) into work once, prints one line per device
// as it ends with a running count, and on SIGINT or SIGTERM stops searching while the devices
// in progress finish. The command brings the work itself through a LineWork.
//
// Threads: everything runs on the command's thread; only the search runs on a thread of its
// own, and its answers come back queued.
#pragma once

#include "sdk/sdk_types.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class CommandParser;

// How a device of the line ended.
struct LineEnd {
    QString mac;
    bool success = false;
    QJsonObject json;  // the device's object as the command's report has it
    QString text;      // its line without --json, control characters escaped
};

// What a command works on each device of the line.
class LineWork
{
public:
    virtual ~LineWork() = default;
    // Takes these devices into work (the loop has chosen them); each ends through ended.
    virtual void take(const std::vector<SDK_SEARCH_RECORD> &records) = 0;
    // Nothing in progress and nothing waiting to start.
    virtual bool idle() = 0;
    std::function<void(const LineEnd &)> ended;
};

struct WatchOptions {
    bool watch = false;
    int everySeconds = 3;
    bool retryFailed = false;
    int searchWaitMs = 0;
    bool json = false;
};

// --watch, --every S and --retry-failed.
void addWatchOptions(CommandParser &parser);
// Their values; nullopt after printing the error for a bad one.
std::optional<WatchOptions> watchOptions(const CommandParser &parser, int searchWaitMs);
struct LineSummary {
    int succeeded = 0;
    int failed = 0;
    bool outputLost = false;  // standard output could not be written: the run stopped
};

// Runs the line until a stop signal (or until standard output cannot be written) and until
// the work is idle; prints the summary.
LineSummary runWatchLoop(const WatchOptions &options, LineWork &work);
// The exit code of a line run.
int lineExitCode(const LineSummary &summary);
