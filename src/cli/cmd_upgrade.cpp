// brevikctl upgrade: the upgrade tab's whole batch without a screen, on the same engine.
#include "cli/command.h"
#include "cli/progressview.h"
#include "cli/upgradereport.h"

#include "core/settings.h"
#include "device/devicerow.h"
#include "device/devicestore.h"
#include "device/iprepair.h"
#include "device/searchresults.h"
#include "sdk/sdk.h"
#include "upgrade/packageinspection.h"
#include "upgrade/upgradeengine.h"
#include "upgrade/ziputil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <map>
#include <unistd.h>

namespace {

constexpr int kDefaultSearchWaitMs = 5000;
constexpr const char *kContext = "UpgradeWidget";

struct Options {
    QString file;
    QString cfg;
    QString password;
    int waitMs = kDefaultSearchWaitMs;
    QStringList only;
    bool modifyIp = false;
    int parallel = 0;
    QString report;
    QString onlyFailed;
};

bool parseOptions(const QStringList &args, Options *o)
{
    bool havePassword = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--modify-ip")) {
            o->modifyIp = true;
        } else if (!hasValue) {
            return false;
        } else if (a == QLatin1String("--file")) {
            o->file = args[++i];
        } else if (a == QLatin1String("--cfg")) {
            o->cfg = args[++i];
        } else if (a == QLatin1String("--password")) {
            o->password = args[++i];
            havePassword = true;
        } else if (a == QLatin1String("--wait")) {
            o->waitMs = args[++i].toInt(&ok);
            ok = ok && o->waitMs >= 0;
        } else if (a == QLatin1String("--only")) {
            o->only = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
            ok = !o->only.isEmpty();
        } else if (a == QLatin1String("--parallel")) {
            o->parallel = args[++i].toInt(&ok);
            ok = ok && o->parallel >= 1;
        } else if (a == QLatin1String("--report")) {
            o->report = args[++i];
        } else if (a == QLatin1String("--only-failed")) {
            o->onlyFailed = args[++i];
        } else {
            return false;
        }
        if (!ok)
            return false;
    }
    if (!havePassword)
        o->password = QString::fromLocal8Bit(qgetenv("BREVIK_PASSWORD"));
    return !o->file.isEmpty() && (o->only.isEmpty() || o->onlyFailed.isEmpty());
}

std::vector<SDK_SEARCH_RECORD> searchOnce(int waitMs)
{
    std::vector<SDK_SEARCH_RECORD> records;
    searchDevicesOrdered(waitMs, records);
    return records;
}

// One selected device while the batch runs.
struct Tracked {
    int line = 0;
    DeviceReport report;
    bool ended = false;
    bool lastEventSucceeded = false;  // the row's latest event is its successful end
};

void printSummary(const std::map<int, Tracked> &devices)
{
    std::printf("\n%-15s  %-17s  %8s  %s\n", "ADDRESS", "MAC", "SECONDS", "RESULT");
    for (const auto &[row, t] : devices)
        std::printf("%-15s  %-17s  %8.1f  %s\n", t.report.ip.toLocal8Bit().constData(),
                    t.report.mac.toLocal8Bit().constData(), t.report.elapsedSeconds,
                    t.report.finalText.toLocal8Bit().constData());
    std::fflush(stdout);
}

