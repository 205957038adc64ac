// brevikctl reset-config and reboot: the logo tab's batch operations over the devices
// found, one "IP<TAB>text" line per device with the tab's text.
#include "cli/command.h"

#include "device/cbatchdealthread.h"
#include "device/devicerow.h"
#include "device/searchresults.h"
#include "sdk/sdk.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <map>

namespace {

// Translation context of the logo tab, so batchResultText yields the tab's own texts.
constexpr const char *kContext = "UpgradeLogoWidget";
constexpr int kDefaultSearchWaitMs = 5000;
// Handed to the batch thread through setWaitTime.
constexpr int kBatchWaitMs = 3000;

constexpr const char *kExitCodes = "0  every selected recorder succeeded\n"
                                   "1  one did not, or no recorder was found\n"
                                   "2  bad arguments";
constexpr const char *kJsonKeys = "devices            array, one object per recorder, in the order they answered\n"
                                  "devices[].ip       string, its address\n"
                                  "devices[].text     string, the tab's result text for it\n"
                                  "devices[].success  boolean, true when it succeeded";

// Parses the options, searches, and adds every answering device (or only those named) with the
// --password value to one CBatchDealThread running command. It then runs an event loop until the
// thread finishes, printing each message as a tab-separated line or collecting it for one JSON
// object. Returns 2 on bad arguments, 1 when no device was kept or fewer successes than kept
// devices arrived, and 0 otherwise.
int runBatch(const char *name, int command, const QStringList &args)
{
    CommandParser parser(name);
    parser.addPasswordOption();
    parser.addOption({"only", "only these addresses", "IP[,IP...]"});
    parser.addWaitOption(kDefaultSearchWaitMs);
    parser.addJsonOption();
    // parse returns an exit code when the command has to stop right away; that code is returned
    // unchanged.
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    const std::optional<int> waitMs = parser.waitMs(kDefaultSearchWaitMs);
    const std::optional<QStringList> only = parser.onlyAddresses();
    if (!waitMs || !only)
        return 2;
    const QStringList &onlyIps = *only;
    const std::optional<QString> password = parser.devicePassword();
    if (!password)
        return 2;
    const QByteArray pw = password->toLocal8Bit();
    const bool json = parser.json();

    const ScopedSdk sdk;

    std::vector<SDK_SEARCH_RECORD> found;
    searchDevicesOrdered(*waitMs, found);
    CBatchDealThread thread;
    thread.setWaitTime(kBatchWaitMs);
    thread.setCmd(command);
    std::map<int, QString> ips;  // row -> address
    for (const SDK_SEARCH_RECORD &record : found) {
        // The index given is the number of devices already kept, so kept rows count 0, 1, 2 in
        // answer order. For example, with A, B, C found and --only B,C, B gets 0 and C gets 1;
        // messages map back through ips by this index.
        auto row = deviceRowFromSearch(record, TabKind::Logo, int(ips.size()));
        if (!row)
            continue;
        const QString ip = row->cells[1];
        if (!onlyIps.isEmpty() && !onlyIps.contains(ip))
            continue;
        // Every selected record carries the same password, taken from --password.
        copyField(row->record.password, pw.constData());
        ips[row->record.rowIndex] = ip;
        thread.addDevice(&row->record);
    }
    // Named addresses that never answered are only warned about; they leave the exit code alone
    // unless nothing was kept at all.
    for (const QString &ip : onlyIps) {
        bool seen = false;
        for (const auto &[row, known] : ips)
            seen = seen || known == ip;
        if (!seen)
            std::fprintf(stderr, "brevikctl: %s did not answer the search\n", qPrintable(ip));
    }
    if (ips.empty()) {
        std::fprintf(stderr, "brevikctl: no device found\n");
        return 1;
    }

    int succeeded = 0;
    QJsonArray devices;
    // The thread object lives on this thread, so the queued slot runs inside loop.exec() below,
    // and succeeded and devices are touched only here. Each message adds at most one success.
    QObject::connect(&thread, &CBatchDealThread::message, &thread,
                     [&](int ret, int nError, int nIndex, int nCmd) {
                         bool success = false;
                         const QString text = batchResultText(ret, nError, nCmd, kContext, &success);
                         succeeded += success ? 1 : 0;
                         if (json) {
                             devices.append(QJsonObject{{"ip", ips[nIndex]}, {"text", text}, {"success", success}});
                             return;
                         }
                         std::printf("%s\t%s\n", qPrintable(ips[nIndex]), qPrintable(text));
                         std::fflush(stdout);
                     },
                     Qt::QueuedConnection);
    QEventLoop loop;
    // Queued like the messages, so it is handled after the messages posted before it.
    // sendPostedEvents then delivers any still waiting before the count is read.
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread.start();
    loop.exec();
    QCoreApplication::sendPostedEvents();
    if (json)
        printJsonDocument(QJsonObject{{"devices", devices}});
    // Every kept device needs a successful message; three devices with two successes exit 1.
    return succeeded == int(ips.size()) ? 0 : 1;
}

CommandRegistration resetConfigCommand(
    {"reset-config", "[--password PW] [--only IP[,IP...]] [--wait MS] [--json]",
     "search, then reset the configuration of every recorder found (or the ones named) to defaults",
     [](const QStringList &args) { return runBatch("reset-config", CBatchDealThread::ResetConfig, args); },
     kExitCodes, kJsonKeys});
CommandRegistration rebootCommand(
    {"reboot", "[--password PW] [--only IP[,IP...]] [--wait MS] [--json]",
     "search, then reboot every recorder found (or the ones named); a reboot that times out counts as done",
     [](const QStringList &args) { return runBatch("reboot", CBatchDealThread::Reboot, args); },
     kExitCodes, kJsonKeys});

} // namespace
