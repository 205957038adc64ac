// ONVIF firmware upload to many simulated cameras side by side, against the same bytes
// over raw loopback TCP in the same run, and the program's peak memory for a small and
// a large file (it streams from disk, so the peak should not follow the file size).
//   bench_onvif_upload [CAMERAS=8] [MIB=64]
#include "common/devsimfixture.h"
#include "common/rawloopback.h"
#include "onvif/onvifupgrade.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>

using namespace brevik::onvif;

namespace {

// Writes 256 KiB blocks (32768 values of 64 bits) of fresh pseudo-random data, with the last write
// cut to what is left. Every file starts from seed 7, so the small file holds the same bytes as
// the start of the large one.
bool writeFirmware(const QString &path, int64_t bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::mt19937_64 rng(7);
    std::vector<uint64_t> block(1 << 15);
    for (int64_t written = 0; written < bytes;) {
        for (auto &v : block)
            v = rng();
        const qint64 n = std::min<qint64>(qint64(block.size() * 8), bytes - written);
        if (f.write(reinterpret_cast<const char *>(block.data()), n) != n)
            return false;
        written += n;
    }
    return true;
}

// ru_maxrss is the peak since the process started and never falls, so later readings show only
// growth.
long peakRssKib()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Run {
    double uploadSeconds = 0; // from the first upload's start to the last one's end
    int succeeded = 0;
};

// The shared timestamps and the success count are touched only under m. Camera i is reached at
// 127.0.179.(i+1) on port 8080, which matches the simulator's list.
Run upgradeAll(int cameras, const QString &file)
{
    std::mutex m;
    QElapsedTimer clock;
    clock.start();
    qint64 firstStart = -1, lastEnd = 0;
    Run run;
    runSideBySide(cameras, cameras, [&](int i) {
        OnvifUpgradeOptions o;
        o.file = file;
        o.rebootWaitSecs = 30;
        o.pollIntervalMs = 200;
        const QString xaddr = QStringLiteral("http://127.0.179.%1:8080/onvif/device_service").arg(i + 1);
        // Nothing sets stop, so each upgrade runs until it ends by itself.
        const std::atomic<bool> stop{false};
        const auto r = upgradeCamera(xaddr, {"admin", "bench"}, o, [&](const OnvifUpgradeEvent &e) {
            std::lock_guard g(m);
            // firstStart is set once, by the first 0 % Uploading event from any camera. lastEnd is
            // the latest Waiting event, so the span covers the uploads and not the reboot waits.
            if (e.kind == OnvifUpgradeEvent::Kind::Uploading && e.percent == 0 && firstStart < 0)
                firstStart = clock.nsecsElapsed();
            if (e.kind == OnvifUpgradeEvent::Kind::Waiting)
                lastEnd = std::max(lastEnd, clock.nsecsElapsed());
        }, stop);
        std::lock_guard g(m);
        if (!r.error)
            ++run.succeeded;
        else
            std::fprintf(stderr, "%s: %s\n", qPrintable(xaddr), qPrintable(onvifErrorText(r.error)));
    });
    run.uploadSeconds = double(lastEnd - firstStart) / 1e9;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int cameras = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
    // Addresses are 127.0.179.(i+1), so the last octet has to stay at 250 or below.
    if (cameras > 250) {
        std::fprintf(stderr, "at most 250 cameras\n");
        return 2;
    }
    QJsonArray list;
    for (int i = 0; i < cameras; ++i)
        list.append(QJsonObject{{"name", QStringLiteral("cam%1").arg(i + 1)},
                                {"ip", QStringLiteral("127.0.179.%1").arg(i + 1)},
                                {"port", 8080}, {"password", "bench"}, {"oldAnswerMs", 0}, {"downMs", 1000},
                                {"expectedDownTime", 0}});
    DevSimFixture sim;
    // The devices list is empty; the cameras are passed as the third argument.
    if (!sim.start({}, 15000, list)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.error()));
        return 1;
    }
    const QString small = sim.scratchPath("small.bin"), large = sim.scratchPath("large.bin");
    // For example, 64 MiB is 67108864 bytes, and the small file is a sixteenth of that: 4 MiB.
    const int64_t largeBytes = int64_t(mib) << 20;
    if (!writeFirmware(small, largeBytes / 16) || !writeFirmware(large, largeBytes)) {
        std::fprintf(stderr, "cannot write the firmware files\n");
        return 1;
    }
    // Taking peaks before and after each pass shows whether the large file raised the peak beyond
    // what the small one had.
    const long rssStart = peakRssKib();
    const Run first = upgradeAll(cameras, small);
    const long rssSmall = peakRssKib();
    const Run second = upgradeAll(cameras, large);
    const long rssLarge = peakRssKib();
    // Runs after both passes, with one stream per camera and the large file's size on each.
    const double raw = rawLoopbackSeconds(largeBytes, cameras);

    // For example, 64 MiB times 8 cameras is 512 MiB; done in 2.0 s, that is 256 MiB/s.
    const double totalMib = double(mib) * cameras;
    std::printf("cameras                 %d\n", cameras);
    std::printf("file                    %d MiB (and %.1f MiB before it)\n", mib, mib / 16.0);
    std::printf("upgraded                %d + %d of %d\n", first.succeeded, second.succeeded, 2 * cameras);
    std::printf("upload, all cameras     %.3f s  %.0f MiB/s\n", second.uploadSeconds, totalMib / second.uploadSeconds);
    std::printf("raw loopback TCP        %.3f s  %.0f MiB/s\n", raw, totalMib / raw);
    // Raw time over upload time: raw at 0.5 s against an upload of 2.0 s gives 25 %.
    std::printf("share of raw            %.0f %%\n", 100.0 * raw / second.uploadSeconds);
    std::printf("peak memory             %ld KiB at start, %ld KiB after the small file, %ld KiB after the large one\n",
                rssStart, rssSmall, rssLarge);
    // Exits 0 only if every camera succeeded in both passes.
    return first.succeeded == cameras && second.succeeded == cameras ? 0 : 1;
}
