// brevikctl onvif-*: any maker's ONVIF cameras, found by WS-Discovery and driven through
// their device service, side by side.
#include "cli/command.h"

#include "onvif/onvifdevice.h"
#include "onvif/onvifupgrade.h"
#include "onvif/wsdsearch.h"
#include "upgrade/ziputil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace brevik::onvif;

namespace {

constexpr int kDefaultSearchWaitMs = 5000;
constexpr int kDefaultParallel = 4;
constexpr int kDefaultRebootWaitSecs = 120;

// The action decides which extra options are offered, which checks readOptions makes and which
// worker runCameras calls for each camera.
enum class Action { Info, Upgrade, Reboot, Reset };

// The defaults here are what runCameras uses when an option is absent. runSearch fills only
// waitMs, report and json.
struct Options {
    int waitMs = kDefaultSearchWaitMs;
    QStringList only;
    OnvifLogin login;
    int parallel = kDefaultParallel;
    int rebootWaitSecs = kDefaultRebootWaitSecs;
    QString report;
    QString file;
    bool hard = false;
    bool json = false;
};

// Only onvif-upgrade offers --file and --reboot-wait, and only onvif-reset offers --hard and
// --yes. Every other option is shared by the four camera commands.
void addCameraOptions(CommandParser &parser, Action action)
{
    parser.addWaitOption(kDefaultSearchWaitMs);
    parser.addOption({"only", "only the cameras at these addresses", "IP[,IP...]"});
    parser.addOption({"user", "the cameras' user name (default admin)", "U"});
    parser.addPasswordOption();
    parser.addOption({"parallel", QStringLiteral("at most N cameras at once (default %1)").arg(kDefaultParallel), "N"});
    if (action == Action::Upgrade) {
        parser.addOption({"file", "firmware file sent to every camera (required)", "FILE"});
        parser.addOption({"reboot-wait", QStringLiteral("seconds to wait for a camera beyond the down time it "
                                                        "announces (default %1)").arg(kDefaultRebootWaitSecs), "S"});
    }
    if (action == Action::Reset) {
        parser.addOption({"hard", "hard factory default (network settings too) instead of soft"});
        parser.addOption({"yes", "confirm the factory default; without it nothing is touched"});
    }
    parser.addOption({"report", "write the JSON document to FILE as well", "FILE"});
    parser.addJsonOption();
}

std::optional<int> readOptions(const CommandParser &parser, Action action, Options &o)
{
    // Repeated options are refused before any value is read. The parser's code is passed back
    // unchanged.
    if (const auto repeated = parser.failOnRepeats())
        return repeated;
    const auto wait = parser.waitMs(kDefaultSearchWaitMs);
    const auto only = parser.onlyAddresses();
    // Either nullopt means the parser has already reported the bad value, so the code for bad
    // arguments is returned.
    if (!wait || !only)
        return 2;
    o.waitMs = *wait;
    o.only = *only;
    o.login.user = parser.isSet("user") ? parser.value("user") : QStringLiteral("admin");
    // Passwords are not cut: a camera's may be longer than a recorder's record holds.
    o.login.password = parser.password().toUtf8();
    bool ok = true;
    if (parser.isSet("parallel")) {
        // toInt clears ok for text such as "4x", and 0 or a negative count is refused as well.
        o.parallel = parser.value("parallel").toInt(&ok);
        if (!ok || o.parallel < 1)
            return parser.fail(QStringLiteral("--parallel takes a number, 1 or more"));
    }
    if (action == Action::Upgrade) {
        o.file = parser.value("file");
        // The file is required and must exist before the search runs, so a wrong path fails at
        // once instead of after the wait.
        if (o.file.isEmpty())
            return parser.fail(QStringLiteral("--file is required"));
        if (!QFile::exists(o.file))
            return parser.fail(QStringLiteral("--file %1 does not exist").arg(o.file));
        if (parser.isSet("reboot-wait")) {
            o.rebootWaitSecs = parser.value("reboot-wait").toInt(&ok);
            // Zero is allowed: a camera is then given only the down time it announces itself.
            if (!ok || o.rebootWaitSecs < 0)
                return parser.fail(QStringLiteral("--reboot-wait takes seconds, 0 or more"));
        }
    }
    if (action == Action::Reset) {
        o.hard = parser.isSet("hard");
        // Without --yes the command fails as bad arguments before any search, so no camera is
        // touched. --hard alone does not confirm.
        if (!parser.isSet("yes"))
            return parser.fail(QStringLiteral("a factory default erases the cameras' settings: confirm with --yes"));
    }
    // An empty value means no report file is written.
    o.report = parser.value("report");
    o.json = parser.json();
    // A nullopt tells runCameras to go on. Any number is the exit code to return at once.
    return std::nullopt;
}

// The search, or nullopt after printing why it could not run.
std::optional<std::vector<ProbeMatch>> search(int waitMs)
{
    OnvifSearchResult r = searchOnvif(waitMs);
    // Only a non-empty error text means the search could not run. An empty camera list with no
    // error is a search that found nothing.
    if (!r.error.isEmpty()) {
        std::fprintf(stderr, "brevikctl: %s\n", qPrintable(r.error));
        return std::nullopt;
    }
    return std::move(r.cameras);
}

bool writeDocument(const Options &o, const QJsonObject &doc)
{
    // Printing JSON and writing the report are independent, so both can happen in one run.
    if (o.json)
        printJsonDocument(doc);
    if (o.report.isEmpty())
        return true;
    QFile f(o.report);
    // Truncate replaces an older report, and the flush is checked so that a failed buffered write
    // is also reported. The file closes when f goes out of scope.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(QJsonDocument(doc).toJson(QJsonDocument::Indented)) < 0 || !f.flush()) {
        std::fprintf(stderr, "brevikctl: cannot write the report %s: %s\n", qPrintable(o.report),
                     qPrintable(f.errorString()));
        return false;
    }
    return true;
}

