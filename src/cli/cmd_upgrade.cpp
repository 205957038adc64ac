// brevikctl upgrade: the upgrade tab's whole batch without a screen, on the same engine.
#include "cli/batchfollower.h"
#include "cli/command.h"
#include "cli/progressview.h"
#include "cli/upgradeline.h"
#include "cli/upgradereport.h"
#include "cli/watchloop.h"

#include "core/settings.h"
#include "device/devicerow.h"
#include "device/devicestore.h"
#include "device/iprepair.h"
#include "device/searchresults.h"
#include "sdk/sdk.h"
#include "upgrade/packagefolder.h"
#include "upgrade/packageinspection.h"
#include "upgrade/upgradeengine.h"
#include "upgrade/ziputil.h"

#include "core/regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// How long each search listens when --wait is not given.
constexpr int kDefaultSearchWaitMs = 5000;
// Translation context passed to the engine and to every text looked up here, so prompts, counts
// and skip reasons are the ones translated under that context.
constexpr const char *kContext = "UpgradeWidget";

// Filled once by parseOptions and only read afterwards by every other step.
struct Options {
    QString file;
    QString dir;
    QString cfg;
    QString password;
    int waitMs = kDefaultSearchWaitMs;
    QStringList only;
    bool modifyIp = false;
    // 0 when --parallel is absent; otherwise 1 or more, passed to the engine's parallel limit.
    int parallel = 0;
    QString report;
    QString onlyFailed;
    bool json = false;
    WatchOptions watch;
};


// Compares device and inode, so two different paths to one file, such as a hard link, count as the
// same. False whenever either path cannot be stat'ed, for example a report that does not exist
// yet.
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa, sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Why the report cannot be written where asked, or empty. Checked before the search, so
// a whole batch is not run for a report that is lost at its end.
QString reportPathProblem(const QString &report, const QString &package)
{
    const QFileInfo info(report);
    // The inode check covers existing files. The absolute-path check covers a report path that
    // does not exist yet but spells out the package's path.
    if (sameFile(report, package) || info.absoluteFilePath() == QFileInfo(package).absoluteFilePath())
        return QStringLiteral("--report must not name the package");
    if (info.exists() && !info.isFile())
        return QStringLiteral("--report %1 is not a regular file").arg(report);
    // The report's folder must already exist: "out/r.json" with no "out" folder is refused here,
    // not after the batch.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("--report %1: folder %2 does not exist").arg(report, folder.filePath());
    // A new report needs a writable folder, and an existing report must itself be writable.
    if (!folder.isWritable() || (info.exists() && !info.isWritable()))
        return QStringLiteral("--report %1 is not writable").arg(report);
    return QString();
}

// nullopt when the batch is to run; otherwise the exit code.
std::optional<int> parseOptions(const QStringList &args, Options &o)
{
    CommandParser parser("upgrade");
    parser.addOption({"file", "upgrade package sent to every device (this or --dir is required)", "PKG"});
    parser.addOption({"dir", "folder of packages: each device gets the one naming its hardware", "FOLDER"});
    parser.addOption({"cfg", "configuration file imported before the upgrade", "CFG"});
    parser.addPasswordOption();
    parser.addWaitOption(kDefaultSearchWaitMs);
    parser.addOption({"only", "upgrade only these addresses", "IP[,IP...]"});
    parser.addOption({"modify-ip", "give each device its row's address first"});
    parser.addOption({"parallel", "at most N devices upgrading at once", "N"});
    parser.addOption({"report", "write a JSON report of the batch", "FILE"});
    parser.addOption({"only-failed", "upgrade only the devices an earlier report shows as failed", "REPORT"});
    parser.addJsonOption();
    addWatchOptions(parser);
    // Set after an unreadable command line or after --help; the batch does not run.
    if (const auto exitCode = parser.parse(args))
        return exitCode;

    o.file = parser.value("file");
    o.dir = parser.value("dir");
    o.cfg = parser.value("cfg");
    o.modifyIp = parser.isSet("modify-ip");
    o.report = parser.value("report");
    o.onlyFailed = parser.value("only-failed");
    o.json = parser.json();
    const std::optional<int> waitMs = parser.waitMs(kDefaultSearchWaitMs);
    const std::optional<QStringList> only = parser.onlyAddresses();
    // Both helpers print their own reason, so only the exit code is returned.
    if (!waitMs || !only)
        return 2;
    const std::optional<WatchOptions> watch = watchOptions(parser, *waitMs);
    if (!watch)
        return 2;
    o.watch = *watch;
    // Watch mode takes every device that appears, so it cannot be combined with a fixed or
    // report-based selection.
    if (o.watch.watch && (!only->isEmpty() || !o.onlyFailed.isEmpty()))
        return parser.fail(QStringLiteral("--watch works every device that appears; it does not go with --only "
                                          "or --only-failed"));
    o.waitMs = *waitMs;
    o.only = *only;
    bool ok = true;
    if (parser.isSet("parallel")) {
        o.parallel = parser.value("parallel").toInt(&ok);
        if (!ok || o.parallel < 1)
            return parser.fail(QStringLiteral("--parallel takes a number, 1 or more"));
    }
    // Exactly one package source is allowed. Neither given reports the missing option; both given
    // reports the conflict.
    if (o.file.isEmpty() == o.dir.isEmpty())
        return parser.fail(o.file.isEmpty() ? QStringLiteral("--file or --dir is required")
                                            : QStringLiteral("--file and --dir exclude each other"));
    if (!o.only.isEmpty() && !o.onlyFailed.isEmpty())
        return parser.fail(QStringLiteral("--only and --only-failed exclude each other"));
    const std::optional<QString> password = parser.devicePassword();
    if (!password)
        return 2;
    o.password = *password;
    // A --cfg path that does not exist passes this check; only an existing path that is not a
    // regular file is refused here.
    if (!o.cfg.isEmpty() && QFileInfo::exists(o.cfg) && !isRegularFile(o.cfg))
        return parser.fail(QStringLiteral("--cfg %1 is not a regular file").arg(o.cfg));
    if (!o.report.isEmpty()) {
        // The report is compared with the --dir folder when one is given, else with the --file
        // package.
        if (const QString problem = reportPathProblem(o.report, o.dir.isEmpty() ? o.file : o.dir); !problem.isEmpty())
            return parser.fail(problem);
    }
    return std::nullopt;
}

