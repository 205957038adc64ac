/*
 * Upgrades one camera's firmware over ONVIF and HTTP, and runs numbered jobs on a small thread
 * pool. upgradeCamera opens the file, synchronises the clock, reads the current firmware and
 * checks that HTTP upgrade is offered. It then starts the upgrade, waits the announced delay,
 * posts the file with progress, and polls until the camera is back. Each early exit goes through
 * one helper that records the error and the seconds so far. stop is checked during every pause and
 * in the upload's progress callback.
 */
#include "onvif/onvifupgrade.h"

#include "core/regularfile.h"
#include "sdk/netio.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace brevik::onvif {

namespace {

// A camera's own figures, bounded so that a wild value cannot hold a batch for days.
constexpr qint64 kMaxUploadDelaySecs = 300;
constexpr qint64 kMaxExpectedDownSecs = 3600;

// Sleeps in short slices; false when stop turned true.
bool pause(qint64 ms, const std::atomic<bool> &stop)
{
    // The wait is capped at one day before it is narrowed to int. Slices of at most 50 ms mean a
    // raised stop is noticed within about 50 ms.
    const auto deadline = sdk::Deadline::in(int(std::min<qint64>(ms, 24 * 3600 * 1000LL)));
    while (!deadline.expired()) {
        if (stop)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(deadline.pollMs(), 50)));
    }
    // A stop raised during the last slice still counts.
    return !stop;
}

} // namespace

OnvifUpgradeResult upgradeCamera(const QString &xaddr, const OnvifLogin &login,
                                 const OnvifUpgradeOptions &options,
                                 const std::function<void(const OnvifUpgradeEvent &)> &onEvent,
                                 const std::atomic<bool> &stop)
{
    QElapsedTimer clock;
    clock.start();
    OnvifUpgradeResult r;
    // Every return goes through end, so the result always carries the elapsed seconds together
    // with whatever firmware was already recorded.
    auto end = [&](OnvifError e) {
        r.error = std::move(e);
        r.seconds = clock.elapsed() / 1000.0;
        return r;
    };

    const sdk::Fd file(openRegularFile(options.file));
    struct stat st {};
    // errno comes from whichever call failed, the open or the fstat.
    if (!file.valid() || ::fstat(file.get(), &st) != 0)
        return end(OnvifError::of(OnvifError::Kind::FileUnreadable, QString::fromLocal8Bit(std::strerror(errno))));

    OnvifDevice device(xaddr, login, options.limits);
    OnvifError error = device.syncClock();
    if (error)
        return end(error);
    auto before = device.deviceInformation(error);
    if (!before)
        return end(error);
    r.firmwareBefore = before->firmware;
    onEvent({OnvifUpgradeEvent::Kind::Connected, -1, r.firmwareBefore});

    const auto http = device.httpFirmwareUpgrade(error);
    if (!http)
        return end(error);
    if (!*http)
        return end(OnvifError::of(OnvifError::Kind::NoHttpUpgrade));
    const auto start = device.startFirmwareUpgrade(error);
    if (!start)
        return end(error);
    // The camera's delay is bounded: 900 s becomes 300 s, and a negative delay becomes 0.
    if (!pause(std::clamp<qint64>(start->uploadDelaySecs, 0, kMaxUploadDelaySecs) * 1000, stop))
        return end(OnvifError::of(OnvifError::Kind::Stopped));

    int shown = -1;
    onEvent({OnvifUpgradeEvent::Kind::Uploading, 0});
    const HttpAnswer upload = postFile(
        start->uploadUri, file.get(), std::int64_t(st.st_size), device.digestLogin(), options.limits.connectMs,
        options.uploadStallMs, [&](std::int64_t sent, std::int64_t total) {
            // The percent uses integer division: 512 of 2048 bytes gives 25. A total of 0 reports
            // 100. An event is sent only when the percent changes.
            const int percent = total > 0 ? int(sent * 100 / total) : 100;
            if (percent != shown) {
                shown = percent;
                onEvent({OnvifUpgradeEvent::Kind::Uploading, percent});
            }
            // Returning false asks postFile to abandon the transfer.
            return !stop;
        });
    // Checked before the transfer result, so an upload abandoned on stop reports Stopped rather
    // than Unreachable.
    if (stop)
        return end(OnvifError::of(OnvifError::Kind::Stopped));
    if (!upload.transferred)
        return end(OnvifError::of(OnvifError::Kind::Unreachable, upload.detail));
    if (upload.status < 200 || upload.status > 299) {
        // The body is read as SOAP only to take a Fault's Reason; any other answer leaves the
        // detail empty.
        const SoapAnswer fault = readSoapAnswer(upload.status, upload.body);
        return end(OnvifError::of(OnvifError::Kind::UploadRefused,
                                  fault.error.kind == OnvifError::Kind::Fault ? fault.error.detail : QString(),
                                  int(upload.status)));
    }
    // Makes sure the bar ends at 100 even when the last callback reported less.
    if (shown != 100)
        onEvent({OnvifUpgradeEvent::Kind::Uploading, 100});

    // The camera may answer with the old firmware for a while before it restarts: it is
    // back once it answers after having been unreachable, or with another version.
    onEvent({OnvifUpgradeEvent::Kind::Waiting, -1});
    HttpLimits pollLimits;
    // Each poll is kept short, at most 3 s to connect and 6 s in all. A fresh device object starts
    // with a zero clock offset and no Digest.
    pollLimits.connectMs = std::min(options.limits.connectMs, 3000);
    pollLimits.totalMs = std::min(options.limits.totalMs, 6000);
    OnvifDevice poll(xaddr, login, pollLimits);
    // For example, expectedDownSecs 90 with rebootWaitSecs 120 gives 210 s of polling; a negative
    // reboot wait counts as 0.
    const qint64 waitSecs = std::clamp<qint64>(start->expectedDownSecs, 0, kMaxExpectedDownSecs)
                          + std::max(options.rebootWaitSecs, 0);
    QElapsedTimer waited;
    waited.start();
    bool wentDown = false;
    while (waited.elapsed() < waitSecs * 1000) {
        if (!pause(options.pollIntervalMs, stop))
            return end(OnvifError::of(OnvifError::Kind::Stopped));
        OnvifError pollError = poll.syncClock();
        std::optional<DeviceInformation> now;
        if (!pollError)
            now = poll.deviceInformation(pollError);
        // An Unreachable answer from either call marks the camera as having gone down. Other
        // errors, NotAuthorized for instance, neither mark it down nor end the wait.
        if (pollError.kind == OnvifError::Kind::Unreachable) {
            wentDown = true;
            continue;
        }
        // A camera still answering with the old version without ever having dropped keeps being
        // polled.
        if (now && (wentDown || now->firmware != r.firmwareBefore)) {
            r.firmwareAfter = now->firmware;
            return end(OnvifError());
        }
    }
    return end(OnvifError::of(OnvifError::Kind::NotBack));
}

void runSideBySide(int count, int parallel, const std::function<void(int)> &job)
{
    std::atomic<int> next{0};
    // The thread count lies between 1 and count: parallel 4 with 10 jobs gives 4 threads, with 2
    // jobs gives 2. Parallel 0, or a count of 0, gives one thread.
    const int threads = std::clamp(parallel, 1, std::max(count, 1));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // next++ hands out each index once across all threads, so every i from 0 to count-1
            // runs exactly once. job therefore runs on several threads at the same time.
            for (int i = next++; i < count; i = next++)
                job(i);
        });
    // Returns only after every job has returned.
    for (std::thread &t : pool)
        t.join();
}

} // namespace brevik::onvif