int runSearch(const QStringList &args)
{
    CommandParser parser("onvif-search");
    parser.addWaitOption(kDefaultSearchWaitMs);
    parser.addOption({"report", "write the JSON document to FILE as well", "FILE"});
    parser.addJsonOption();
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    // runSearch takes no login and no --only, so it does not go through readOptions and does not
    // refuse repeated options the way the camera commands do.
    Options o;
    const auto wait = parser.waitMs(kDefaultSearchWaitMs);
    if (!wait)
        return 2;
    o.report = parser.value("report");
    o.json = parser.json();
    const auto cameras = search(*wait);
    if (!cameras)
        return 1;
    QJsonArray devices;
    // The JSON array is built for every camera even without --json, because the report file may
    // still need it.
    for (const ProbeMatch &m : *cameras) {
        devices.append(QJsonObject{{"ip", m.ip},
                                   {"endpoint", m.endpoint},
                                   {"xaddr", m.xaddr},
                                   {"name", m.name},
                                   {"hardware", m.hardware},
                                   {"scopes", QJsonArray::fromStringList(m.scopes)},
                                   {"types", QJsonArray::fromStringList(m.types)}});
        if (!o.json)
        {
            // Texts from a camera: no control character reaches the terminal or splits the line.
            const QString line = QStringList{m.ip, escapeControlCharacters(m.name),
                                             escapeControlCharacters(m.hardware),
                                             escapeControlCharacters(m.xaddr),
                                             escapeControlCharacters(m.endpoint)}
                                     .join(QLatin1Char('\t'));
            std::printf("%s\n", qPrintable(line));
        }
    }
    std::fflush(stdout);
    // Finding no camera still gives 0. Only a search that could not run, or a report that could
    // not be written, gives 1.
    return writeDocument(o, QJsonObject{{"devices", devices}}) ? 0 : 1;
}

