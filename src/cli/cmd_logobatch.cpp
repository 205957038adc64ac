// brevikctl logo: the logo tab's "Modify" (or, with --programs, "GetLogoPrograms") for the
// recorders found, on the tab's engine, with the live output of brevikctl upgrade.
#include "cli/command.h"
#include "cli/progressview.h"
#include "cli/upgradereport.h"

#include "core/appdir.h"
#include "core/settings.h"
#include "device/devicerow.h"
#include "device/devicestore.h"
#include "device/iprepair.h"
#include "device/searchresults.h"
#include "logo/logocheck.h"
#include "logo/logoupgradeengine.h"
#include "sdk/sdk.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <map>
#include <unistd.h>

namespace {

constexpr const char *kName = "logo";
constexpr const char *kContext = "UpgradeLogoWidget";
constexpr int kDefaultSearchWaitMs = 5000;

struct Tracked {
    int line = 0;
    DeviceReport report;
    bool ended = false;
    QString program;  // the file built for the operator
};

int runLogo(const QStringList &args)
{
    CommandParser parser(kName);
    parser.addOption({"boot", "boot logo (JPEG), required", "F"});
    parser.addOption({"loss", "video-loss logo (GIF)", "F"});
    parser.addOption({"close", "shutdown logo (JPEG)", "F"});
    parser.addOption({"blind", "blind logo (GIF)", "F"});
    parser.addOption({"android", "Android app link", "LINK"});
    parser.addOption({"ios", "iOS app link, after the store prefix", "LINK"});
    parser.addOption({"password", "password of the devices (default: BREVIK_PASSWORD, else empty)", "PW"});
    parser.addOption({"only", "serve only these addresses", "IP[,IP...]"});
    parser.addOption({"modify-ip", "repair IP conflicts before login"});
    parser.addOption({"programs", "build the files into DIR instead of burning them", "DIR"});
    parser.addOption({"report", "write a JSON report of the batch", "FILE"});
    parser.addWaitOption(kDefaultSearchWaitMs);
    parser.addJsonOption();
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    const std::optional<int> waitMs = parser.waitMs(kDefaultSearchWaitMs);
    const std::optional<QStringList> only = parser.onlyAddresses();
    if (!waitMs || !only)
        return 2;
    const QStringList &onlyIps = *only;
    if (!parser.isSet("boot"))
        return parser.fail(QStringLiteral("--boot is required"));
    if (parser.isSet("programs") && parser.value("programs").isEmpty())
        return parser.fail(QStringLiteral("--programs takes a folder"));
    const bool json = parser.json();

    const LogoPaths pictures{parser.value("boot"), parser.value("loss"), parser.value("close"), parser.value("blind")};
    const LogoCheckResult check = checkLogos(pictures);
    if (!check.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(QCoreApplication::translate(kContext, check.message)));
        return 1;
    }
    const bool burn = !parser.isSet("programs");
    const QString programsDir = parser.value("programs");
    if (!burn && !QDir().mkpath(programsDir)) {
        std::fprintf(stderr, "brevikctl: cannot create %s\n", qPrintable(programsDir));
        return 1;
    }

    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);
    struct SdkRelease {
        ~SdkRelease() { SdkCleanup(); }
    } sdkRelease;

    DeviceStore store;
    // A batch takes every device that answers; only a tab's table stops at its rows.
    store.setRowLimit(int(kMaxListedDevices));
    std::vector<DEV_INFO> selected;
    std::map<int, Tracked> tracked;
    const bool live = burn && ::isatty(::fileno(stdout));
    ProgressView view(json ? nullptr : stdout, live);
    std::vector<SDK_SEARCH_RECORD> found;
    searchDevicesOrdered(*waitMs, found, kMaxListedDevices);
    for (const SDK_SEARCH_RECORD &record : found) {
        auto row = deviceRowFromSearch(record, TabKind::Logo, store.rowCount());
        if (!row || store.appendRow(row->record, row->cells) < 0)
            continue;
        const QString ip = row->cells[1];
        if (!onlyIps.isEmpty() && !onlyIps.contains(ip))
            continue;
        selected.push_back(row->record);
        Tracked t;
        if (burn)
            t.line = view.addDevice(ip);
        t.report.ip = ip;
        t.report.mac = row->cells[4];
        t.report.cloudId = row->cells[5];
        tracked[row->record.rowIndex] = t;
    }
    for (const QString &ip : onlyIps) {
        bool seen = false;
        for (const auto &[row, t] : tracked)
            seen = seen || t.report.ip == ip;
        if (!seen)
            std::fprintf(stderr, "brevikctl: %s did not answer the search\n", qPrintable(ip));
    }
    if (selected.empty()) {
        std::fprintf(stderr, "brevikctl: no device to serve\n");
        return 1;
    }

    LogoUpgradeEngine engine(store, kContext, logoTabIpRepair(), applicationDirectory());
    LogoPackageBuilder &builder = engine.builder();
    builder.setPictures(pictures);
    builder.setBurnMode(burn);
    if (!burn)
        builder.setProgramsDir(programsDir);
    engine.setPerDeviceAppLinks(true, LogoLinks{parser.value("android"), parser.value("ios"), false,
                                                Settings::text(Setting::AppStorePrefix)});
    builder.dealWithLogo();

    const QString devicePassword =
        parser.isSet("password") ? parser.value("password") : QString::fromLocal8Bit(qgetenv("BREVIK_PASSWORD"));
    const bool repairIp = parser.isSet("modify-ip") || Settings::integer(Setting::ModifyIP) != 0;

    BatchReport batch;
    batch.package = pictures.boot;
    batch.start = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&store, &DeviceStore::cellTextChanged, &store,
                     [&](int row, int column, const QString &text) {
                         auto it = tracked.find(row);
                         if (it == tracked.end())
                             return;
                         Tracked &t = it->second;
                         if (column == 1) {
                             t.report.ip = text;
                             if (burn)
                                 view.setAddress(t.line, text);
                         } else if (column == 3) {
                             if (t.report.statuses.empty() || t.report.statuses.back().text != text)
                                 t.report.statuses.push_back({QDateTime::currentDateTime(), text});
                             if (burn)
                                 view.setStatus(t.line, text);
                         }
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
    QObject::connect(&engine, &LogoUpgradeEngine::programBuilt, &store,
                     [&](int row, const QString &path) {
                         auto it = tracked.find(row);
                         if (it != tracked.end())
                             it->second.program = path;
                         if (!json) {
                             std::printf("%s\n", qPrintable(path));
                             std::fflush(stdout);
                         }
                     },
                     Qt::QueuedConnection);

    if (!engine.startLogoBatch(selected, devicePassword, repairIp)) {
        std::fprintf(stderr, "brevikctl: the batch could not start\n");
        return 1;
    }
    if (burn)
        view.redraw();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (burn)
            view.redraw();
        if (engine.isIdle())
            loop.quit();
    });
    tick.start(100);
    loop.exec();
    QCoreApplication::sendPostedEvents();
    if (burn)
        view.redraw();

    batch.end = QDateTime::currentDateTime();
    bool allSucceeded = true;
    const QString success = QCoreApplication::translate(kContext, "Upgrade Success");
    for (auto &[row, t] : tracked) {
        t.report.finalText = burn ? store.cellText(row, 3) : t.program;
        t.report.success = burn ? t.report.finalText == success : !t.program.isEmpty();
        if (!burn && !t.report.success)
            std::fprintf(stderr, "%s\t%s\n", qPrintable(t.report.ip), qPrintable(store.cellText(row, 3)));
        if (!t.ended)
            t.report.elapsedSeconds = double(clock.elapsed()) / 1000.0;
        allSucceeded = allSucceeded && t.report.success;
        batch.devices.push_back(t.report);
    }
    if (json)
        printJsonDocument(batchReportJson(batch));
    else if (burn)
        printBatchSummary(stdout, batch.devices);
    if (parser.isSet("report")) {
        QString error;
        if (!writeBatchReport(batch, parser.value("report"), &error)) {
            std::fprintf(stderr, "brevikctl: cannot write report %s: %s\n", qPrintable(parser.value("report")),
                         qPrintable(error));
            return 1;
        }
    }
    return allSucceeded ? 0 : 1;
}

CommandRegistration logoCommand(
    {kName,
     "--boot F [--loss F] [--close F] [--blind F] [--android LINK] [--ios LINK] [--password PW] "
     "[--only IP[,IP...]] [--modify-ip] [--programs DIR] [--report FILE] [--wait MS] [--json]",
     "search, then build a logo package for every recorder found (or the ones named) and burn it as the logo "
     "tab's Modify does; with --programs, write each device's file into DIR instead and print its path",
     runLogo,
     "0  every selected recorder ended with \"Upgrade Success\" (--programs: every file was built)\n"
     "1  a recorder did not, the pictures were refused, no recorder was found, or a file could not be written\n"
     "2  bad arguments",
     batchReportKeys()});

} // namespace