// Devices an earlier report shows as not upgraded.
struct Rerun {
    // MACs of the devices the earlier report shows as failed; matching is done by MAC first.
    QStringList macs;
    // Addresses from that report, used only for devices that answer without a MAC.
    QStringList ips;
};

// Searches once and takes the devices the options name (every one found when none are
// named) into the store, the follower and records. False when there is none to upgrade.
bool chooseDevices(const Options &o, const Rerun &rerun, DeviceStore &store, BatchFollower &follower,
                   std::vector<DEV_INFO> &records)
{
    std::vector<SDK_SEARCH_RECORD> found;
    // The search result is not checked; a failed search leaves found empty and ends in "no device
    // to upgrade" below.
    searchDevicesOrdered(o.waitMs, found, kMaxListedDevices);
    for (const SDK_SEARCH_RECORD &record : found) {
        // Rows are numbered by the store's current count, so each found device gets the next table
        // row. A device the store refuses is skipped and not followed.
        auto row = deviceRowFromSearch(record, TabKind::Upgrade, store.rowCount());
        if (!row || store.appendRow(row->record, row->cells) < 0)
            continue;
        // Column 1 holds the row's address and column 4 its MAC in the upgrade tab's layout.
        const QString ip = row->cells[1];
        const QString mac = row->cells[4];
        bool pick = true;
        if (!o.only.isEmpty())
            pick = o.only.contains(ip);
        else if (!o.onlyFailed.isEmpty())
            pick = rerun.macs.contains(mac) || (mac.isEmpty() && rerun.ips.contains(ip));
        if (!pick)
            continue;
        records.push_back(row->record);
        // The follower keys each device by its row index, the same index the engine reports
        // progress under.
        follower.follow(row->record.rowIndex, ip, mac, row->cells[cloudIdColumn(TabKind::Upgrade)]);
    }
    // Each --only address that did not answer is only warned about; the rest of the batch still
    // runs.
    for (const QString &ip : o.only)
        if (!follower.find(ip))
            std::fprintf(stderr, "brevikctl: %s did not answer the search\n", qPrintable(ip));
    if (records.empty()) {
        std::fprintf(stderr, "brevikctl: no device to upgrade\n");
        return false;
    }
    return true;
}

// Runs the batch on the upgrade tab's engine until it is idle; the follower keeps every
// row's texts, percentage and outcome. False when the batch could not start.
bool runBatch(const Options &o, const UpgradeBatchJob &job, DeviceStore &store, BatchFollower &follower,
              const std::vector<DEV_INFO> &records)
{
    UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
    engine.setParallelLimit(o.parallel);
    // Attached before startBatch so the follower sees the progress from the first device onward.
    follower.attach(engine);
    if (!engine.startBatch(records, job)) {
        std::fprintf(stderr, "brevikctl: the batch could not start\n");
        return false;
    }
    // Blocks until the engine is idle, then records the package each row was sent. With --dir that
    // package can differ from device to device.
    follower.runUntilIdle(engine);
    for (auto &[row, d] : follower.devices())
        d.report.package = engine.packageOf(row);
    return true;
}