// One camera's outcome for the document and the line.
struct CameraRun {
    ProbeMatch camera;
    OnvifError error;
    QJsonObject fields; // the action's own keys
    // The line is printed only when the camera succeeded; otherwise the error's text is printed
    // instead.
    QString line;       // what the line says after the address when it succeeded
};

QJsonObject documentEntry(const CameraRun &r)
{
    // The common keys go in first and the action's fields are inserted after them. For example, an
    // upgrade entry holds ip, endpoint, ok and error, then firmwareBefore, firmwareAfter and
    // seconds.
    QJsonObject o{{"ip", r.camera.ip},
                  {"endpoint", r.camera.endpoint},
                  {"ok", !r.error},
                  {"error", onvifErrorText(r.error)}};
    for (auto it = r.fields.begin(); it != r.fields.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

void runInfo(CameraRun &r, const Options &o)
{
    const OnvifCameraDetails d = readCameraDetails(r.camera.xaddr, o.login);
    const DeviceInformation &info = d.info;
    r.error = d.error;
    // The fields are filled even when reading failed, so the document always carries the same keys
    // for each camera.
    r.fields = QJsonObject{{"manufacturer", info.manufacturer}, {"model", info.model},
                           {"firmware", info.firmware},         {"serial", info.serial},
                           {"hardwareId", info.hardwareId},     {"mac", d.mac}};
    r.line = QStringList{escapeControlCharacters(info.manufacturer), escapeControlCharacters(info.model),
                         escapeControlCharacters(info.firmware),     escapeControlCharacters(info.serial),
                         escapeControlCharacters(info.hardwareId),   escapeControlCharacters(d.mac)}
                 .join(QLatin1Char('\t'));
}

void runUpgrade(CameraRun &r, const Options &o, std::mutex &printMutex)
{
    OnvifUpgradeOptions uo;
    uo.file = o.file;
    uo.rebootWaitSecs = o.rebootWaitSecs;
    // The flag is never set, so nothing in this command asks an upgrade to stop once it has begun.
    static const std::atomic<bool> never{false};
    // Upload progress is printed once per step of ten percent. For example, 0, 3 and 9 percent
    // give one line, at 0; then 10 gives the next line, and 100 gives the last.
    int lastTenth = -1;
    const OnvifUpgradeResult res = upgradeCamera(r.camera.xaddr, o.login, uo, [&](const OnvifUpgradeEvent &e) {
        // With --json, progress is not printed at all, so a caller gets no progress lines on
        // standard error.
        if (o.json)
            return;
        QString phase;
        if (e.kind == OnvifUpgradeEvent::Kind::Uploading) {
            if (e.percent / 10 == lastTenth)
                return;
            lastTenth = e.percent / 10;
            phase = QStringLiteral("uploading %1%").arg(e.percent);
        } else if (e.kind == OnvifUpgradeEvent::Kind::Waiting) {
            phase = QStringLiteral("waiting for the camera");
        } else {
            return;
        }
        // Cameras run in parallel, so the shared mutex keeps their progress and result lines
        // whole. Progress goes to standard error and results to standard output.
        std::lock_guard g(printMutex);
        std::fprintf(stderr, "%s\t%s\n", qPrintable(r.camera.ip), qPrintable(phase));
    }, never);
    r.error = res.error;
    r.fields = QJsonObject{{"firmwareBefore", res.firmwareBefore}, {"firmwareAfter", res.firmwareAfter},
                           {"seconds", res.seconds}};
    r.line = QStringLiteral("upgraded %1 \u2192 %2")
                 .arg(escapeControlCharacters(res.firmwareBefore), escapeControlCharacters(res.firmwareAfter));
}

void runRebootOrReset(CameraRun &r, const Options &o, Action action)
{
    OnvifDevice device(r.camera.xaddr, o.login);
    // The clock is synchronised first. The reboot or reset is sent only when that succeeded, and a
    // failed sync becomes the camera's error.
    if (!(r.error = device.syncClock()))
        r.error = action == Action::Reboot ? device.reboot() : device.factoryDefault(o.hard);
    // The line is set even after a failure, but runCameras prints the error instead in that case.
    r.line = action == Action::Reboot ? QStringLiteral("rebooting")
                                      : o.hard ? QStringLiteral("hard factory default")
                                               : QStringLiteral("soft factory default");
}

int runCameras(const char *name, Action action, const QStringList &args)
{
    CommandParser parser(name);
    addCameraOptions(parser, action);
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    Options o;
    if (const auto exitCode = readOptions(parser, action, o))
        return *exitCode;
    const auto found = search(o.waitMs);
    if (!found)
        return 1;
    std::vector<CameraRun> runs;
    // An empty --only list selects every camera that answered.
    for (const ProbeMatch &m : *found)
        if (o.only.isEmpty() || o.only.contains(m.ip))
            runs.push_back({m, OnvifError(), {}, {}});
    // Only the first reachable entries are worked on. The entries appended below for addresses
    // that did not answer already carry their error.
    const std::size_t reachable = runs.size();
    // An address asked for that no camera answered from ends failed.
    for (const QString &ip : o.only) {
        // The check also looks at entries added by earlier rounds of this loop, so an address
        // given twice in --only is added once.
        bool listed = false;
        for (const CameraRun &r : runs)
            listed = listed || r.camera.ip == ip;
        if (!listed) {
            ProbeMatch missing;
            missing.ip = ip;
            runs.push_back({missing, OnvifError::of(OnvifError::Kind::Unreachable,
                                                    QStringLiteral("no ONVIF camera answered the search")), {}, {}});
        }
    }
    std::mutex printMutex;
    // The vector is not resized while the workers run, so each worker's reference into runs stays
    // valid. Each worker writes only its own entry.
    runSideBySide(int(reachable), o.parallel, [&](int i) {
        CameraRun &r = runs[std::size_t(i)];
        switch (action) {
        case Action::Info: runInfo(r, o); break;
        case Action::Upgrade: runUpgrade(r, o, printMutex); break;
        case Action::Reboot:
        case Action::Reset: runRebootOrReset(r, o, action); break;
        }
        if (o.json)
            return;
        std::lock_guard g(printMutex);
        // Lines are printed as each camera ends, so their order follows completion, not the
        // search.
        std::printf("%s\t%s\n", qPrintable(r.camera.ip),
                    qPrintable(r.error ? QStringLiteral("failed: ") + escapeControlCharacters(onvifErrorText(r.error))
                                       : r.line));
        std::fflush(stdout);
    });
    QJsonArray devices;
    // Starting from false when nothing was selected makes an empty run exit 1, alongside the "no
    // ONVIF camera found" message.
    bool allOk = !runs.empty();
    for (const CameraRun &r : runs) {
        devices.append(documentEntry(r));
        allOk = allOk && !r.error;
        // The entry's index comes from its address in the vector. Only the entries past the
        // reachable ones, which no worker printed, are printed here, after all the others.
        if (!o.json && r.error && std::size_t(&r - runs.data()) >= reachable)
            std::printf("%s\tfailed: %s\n", qPrintable(r.camera.ip), qPrintable(onvifErrorText(r.error)));
    }
    if (runs.empty())
        std::fprintf(stderr, "brevikctl: no ONVIF camera found\n");
    std::fflush(stdout);
    // The document is written even when cameras failed. Either a failure or an unwritten report
    // gives exit 1.
    const bool written = writeDocument(o, QJsonObject{{"devices", devices}});
    return allOk && written ? 0 : 1;
}

const char kExitCodes[] = "0  every selected camera succeeded\n"
                          "1  a camera failed, or none was found\n"
                          "2  bad arguments (the reason and the usage line go to standard error)";
const char kCommonKeys[] = "devices               array, one object per selected camera\n"
                           "devices[].ip          string, its address\n"
                           "devices[].endpoint    string, its WS-Discovery endpoint address\n"
                           "devices[].ok          bool, whether it succeeded\n"
                           "devices[].error       string, why it failed (empty when ok)\n";

CommandRegistration onvifSearchCommand(
    {"onvif-search", "[--wait MS] [--json] [--report FILE]",
     "search the LAN for ONVIF cameras; one line each: IP, name, hardware, device service, endpoint",
     runSearch,
     "0  the search ran (also when no camera answered)\n"
     "1  the search could not run\n"
     "2  bad arguments",
     "devices              array, one object per camera answering\n"
     "devices[].ip         string, the address of its device service\n"
     "devices[].endpoint   string, its WS-Discovery endpoint address\n"
     "devices[].xaddr      string, its device service URL\n"
     "devices[].name       string, its name scope (empty when it has none)\n"
     "devices[].hardware   string, its hardware scope (empty when it has none)\n"
     "devices[].scopes     array of strings, every scope it announced\n"
     "devices[].types      array of strings, its types as it wrote them"});

// These strings are defined before the registrations below that take their c_str(), so within this
// file they are built before those registrations run.
const std::string kInfoKeys = std::string(kCommonKeys)
    + "devices[].manufacturer  string, its manufacturer (empty unless ok)\n"
      "devices[].model         string, its model\n"
      "devices[].firmware      string, its firmware version\n"
      "devices[].serial        string, its serial number\n"
      "devices[].hardwareId    string, its hardware ID\n"
      "devices[].mac           string, its first network interface's MAC address";
const std::string kUpgradeKeys = std::string(kCommonKeys)
    + "devices[].firmwareBefore  string, the version before the upgrade (empty when not read)\n"
      "devices[].firmwareAfter   string, the version it came back with (empty unless ok)\n"
      "devices[].seconds         number, how long its upgrade took";

// Each lambda fixes the command's name and action, so the four commands share runCameras.
CommandRegistration onvifInfoCommand(
    {"onvif-info", "[--only IP[,IP...]] [--user U] [--password PW] [--wait MS] [--parallel N] [--json] [--report FILE]",
     "read each ONVIF camera's manufacturer, model, firmware, serial, hardware ID and MAC",
     [](const QStringList &a) { return runCameras("onvif-info", Action::Info, a); }, kExitCodes,
     kInfoKeys.c_str()});
CommandRegistration onvifUpgradeCommand(
    {"onvif-upgrade",
     "--file FILE [--only IP[,IP...]] [--user U] [--password PW] [--wait MS] [--parallel N] [--reboot-wait S] "
     "[--json] [--report FILE]",
     "upgrade the firmware of ONVIF cameras over HTTP and wait for each to come back",
     [](const QStringList &a) { return runCameras("onvif-upgrade", Action::Upgrade, a); }, kExitCodes,
     kUpgradeKeys.c_str()});
CommandRegistration onvifRebootCommand(
    {"onvif-reboot", "[--only IP[,IP...]] [--user U] [--password PW] [--wait MS] [--parallel N] [--json] [--report FILE]",
     "reboot ONVIF cameras",
     [](const QStringList &a) { return runCameras("onvif-reboot", Action::Reboot, a); }, kExitCodes, kCommonKeys});
CommandRegistration onvifResetCommand(
    {"onvif-reset",
     "--yes [--hard] [--only IP[,IP...]] [--user U] [--password PW] [--wait MS] [--parallel N] [--json] [--report FILE]",
     "restore ONVIF cameras' factory default, soft or --hard; refuses without --yes",
     [](const QStringList &a) { return runCameras("onvif-reset", Action::Reset, a); }, kExitCodes, kCommonKeys});

} // namespace
