// brevikctl logo: the logo tab's "Modify" (or, with --programs, "GetLogoPrograms") for the
// recorders found, on the tab's engine, with the live output of brevikctl upgrade.
#include "cli/batchfollower.h"
#include "cli/command.h"
#include "cli/upgradeline.h"
#include "cli/watchloop.h"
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
#include "upgrade/ziputil.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>

namespace {

// Translation context shared with the logo tab, used for the check message and the engine's texts.
constexpr const char *kName = "logo";
constexpr const char *kContext = "UpgradeLogoWidget";
// Search window in milliseconds when --wait is absent.
constexpr int kDefaultSearchWaitMs = 5000;

// The logo tab's package builder for this run: the pictures, burning or building into a
// folder, and each device's app links.
void setUpEngine(LogoUpgradeEngine &engine, const LogoPaths &pictures, const QString &programsDir,
                 const CommandParser &parser)
{
    // An empty programsDir selects burn mode and leaves the builder's folder unset; otherwise the
    // files go into that folder.
    LogoPackageBuilder &builder = engine.builder();
    builder.setPictures(pictures);
    builder.setBurnMode(programsDir.isEmpty());
    if (!programsDir.isEmpty())
        builder.setProgramsDir(programsDir);
    // Both links come from the options, empty when unset; the store prefix comes from the
    // settings.
    engine.setPerDeviceAppLinks(LogoLinks{parser.value("android"), parser.value("ios"), false,
                                          Settings::text(Setting::AppStorePrefix)});
    // Runs after the pictures, mode and folder are set on the builder.
    builder.dealWithLogo();
}

// Validates the options and pictures, creates the programs folder when one is given, then either
// hands over to the watch loop or runs a single batch. The batch searches, stores every device,
// follows the selected ones, starts the engine and loops until it is idle. It then closes the
// reports, prints a summary or JSON, and may write a report file. Exits 0 when all selected
// devices succeed, 1 on any failure, and 2 on bad arguments.
int runLogo(const QStringList &args)
{
    CommandParser parser(kName);
    parser.addOption({"boot", "boot logo (JPEG), required", "F"});
    parser.addOption({"loss", "video-loss logo (GIF)", "F"});
    parser.addOption({"close", "shutdown logo (JPEG)", "F"});
    parser.addOption({"blind", "blind logo (GIF)", "F"});
    parser.addOption({"android", "Android app link", "LINK"});
    parser.addOption({"ios", "iOS app link, after the store prefix", "LINK"});
    parser.addPasswordOption();
    parser.addOption({"only", "serve only these addresses", "IP[,IP...]"});
    parser.addOption({"modify-ip", "repair IP conflicts before login"});
    parser.addOption({"programs", "build the files into DIR instead of burning them", "DIR"});
    parser.addOption({"report", "write a JSON report of the batch", "FILE"});
    parser.addWaitOption(kDefaultSearchWaitMs);
    parser.addJsonOption();
    addWatchOptions(parser);
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    const std::optional<int> waitMs = parser.waitMs(kDefaultSearchWaitMs);
    const std::optional<QStringList> only = parser.onlyAddresses();
    if (!waitMs || !only)
        return 2;
    const std::optional<WatchOptions> watch = watchOptions(parser, *waitMs);
    if (!watch)
        return 2;
    // Watch mode serves every device that appears and reports line by line, so an address filter,
    // a programs folder or a single report file cannot go with it.
    if (watch->watch && (!only->isEmpty() || parser.isSet("programs") || parser.isSet("report")))
        return parser.fail(QStringLiteral("--watch burns every device that appears; it does not go with --only, "
                                          "--programs or --report"));
    const QStringList &onlyIps = *only;
    const std::optional<QString> devicePassword = parser.devicePassword();
    if (!devicePassword)
        return 2;
    if (!parser.isSet("boot"))
        return parser.fail(QStringLiteral("--boot is required"));
    // "--programs" with an empty value counts as set but names no folder, so it is refused here
    // rather than failing in mkpath.
    if (parser.isSet("programs") && parser.value("programs").isEmpty())
        return parser.fail(QStringLiteral("--programs takes a folder"));
    const bool json = parser.json();

    const LogoPaths pictures{parser.value("boot"), parser.value("loss"), parser.value("close"), parser.value("blind")};
    // Pictures are checked before the SDK starts or any search runs, so a refused picture costs no
    // search time.
    const LogoCheckResult check = checkLogos(pictures);
    if (!check.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(QCoreApplication::translate(kContext, check.message)));
        return 1;
    }
    const bool burn = !parser.isSet("programs");
    const QString programsDir = parser.value("programs");
    // mkpath also succeeds when the folder already exists.
    if (!burn && !QDir().mkpath(programsDir)) {
        std::fprintf(stderr, "brevikctl: cannot create %s\n", qPrintable(programsDir));
        return 1;
    }

