// brevikctl search: one LAN search exactly as a tab runs it.
#include "cli/command.h"

#include "device/cloudid.h"
#include "device/devicerow.h"
#include "device/searchresults.h"
#include "sdk/sdk.h"
#include "upgrade/ziputil.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kDefaultSearchWaitMs = 5000;

int runSearch(const QStringList &args)
{
    CommandParser parser("search");
    parser.addOption({"wait", QStringLiteral("how long the search listens for answers (default %1)").arg(kDefaultSearchWaitMs), "MS"});
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    int waitMs = kDefaultSearchWaitMs;
    if (parser.isSet("wait")) {
        bool ok = false;
        waitMs = parser.value("wait").toInt(&ok);
        if (!ok || waitMs < 0)
            return parser.fail(QStringLiteral("--wait takes milliseconds, 0 or more"));
    }

    SdkInit(0, 0);
    std::vector<SDK_SEARCH_RECORD> records;
    if (!searchDevicesOrdered(waitMs, records, kMaxListedDevices)) {
        std::fprintf(stderr, "brevikctl: search failed (error %d)\n", SdkGetLastError());
        SdkCleanup();
        return 1;
    }
    for (const SDK_SEARCH_RECORD &r : records) {
        const QString version = QString::fromLocal8Bit(r.version, int(strnlen(r.version, sizeof r.version)));
        const QString date = version.isEmpty() ? QString() : buildDateText(r.buildYear, r.buildMonth, r.buildDay);
        QStringList fields{ipText(r.hostIp), QString::fromLatin1(r.mac, int(strnlen(r.mac, sizeof r.mac))), version,
                           date, cloudIdOf(r)};
        // Texts from the device: no control character reaches the terminal or splits the line.
        for (QString &field : fields)
            field = escapeControlCharacters(field);
        const QString line = fields.join(QLatin1Char('\t'));
        std::printf("%s\n", line.toLocal8Bit().constData());
    }
    std::fflush(stdout);
    SdkCleanup();
    return 0;
}

CommandRegistration searchCommand({"search", "[--wait MS]",
                                   "search the LAN once; one line per device: IP, MAC, version, build date, cloud ID",
                                   runSearch});

} // namespace
