// Searches answered by many simulated devices: the tab's search (ends once 256 are in) and
// the companion's (every device that answers, in display order), with their times and the
// memory the companion's search takes. Prints figures only.
//
//   bench_sdk_search [--devices N]     (default 4096)
#include "common/devsimfixture.h"
#include "device/searchresults.h"
#include "sdk/sdk.h"

#include <QCoreApplication>

#include <cstdio>
#include <sys/resource.h>

namespace {

long peakRssKiB()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Display order: IP texts ascending, compared as text.
bool inDisplayOrder(const std::vector<SDK_SEARCH_RECORD> &records)
{
    for (std::size_t i = 1; i < records.size(); ++i)
        if (ipText(records[i].hostIp) < ipText(records[i - 1].hostIp))
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 4096;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--devices")));
    if (at > 0 && at + 1 < args.size())
        count = std::max(1, args[at + 1].toInt());

    QJsonArray devices;
    for (int i = 0; i < count; ++i) {
        QString ip = QString("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1);
        QJsonObject d = DevSimFixture::device(QString("dev%1").arg(i), ip);
        d["deviceType"] = 1 + i % 5;
        devices.append(d);
    }
    DevSimFixture sim;
    if (!sim.start(devices, 120000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.error()));
        return 1;
    }
    SdkInit(0, 0);
    for (int round = 1; round <= 3; ++round) {
        std::vector<SDK_SEARCH_RECORD> tab;
        QElapsedTimer t;
        t.start();
        const bool ok = searchDevicesOrdered(5000, tab);
        std::printf("tab search %d: ok=%d devices=%zu in %.1f ms (ends early once %zu are in)\n", round, ok,
                    tab.size(), double(t.nsecsElapsed()) / 1e6, kTabSearchLimit);
    }
    const long before = peakRssKiB();
    for (int round = 1; round <= 3; ++round) {
        std::vector<SDK_SEARCH_RECORD> all;
        QElapsedTimer t;
        t.start();
        const bool ok = searchDevicesOrdered(3000, all, kMaxListedDevices);
        std::printf("companion search %d: ok=%d devices=%zu of %d in %.1f ms (waits its 3000 ms), display order %s\n",
                    round, ok, all.size(), count, double(t.nsecsElapsed()) / 1e6, inDisplayOrder(all) ? "yes" : "NO");
    }
    std::printf("companion search memory: peak grew %ld KiB for %d devices (%zu bytes of records each)\n",
                peakRssKiB() - before, count, sizeof(SDK_SEARCH_RECORD));
    SdkCleanup();
    return sim.stop() == 0 ? 0 : 1;
}