    const ScopedSdk sdk;
    // Either the option or a nonzero ModifyIP setting turns repair on; the option can only add it.
    const bool repairIp = parser.isSet("modify-ip") || Settings::integer(Setting::ModifyIP) != 0;
    if (watch->watch) {
        DeviceStore store;
        LogoUpgradeEngine engine(store, kContext, logoTabIpRepair(), applicationDirectory());
        setUpEngine(engine, pictures, QString(), parser);
        // Each round's records start a batch with the same password and repair flag; lineExitCode
        // maps the whole run's result to the exit code.
        UpgradeLineWork work(engine, store, TabKind::Logo, [&](const std::vector<DEV_INFO> &records) {
            return engine.startLogoBatch(records, *devicePassword, repairIp);
        });
        return lineExitCode(runWatchLoop(*watch, work));
    }

    DeviceStore store;
    // A batch takes every device that answers; only a tab's table stops at its rows.
    store.setRowLimit(int(kMaxListedDevices));
    std::vector<DEV_INFO> selected;
    // Redrawing in place only when burning to a terminal; with --json the view gets no output
    // stream at all.
    const bool live = burn && ::isatty(::fileno(stdout));
    ProgressView view(json ? nullptr : stdout, live);
    // Building programs only, the view stays empty: the paths are the output.
    BatchFollower follower(store, burn ? &view : nullptr);
    std::map<int, QString> programs;  // the file built for the operator, per row
    std::vector<SDK_SEARCH_RECORD> found;
    searchDevicesOrdered(*waitMs, found, kMaxListedDevices);
    for (const SDK_SEARCH_RECORD &record : found) {
        // Row numbers come from store.rowCount(), and a failed append drops the device. Rows
        // filtered out by --only are still stored, so with A, B, C found and --only C, C becomes
        // row 2.
        auto row = deviceRowFromSearch(record, TabKind::Logo, store.rowCount());
        if (!row || store.appendRow(row->record, row->cells) < 0)
            continue;
        const QString ip = row->cells[1];
        // A device outside --only stays in the store but is neither started nor followed.
        if (!onlyIps.isEmpty() && !onlyIps.contains(ip))
            continue;
        selected.push_back(row->record);
        // The logo tab's fifth column is the gateway; the report wants the device's MAC.
        follower.follow(row->record.rowIndex, ip,
                        QString::fromLatin1(record.mac, qsizetype(strnlen(record.mac, sizeof record.mac))),
                        row->cells[cloudIdColumn(TabKind::Logo)]);
    }
    // Missing addresses only produce a warning; the run fails only when nothing at all was
    // selected.
    for (const QString &ip : onlyIps)
        if (!follower.find(ip))
            std::fprintf(stderr, "brevikctl: %s did not answer the search\n", qPrintable(ip));
    if (selected.empty()) {
        std::fprintf(stderr, "brevikctl: no device to serve\n");
        return 1;
    }

