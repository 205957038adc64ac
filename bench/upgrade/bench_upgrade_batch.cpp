// A batch upgrade of many simulated devices through the upgrade tab, against the time the
// same bytes take over raw loopback TCP, with the GUI thread's longest stall meanwhile.
// The devices answer every request DELAY_MS late, as over a slow LAN; the batch starts
// STARTS devices at once (the ConcurrentStarts setting). The time from the button to the
// last "Start Upgrade" is set against the time one device takes to start alone.
//   bench_upgrade_batch [DEVICES=64] [MIB=8] [BURN_MS=2000] [DELAY_MS=200] [STARTS=8]
#include "common/rawloopback.h"
#include "device/csearchdevicethread.h"
#include "device/devicestore.h"
#include "device/ui/devicetablecontroller.h"
#include "common/devsimfixture.h"
#include "sdk/sdk.h"
#include "upgrade/upgradeengine.h"
#include "upgrade/upgradewidget.h"
#include "upgrade/ziputil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QSettings>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

QString makePackage(const QString &dir, int mib)
{
    QDir().mkpath(dir + "/src");
    QFile desc(dir + "/src/InstallDesc");
    desc.open(QIODevice::WriteOnly);
    desc.write(R"({"Hardware":"HW-TEST","UpgradeCommand":[{"Command":"Burn","FileName":"romfs.img"}]})");
    desc.close();
    // Incompressible, like a real firmware image.
    QFile image(dir + "/src/romfs.img");
    image.open(QIODevice::WriteOnly);
    std::mt19937_64 rng(42);
    std::vector<uint64_t> block(1 << 14);
    for (int64_t written = 0; written < int64_t(mib) << 20; written += int64_t(block.size() * 8)) {
        for (auto &v : block)
            v = rng();
        image.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * 8));
    }
    image.close();
    const QString path = dir + "/firmware.bin";
    return zipDirectory(QFile::encodeName(dir + "/src"), QFile::encodeName(path)) == 0 ? path : QString();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The simulator rewrites its state files on every upload start; on a disk file system each
    // rename waits for a flush, which would be measured as transport time.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    const int devices = argc > 1 ? std::atoi(argv[1]) : 64;
    const int mib = argc > 2 ? std::atoi(argv[2]) : 8;
    const int burnMs = argc > 3 ? std::atoi(argv[3]) : 2000;
    const int delayMs = argc > 4 ? std::atoi(argv[4]) : 200;
    const int starts = argc > 5 ? std::max(1, std::atoi(argv[5])) : 8;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });

    QTemporaryDir tmp;
    qputenv("BREVIK_APP_DIR", tmp.path().toLocal8Bit());
    QSettings(tmp.filePath("Config.ini"), QSettings::IniFormat).setValue("UpgradeInfo/ConcurrentStarts", starts);
    const QString package = makePackage(tmp.path(), mib);
    const qint64 packageBytes = QFileInfo(package).size();

    QJsonArray list;
    for (int i = 0; i < devices; ++i) {
        QJsonObject d = DevSimFixture::device(QStringLiteral("b%1").arg(i), QStringLiteral("127.0.%1.%2").arg(50 + i / 200).arg(1 + i % 200));
        d["burnMs"] = burnMs;
        // The simulated devices count the bytes without storing 64 copies on disk.
        d["keepUploads"] = false;
        if (delayMs > 0)
            d["faults"] = QJsonObject{{"replyDelayMs", delayMs}};
        list.append(d);
    }
    DevSimFixture sim;
    if (!sim.start(list, 60000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.error()));
        return 1;
    }

    const double raw = rawLoopbackSeconds(packageBytes, devices);


    UpgradeWidget tab;
    tab.show();

    tab.table()->searchThread()->setWaitTime(2000);
    QSignalSpy stopped(tab.table()->searchThread(), &CSearchDeviceThread::stop);
    tab.on_SearchButton_clicked();
    stopped.wait(20000);
    QCoreApplication::processEvents();
    QStandardItemModel *model = tab.table()->model();
    tab.on_getLogoBinFile(package);

    // When each row's upgrade started, from the engine's own thread.
    QElapsedTimer wall;
    std::mutex startedMutex;
    std::vector<qint64> startedAt;
    QObject::connect(tab.engine(), &UpgradeEngine::rowEvent, tab.engine(), [&](const RowEvent &e) {
        if (e.kind == RowEvent::Kind::Started) {
            std::lock_guard lock(startedMutex);
            startedAt.push_back(wall.elapsed());
        }
    }, Qt::DirectConnection);
    const auto runToIdle = [&] {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!tab.engine()->isWorkerRunning() && tab.engine()->isIdle())
                loop.quit();
        });
        poll.start(20);
        loop.exec();
    };
    const auto tick = [&](bool all) {
        int n = 0;
        for (int r = 0; r < model->rowCount(); ++r) {
            const bool mine = model->item(r, 1)->text().startsWith("127.0.5") && (all || n == 0);
            model->item(r, 0)->setCheckState(mine ? Qt::Checked : Qt::Unchecked);
            n += mine;
        }
        return n;
    };

    // One device alone: the time from the button to its "Start Upgrade".
    tick(false);
    wall.start();
    tab.on_upgradeBtn_clicked();
    runToIdle();
    const qint64 aloneMs = startedAt.empty() ? -1 : startedAt.front();
    startedAt.clear();
    const int ticked = tick(true);

    // The GUI thread's longest gap between two ticks of a 5 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer meter;
    meter.setTimerType(Qt::PreciseTimer);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
    });

    wall.start();
    sinceTick.start();
    meter.start(5);
    QElapsedTimer click;
    click.start();
    tab.on_upgradeBtn_clicked();
    const qint64 clickMs = click.elapsed();
    qint64 workerDoneMs = -1;
    QObject::connect(tab.engine(), &UpgradeEngine::workerFinished, &tab, [&] { workerDoneMs = wall.elapsed(); },
                     Qt::QueuedConnection);
    runToIdle();
    const double batch = double(wall.nsecsElapsed()) / 1e9;
    meter.stop();

    int succeeded = 0;
    for (int r = 0; r < model->rowCount(); ++r)
        succeeded += model->item(r, 0)->checkState() == Qt::Checked
                     && tab.table()->store()->cellText(r, 3) == QLatin1String("Upgrade Success");

    const double budget = 2 * raw + burnMs / 1000.0;
    qint64 lastStartMs = 0, firstStartMs = 0;
    {
        std::lock_guard lock(startedMutex);
        if (!startedAt.empty()) {
            lastStartMs = *std::max_element(startedAt.begin(), startedAt.end());
            firstStartMs = *std::min_element(startedAt.begin(), startedAt.end());
        }
    }
    const double spreadBound = 1.2 * ((ticked + starts - 1) / starts) * double(aloneMs);
    const double endBound = raw + burnMs / 1000.0 + lastStartMs / 1000.0 + 1.0;
    std::printf("devices                    %d ticked, %d upgraded\n", ticked, succeeded);
    std::printf("package                    %.1f MiB\n", double(packageBytes) / (1 << 20));
    std::printf("raw loopback, same bytes   %.2f s (%d streams)\n", raw, devices);
    std::printf("simulated burn             %.2f s\n", burnMs / 1000.0);
    std::printf("batch wall time            %.2f s\n", batch);
    // The transport target holds for devices that answer at once; late answers add the spread.
    if (delayMs == 0)
        std::printf("batch / (raw + burn)       %.2f (target <= 2x raw + burn: %.2f s, %s)\n", batch / (raw + burnMs / 1000.0),
                    budget, batch <= budget ? "met" : "missed");
    std::printf("reply delay                %d ms, %d starts at once\n", delayMs, starts);
    std::printf("one device started alone   %lld ms\n", static_cast<long long>(aloneMs));
    std::printf("starts spread              %lld ms to the last start, first at %lld ms (target <= 1.2 x %d x alone: %.0f ms, %s)\n",
                static_cast<long long>(lastStartMs), static_cast<long long>(firstStartMs), (ticked + starts - 1) / starts,
                spreadBound, lastStartMs <= spreadBound ? "met" : "missed");
    std::printf("batch end                  %.2f s (target <= raw + burn + spread + 1 s: %.2f s, %s)\n", batch, endBound,
                batch <= endBound ? "met" : "missed");
    std::printf("every device started after %lld ms\n", static_cast<long long>(workerDoneMs));
    std::printf("upgrade button handler     %lld ms\n", static_cast<long long>(clickMs));
    std::printf("longest GUI thread stall   %lld ms (target < 50 ms, %s)\n", static_cast<long long>(longestStall),
                longestStall < 50 ? "met" : "missed");
    return succeeded == ticked ? 0 : 1;
}
