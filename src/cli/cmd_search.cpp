// brevikctl search: one LAN search exactly as a tab runs it.
#include "cli/command.h"

#include "device/cloudid.h"
#include "device/devicerow.h"
#include "device/searchresults.h"
#include "sdk/sdk.h"
#include "upgrade/ziputil.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// How long the search listens when --wait is not given.
constexpr int kDefaultSearchWaitMs = 5000;

int runSearch(const QStringList &args)
{
    CommandParser parser("search");
    parser.addWaitOption(kDefaultSearchWaitMs);
    parser.addJsonOption();
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    // waitMs has already printed the reason when it returns nothing.
    const std::optional<int> waitMs = parser.waitMs(kDefaultSearchWaitMs);
    if (!waitMs)
        return 2;

    // The SDK stays initialised until one of the two SdkCleanup calls below; each return from here
    // on calls it first.
    SdkInit(0, 0);
    std::vector<SDK_SEARCH_RECORD> records;
    // Collects at most kMaxListedDevices answers, in display order. On failure the SDK's last
    // error code is the only detail shown.
    if (!searchDevicesOrdered(*waitMs, records, kMaxListedDevices)) {
        std::fprintf(stderr, "brevikctl: search failed (error %d)\n", SdkGetLastError());
        SdkCleanup();
        return 1;
    }
    QJsonArray devices;
    for (const SDK_SEARCH_RECORD &r : records) {
        // strnlen stops at the array's size, so a version field filled to its last byte with no
        // terminating zero is still read only within the record.
        const QString version = QString::fromLocal8Bit(r.version, int(strnlen(r.version, sizeof r.version)));
        // The build date is left empty when no version was reported, as the JSON key text
        // promises.
        const QString date = version.isEmpty() ? QString() : buildDateText(r.buildYear, r.buildMonth, r.buildDay);
        const QString mac = QString::fromLatin1(r.mac, int(strnlen(r.mac, sizeof r.mac)));
        // Under --json the objects are gathered and printed as one document after the loop, so
        // standard output holds a single JSON value. Text mode prints each device as it is
        // reached.
        if (parser.json()) {
            devices.append(QJsonObject{{"ip", ipText(r.hostIp)},
                                       {"mac", mac},
                                       {"version", version},
                                       {"buildDate", date},
                                       {"cloudId", cloudIdOf(r)}});
            continue;
        }
        QStringList fields{ipText(r.hostIp), mac, version, date, cloudIdOf(r)};
        // Texts from the device: no control character reaches the terminal or splits the line.
        for (QString &field : fields)
            field = escapeControlCharacters(field);
        // Five tab-separated columns in the order of the summary: IP, MAC, version, build date,
        // cloud ID.
        const QString line = fields.join(QLatin1Char('\t'));
        std::printf("%s\n", line.toLocal8Bit().constData());
    }
    if (parser.json())
        printJsonDocument(QJsonObject{{"devices", devices}});
    std::fflush(stdout);
    SdkCleanup();
    // 0 also when no device answered; only a failed search gives 1.
    return 0;
}

CommandRegistration searchCommand({"search", "[--wait MS] [--json]",
                                   "search the LAN once; one line per device: IP, MAC, version, build date, cloud ID",
                                   runSearch,
                                   "0  the search ran (also when no device answered)\n"
                                   "1  the search could not run\n"
                                   "2  bad arguments",
                                   "devices              array, one object per device answering, in display order\n"
                                   "devices[].ip         string, its address\n"
                                   "devices[].mac        string, its MAC address\n"
                                   "devices[].version    string, its firmware version (empty when not reported)\n"
                                   "devices[].buildDate  string, the firmware's build date (empty without a version)\n"
                                   "devices[].cloudId    string, its cloud ID (empty when it has none)"});

} // namespace
