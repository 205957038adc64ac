#include "device/searchresults.h"

#include "sdk/sdk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

QString ipText(const uint8_t address[4])
{
    return QStringLiteral("%1.%2.%3.%4").arg(address[0]).arg(address[1]).arg(address[2]).arg(address[3]);
}

std::vector<SDK_SEARCH_RECORD> orderSearchResults(const char *buffer, int byteCount)
{
    constexpr int kRecordSize = int(sizeof(SDK_SEARCH_RECORD));
    constexpr size_t kMacTextLength = 17;  // "00:00:00:00:00:00"
    const int count = buffer && byteCount > 0 ? std::min(byteCount / kRecordSize, 256) : 0;

    std::map<std::string, SDK_SEARCH_RECORD> byMac;
    for (int i = 0; i < count; ++i) {
        SDK_SEARCH_RECORD record;
        std::memcpy(&record, buffer + i * kRecordSize, kRecordSize);
        const size_t macLength = strnlen(record.mac, sizeof record.mac);
        if (macLength != kMacTextLength)
            continue;
        byMac[std::string(record.mac, macLength)] = record;
    }

    // Insertion into an IP-ordered multi-map in MAC order puts the later insert first
    // among equal keys: reversing before a stable sort gives the same order.
    std::vector<SDK_SEARCH_RECORD> ordered;
    ordered.reserve(byMac.size());
    for (auto it = byMac.rbegin(); it != byMac.rend(); ++it)
        ordered.push_back(it->second);
    std::stable_sort(ordered.begin(), ordered.end(), [](const SDK_SEARCH_RECORD &a, const SDK_SEARCH_RECORD &b) {
        return ipText(a.hostIp) < ipText(b.hostIp);
    });
    return ordered;
}

bool searchDevicesOrdered(int waitMs, std::vector<SDK_SEARCH_RECORD> &records)
{
    records.clear();
    std::vector<char> buffer(SDK_SEARCH_BUFFER_SIZE, 0);
    int32_t byteCount = 0;
    if (!SdkSearchDevices(buffer.data(), SDK_SEARCH_BUFFER_SIZE, &byteCount, waitMs))
        return false;
    if (byteCount > 0)
        records = orderSearchResults(buffer.data(), byteCount);
    return true;
}