int runUpgrade(const QStringList &args)
{
    Options o;
    if (!parseOptions(args, &o))
        return cliUsage("upgrade");

    QStringList failedMacs, failedIps;
    if (!o.onlyFailed.isEmpty()) {
        QString error;
        if (!failedDevicesOf(o.onlyFailed, &failedMacs, &failedIps, &error)) {
            std::fprintf(stderr, "brevikctl: cannot read report %s: %s\n", qPrintable(o.onlyFailed), qPrintable(error));
            return 2;
        }
        if (failedMacs.isEmpty()) {
            std::printf("every device of %s was upgraded; nothing to do\n", qPrintable(o.onlyFailed));
            return 0;
        }
    }

    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);
    struct SdkRelease {
        ~SdkRelease() { SdkCleanup(); }
    } sdkRelease;

    setExtractListing(stderr);
    const PackageInspection inspection = inspectPackage(o.file, scratchDirectory());
    if (const char *prompt = inspection.prompt()) {
        std::fprintf(stderr, "%s\n", qPrintable(QCoreApplication::translate(kContext, prompt)));
        return 1;
    }

    DeviceStore store;
    std::vector<DEV_INFO> selected;
    std::map<int, Tracked> tracked;
    const bool live = ::isatty(::fileno(stdout));
    ProgressView view(stdout, live);
    for (const SDK_SEARCH_RECORD &record : searchOnce(o.waitMs)) {
        auto row = deviceRowFromSearch(record, TabKind::Upgrade, store.rowCount());
        if (!row || store.appendRow(row->record, row->cells) < 0)
            continue;
        const QString ip = row->cells[1];
        const QString mac = row->cells[4];
        bool pick = true;
        if (!o.only.isEmpty())
            pick = o.only.contains(ip);
        else if (!o.onlyFailed.isEmpty())
            pick = failedMacs.contains(mac) || (mac.isEmpty() && failedIps.contains(ip));
        if (!pick)
            continue;
        selected.push_back(row->record);
        Tracked t;
        t.line = view.addDevice(ip);
        t.report.ip = ip;
        t.report.mac = mac;
        t.report.cloudId = row->cells[5];
        tracked[row->record.rowIndex] = t;
    }
    for (const QString &ip : o.only) {
        bool found = false;
        for (const auto &[row, t] : tracked)
            found = found || t.report.ip == ip;
        if (!found)
            std::fprintf(stderr, "brevikctl: %s did not answer the search\n", qPrintable(ip));
    }
    if (selected.empty()) {
        std::fprintf(stderr, "brevikctl: no device to upgrade\n");
        return 1;
    }

    UpgradeBatchJob job;
    job.file = o.file;
    job.cfgFile = o.cfg;
    job.password = o.password;
    job.hardware = inspection.hardware;
    job.modifyIp = o.modifyIp || Settings::integer(Setting::ModifyIP) != 0;

    BatchReport report;
    report.package = o.file;
    report.hardware = inspection.hardware;
    report.start = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();

    UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
    engine.setParallelLimit(o.parallel);
    QObject::connect(&store, &DeviceStore::cellTextChanged, &store,
                     [&](int row, int column, const QString &text) {
                         auto it = tracked.find(row);
                         if (it == tracked.end())
                             return;
                         Tracked &t = it->second;
                         if (column == 1) {
                             t.report.ip = text;
                             view.setAddress(t.line, text);
                         } else if (column == 3) {
                             if (t.report.statuses.empty() || t.report.statuses.back().text != text)
                                 t.report.statuses.push_back({QDateTime::currentDateTime(), text});
                             view.setStatus(t.line, text);
                         }
                     },
                     Qt::QueuedConnection);
    QObject::connect(&engine, &UpgradeEngine::rowEvent, &store,
                     [&](const RowEvent &event) {
                         auto it = tracked.find(event.row);
                         if (it == tracked.end())
                             return;
                         it->second.lastEventSucceeded = event.isEnd() && event.succeeded();
                         if (event.percent() >= 0)
                             view.setPercent(it->second.line, event.percent());
                     },
                     Qt::QueuedConnection);
    QObject::connect(&engine, &UpgradeEngine::deviceEnded, &store,
                     [&](int row, bool) {
                         auto it = tracked.find(row);
                         if (it != tracked.end() && !it->second.ended) {
                             it->second.ended = true;
                             it->second.report.elapsedSeconds = double(clock.elapsed()) / 1000.0;
                         }
                     },
                     Qt::QueuedConnection);

    if (!engine.startBatch(selected, job)) {
        std::fprintf(stderr, "brevikctl: the batch could not start\n");
        return 1;
    }
    view.redraw();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        view.redraw();
        if (engine.isIdle())
            loop.quit();
    });
    tick.start(100);
    loop.exec();
    // Texts posted just before the engine went idle.
    QCoreApplication::sendPostedEvents();
    view.redraw();

    report.end = QDateTime::currentDateTime();
    bool allSucceeded = true;
    for (auto &[row, t] : tracked) {
        t.report.finalText = store.cellText(row, 3);
        t.report.success = t.lastEventSucceeded;
        if (!t.ended)
            t.report.elapsedSeconds = double(clock.elapsed()) / 1000.0;
        allSucceeded = allSucceeded && t.report.success;
        report.devices.push_back(t.report);
    }
    printSummary(tracked);

    if (!o.report.isEmpty()) {
        QString error;
        if (!writeBatchReport(report, o.report, &error)) {
            std::fprintf(stderr, "brevikctl: cannot write report %s: %s\n", qPrintable(o.report), qPrintable(error));
            return 1;
        }
    }
    return allSucceeded ? 0 : 1;
}

CommandRegistration upgradeCommand(
    {"upgrade",
     "--file PKG [--cfg CFG] [--password PW] [--wait MS] [--only IP[,IP...]] [--modify-ip] [--parallel N] "
     "[--report FILE] [--only-failed REPORT]",
     "search, then upgrade every device found (or the ones named) as the upgrade tab does; "
     "the password may come from BREVIK_PASSWORD",
     runUpgrade});

} // namespace