    LogoUpgradeEngine engine(store, kContext, logoTabIpRepair(), applicationDirectory());
    setUpEngine(engine, pictures, burn ? QString() : programsDir, parser);

    BatchReport batch;
    batch.package = pictures.boot;
    batch.start = QDateTime::currentDateTime();
    follower.attach(engine);
    // Only followed rows keep a path, and the last path posted for a row wins. Outside JSON, every
    // path is printed as it arrives, with control characters escaped.
    QObject::connect(&engine, &LogoUpgradeEngine::programBuilt, &store,
                     [&](int row, const QString &path) {
                         if (follower.devices().count(row))
                             programs[row] = path;
                         if (!json) {
                             std::printf("%s\n", qPrintable(escapeControlCharacters(path)));
                             std::fflush(stdout);
                         }
                     },
                     Qt::QueuedConnection);

    // A batch that cannot start exits 1 before any loop runs or any report is made.
    if (!engine.startLogoBatch(selected, *devicePassword, repairIp)) {
        std::fprintf(stderr, "brevikctl: the batch could not start\n");
        return 1;
    }
    follower.runUntilIdle(engine);

    batch.end = QDateTime::currentDateTime();
    // 3 is the store's status column, the same column the follower's status handler watches.
    follower.closeReports(store, 3);
    bool allSucceeded = true;
    for (auto &[row, d] : follower.devices()) {
        // Burning, the row's end event has judged it; building, the file is the result.
        if (!burn) {
            // When building, a row counts as a success only if it received a path, whatever its
            // end event said.
            d.report.finalText = programs[row];
            d.report.success = !d.report.finalText.isEmpty();
        }
        // Each failed build prints one line to stderr: its address, a tab, then its status text.
        if (!burn && !d.report.success)
            std::fprintf(stderr, "%s\t%s\n", qPrintable(escapeControlCharacters(d.report.ip)),
                         qPrintable(escapeControlCharacters(store.cellText(row, 3))));
        allSucceeded = allSucceeded && d.report.success;
        batch.devices.push_back(d.report);
    }
    // JSON prints the whole batch report; burning prints the summary; building prints nothing
    // more, since the paths were already printed.
    if (json)
        printJsonDocument(batchReportJson(batch));
    else if (burn)
        printBatchSummary(stdout, batch.devices);
    // The report is written after the output; failing to write it exits 1 even when every device
    // succeeded.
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

// The final text describes watch mode, including its JSON Lines output and its summary line.
CommandRegistration logoCommand(
    {kName,
     "--boot F [--loss F] [--close F] [--blind F] [--android LINK] [--ios LINK] [--password PW] "
     "[--only IP[,IP...]] [--modify-ip] [--programs DIR] [--report FILE] [--wait MS] [--json] "
     "[--watch [--every S] [--retry-failed]]",
     "search, then build a logo package for every recorder found (or the ones named) and burn it as the logo "
     "tab's Modify does; with --programs, write each device's file into DIR instead and print its path",
     runLogo,
     "0  every selected recorder ended with \"Upgrade Success\" (--programs: every file was built)\n"
     "1  a recorder did not, the pictures were refused, no recorder was found, or a file could not be written\n"
     "2  bad arguments\n"
     "with --watch: 0 when no recorder of the run failed (each counted by its last end), 1 when one did or the "
     "output could not be written (the run then stops searching and lets the recorders in progress finish)",
     batchReportKeys(),
     "--watch is line mode: it searches every --every seconds (--wait long), burns each recorder it has not\n"
     "seen in this run (by MAC) once and prints one line per recorder as it ends with the count so far. A\n"
     "recorder that succeeded is not worked again; one that failed only with --retry-failed, after it was\n"
     "gone from a search. SIGINT or SIGTERM stops the searching; the recorders in progress finish, then the\n"
     "summary. With --json the output is JSON Lines: each recorder's object as devices[] has it, as it\n"
     "ends, then {\"summary\": {\"succeeded\": N, \"failed\": M}}; every line is flushed as written."});

} // namespace
