// brevikctl reset-config and reboot: the logo tab's batch operations over the devices
// found, one "IP<TAB>text" line per device with the tab's text.
#include "cli/cliargs.h"
#include "cli/command.h"

#include "device/cbatchdealthread.h"
#include "device/devicerow.h"
#include "device/searchresults.h"
#include "sdk/sdk.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <map>

namespace {

constexpr const char *kContext = "UpgradeLogoWidget";
constexpr int kDefaultSearchWaitMs = 5000;
constexpr int kBatchWaitMs = 3000;

int runBatch(const char *name, int command, const QStringList &args)
{
    QCommandLineParser parser;
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("Device password (default: BREVIK_PASSWORD, else empty)."),
                                      QStringLiteral("PW"));
    const QCommandLineOption only(QStringLiteral("only"), QStringLiteral("Only these addresses, comma-separated."),
                                  QStringLiteral("IP[,IP...]"));
    const QCommandLineOption wait(QStringLiteral("wait"), QStringLiteral("Search wait in milliseconds (default 5000)."),
                                  QStringLiteral("MS"));
    parser.addOptions({password, only, wait});
    if (const int code = parseCommandLine(parser, name, args); code >= 0)
        return code;
    bool ok = true;
    const int waitMs = parser.isSet(wait) ? parser.value(wait).toInt(&ok) : kDefaultSearchWaitMs;
    const QStringList onlyIps = parser.value(only).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!parser.positionalArguments().isEmpty() || !ok || waitMs < 0 || (parser.isSet(only) && onlyIps.isEmpty()))
        return cliUsage(name);
    const QByteArray pw = parser.isSet(password) ? parser.value(password).toLocal8Bit() : qgetenv("BREVIK_PASSWORD");

    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);
    struct SdkRelease {
        ~SdkRelease() { SdkCleanup(); }
    } sdkRelease;

    std::vector<SDK_SEARCH_RECORD> found;
    searchDevicesOrdered(waitMs, found);
    CBatchDealThread thread;
    thread.setWaitTime(kBatchWaitMs);
    thread.setCmd(command);
    std::map<int, QString> ips;  // row -> address
    for (const SDK_SEARCH_RECORD &record : found) {
        auto row = deviceRowFromSearch(record, TabKind::Logo, int(ips.size()));
        if (!row)
            continue;
        const QString ip = row->cells[1];
        if (!onlyIps.isEmpty() && !onlyIps.contains(ip))
            continue;
        copyField(row->record.password, pw.constData());
        ips[row->record.rowIndex] = ip;
        thread.addDevice(&row->record);
    }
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
    QObject::connect(&thread, &CBatchDealThread::message, &thread,
                     [&](int ret, int nError, int nIndex, int nCmd) {
                         bool success = false;
                         const QString text = batchResultText(ret, nError, nCmd, kContext, &success);
                         succeeded += success ? 1 : 0;
                         std::printf("%s\t%s\n", qPrintable(ips[nIndex]), qPrintable(text));
                         std::fflush(stdout);
                     },
                     Qt::QueuedConnection);
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread.start();
    loop.exec();
    QCoreApplication::sendPostedEvents();
    return succeeded == int(ips.size()) ? 0 : 1;
}

CommandRegistration resetConfigCommand(
    {"reset-config", "[--password PW] [--only IP[,IP...]] [--wait MS]",
     "search, then reset the configuration of every recorder found (or the ones named) to defaults; "
     "exit 0 when every device succeeded",
     [](const QStringList &args) { return runBatch("reset-config", CBatchDealThread::ResetConfig, args); }});
CommandRegistration rebootCommand(
    {"reboot", "[--password PW] [--only IP[,IP...]] [--wait MS]",
     "search, then reboot every recorder found (or the ones named); a reboot that times out counts as done",
     [](const QStringList &args) { return runBatch("reboot", CBatchDealThread::Reboot, args); }});

} // namespace