// Inspects every package of --dir once, before the search, and says what it found; null
// (with the reason on stderr) when the folder is refused.
std::shared_ptr<const PackageFolder> inspectFolder(const Options &o)
{
    // Every package in the folder is inspected before any device is searched for, so a refused
    // folder stops the command before the search.
    auto folder = std::make_shared<PackageFolder>(inspectPackageFolder(o.dir, scratchDirectory()));
    const QStringList skipped = folder->skippedTexts(kContext);
    // skippedTexts is index-aligned with folder->skipped: text i is printed with the reason of
    // skipped package i.
    for (size_t i = 0; i < folder->skipped.size(); ++i)
        std::fprintf(stderr, "brevikctl: %s (%s)\n", qPrintable(escapeControlCharacters(skipped[qsizetype(i)])),
                     qPrintable(escapeControlCharacters(folder->skipped[i].reason)));
    if (const QString refusal = folder->refusal(kContext); !refusal.isEmpty()) {
        std::fprintf(stderr, "brevikctl: %s\n", qPrintable(escapeControlCharacters(refusal)));
        return nullptr;
    }
    // Standard output stays one JSON document under --json.
    std::fprintf(o.json ? stderr : stdout, "%s\n", qPrintable(escapeControlCharacters(folder->countText(kContext))));
    std::fflush(o.json ? stderr : stdout);
    return folder;
}

// Each device's end in the summary table and, when asked for, the report file. The exit
// code: 0 when every device was upgraded.
int reportBatch(const Options &o, const DeviceStore &store, BatchFollower &follower, BatchReport &report)
{
    report.end = QDateTime::currentDateTime();
    follower.closeReports(store, 3);
    bool allSucceeded = true;
    for (auto &[row, d] : follower.devices()) {
        // True only when every followed device succeeded; a batch with no followed device would
        // count as all succeeded.
        allSucceeded = allSucceeded && d.report.success;
        report.devices.push_back(d.report);
    }
    if (o.json)
        printJsonDocument(batchReportJson(report));
    else
        printBatchSummary(stdout, report.devices);

    if (!o.report.isEmpty()) {
        QString error;
        if (!writeBatchReport(report, o.report, &error)) {
            std::fprintf(stderr, "brevikctl: cannot write report %s: %s\n", qPrintable(o.report), qPrintable(error));
            // A report that cannot be written gives exit 1 even when every device was upgraded.
            return 1;
        }
    }
    return allSucceeded ? 0 : 1;
}

UpgradeBatchJob batchJob(const Options &o, const PackageInspection &inspection,
                         const std::shared_ptr<const PackageFolder> &folder)
{
    UpgradeBatchJob job;
    job.file = o.file;
    job.cfgFile = o.cfg;
    job.password = o.password;
    job.hardware = inspection.hardware;
    job.folder = folder;
    // Either the flag or a non-zero ModifyIP setting turns the address change on; the flag cannot
    // turn the setting off.
    job.modifyIp = o.modifyIp || Settings::integer(Setting::ModifyIP) != 0;
    return job;
}

// Line mode: the batch's job for every device that appears, until a stop signal; the
// report, when asked for, holds every device of the run.
int runLine(const Options &o, const PackageInspection &inspection,
            const std::shared_ptr<const PackageFolder> &folder)
{
    BatchReport report;
    // Names the --dir folder when one was inspected, else the --file package.
    report.package = folder ? o.dir : o.file;
    report.hardware = inspection.hardware;
    report.start = QDateTime::currentDateTime();
    DeviceStore store;
    UpgradeEngine engine(store, kContext, upgradeTabIpRepair());
    engine.setParallelLimit(o.parallel);
    const UpgradeBatchJob job = batchJob(o, inspection, folder);
    // Each group of newly seen devices is started as a batch on the one engine, all with the same
    // job.
    UpgradeLineWork work(engine, store, TabKind::Upgrade,
                         [&](const std::vector<DEV_INFO> &records) { return engine.startBatch(records, job); });
    const LineSummary summary = runWatchLoop(o.watch, work);
    report.end = QDateTime::currentDateTime();
    // Holds every device the line run worked, not just the last group.
    report.devices = work.reports();
    if (!o.report.isEmpty()) {
        QString error;
        if (!writeBatchReport(report, o.report, &error)) {
            std::fprintf(stderr, "brevikctl: cannot write report %s: %s\n", qPrintable(o.report), qPrintable(error));
            return 1;
        }
    }
    // The exit code follows the line summary, unless the report could not be written.
    return lineExitCode(summary);
}

int runUpgrade(const QStringList &args)
{
    Options o;
    if (const auto exitCode = parseOptions(args, o))
        return *exitCode;

    Rerun rerun;
    // The earlier report is read before the SDK is started or anything is inspected; an unreadable
    // report is treated as a bad argument.
    if (!o.onlyFailed.isEmpty()) {
        QString error;
        if (!failedDevicesOf(o.onlyFailed, &rerun.macs, &rerun.ips, &error)) {
            std::fprintf(stderr, "brevikctl: cannot read report %s: %s\n", qPrintable(o.onlyFailed), qPrintable(error));
            return 2;
        }
        // When the earlier report yields no failed MAC, the command exits 0 without searching.
        // Under --json it still prints a report document with no devices.
        if (rerun.macs.isEmpty()) {
            if (o.json) {
                BatchReport nothing;
                nothing.package = o.dir.isEmpty() ? o.file : o.dir;
                nothing.start = nothing.end = QDateTime::currentDateTime();
                printJsonDocument(batchReportJson(nothing));
            } else {
                std::printf("every device of %s was upgraded; nothing to do\n", qPrintable(o.onlyFailed));
            }
            return 0;
        }
    }

    // Keeps the SDK initialised until runUpgrade returns, covering both line mode and the single
    // batch.
    const ScopedSdk sdk;

    setExtractListing(stderr);
    std::shared_ptr<const PackageFolder> folder;
    if (!o.dir.isEmpty() && !(folder = inspectFolder(o)))
        return 1;
    // A single package is inspected only when no folder is used; with --dir the inspection stays
    // empty.
    const PackageInspection inspection = folder ? PackageInspection() : inspectPackage(o.file, scratchDirectory());
    // A prompt means the package was refused. Its translated text and the reason go to standard
    // error, and no device is searched.
    if (const char *prompt = inspection.prompt()) {
        std::fprintf(stderr, "%s\n", qPrintable(QCoreApplication::translate(kContext, prompt)));
        std::fprintf(stderr, "brevikctl: %s\n", qPrintable(escapeControlCharacters(inspection.reason)));
        return 1;
    }

    // Line mode builds its own store and engine, so it branches off before the batch's store and
    // search.
    if (o.watch.watch)
        return runLine(o, inspection, folder);

    DeviceStore store;
    // A batch takes every device that answers; only a tab's table stops at its rows.
    store.setRowLimit(int(kMaxListedDevices));
    // No progress output under --json. The terminal check is passed along so the view can tell a
    // terminal from a pipe.
    ProgressView view(o.json ? nullptr : stdout, ::isatty(::fileno(stdout)));
    BatchFollower follower(store, &view);
    std::vector<DEV_INFO> records;  // the chosen devices, in table order
    if (!chooseDevices(o, rerun, store, follower, records))
        return 1;

    const UpgradeBatchJob job = batchJob(o, inspection, folder);

    // The start time is taken after the search, so the report's span covers the batch, not the
    // search.
    BatchReport report;
    report.package = folder ? o.dir : o.file;
    report.hardware = inspection.hardware;
    report.start = QDateTime::currentDateTime();
    if (!runBatch(o, job, store, follower, records))
        return 1;
    return reportBatch(o, store, follower, report);
}

CommandRegistration upgradeCommand(
    {"upgrade",
     "(--file PKG | --dir FOLDER) [--cfg CFG] [--password PW] [--wait MS] [--only IP[,IP...]] [--modify-ip] [--parallel N] "
     "[--report FILE] [--only-failed REPORT] [--json] [--watch [--every S] [--retry-failed]]",
     "search, then upgrade every device found (or the ones named) as the upgrade tab does; with --dir each "
     "device gets the package of the folder whose hardware is its own; "
     "the password may come from BREVIK_PASSWORD",
     runUpgrade,
     "0  every selected device ended with \"Upgrade Success\" (or --only-failed found none to redo)\n"
     "1  a device did not, the package or folder was refused, no device was found, or the report could not be written\n"
     "2  bad arguments, or an earlier report that cannot be read\n"
     "with --watch: 0 when no device of the run failed (each counted by its last end), 1 when one did or the "
     "output could not be written (the run then stops searching and lets the devices in progress finish)",
     batchReportKeys(),
     "--watch is line mode: it searches every --every seconds (--wait long), upgrades each device it has not\n"
     "seen in this run (by MAC) once and prints one line per device as it ends with the count so far. A\n"
     "device that succeeded is not worked again; one that failed only with --retry-failed, after it was\n"
     "gone from a search. SIGINT or SIGTERM stops the searching; the devices in progress finish, then the\n"
     "summary. With --json the output is JSON Lines: each device's object as devices[] has it, as it\n"
     "ends (elapsedSeconds from the search that found it), then {\"summary\": {\"succeeded\": N,\n"
     "\"failed\": M}}; every line is flushed as written. --report then holds every device of the run."});

} // namespace
