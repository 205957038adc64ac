#include "device/searchresults.h"

#include "sdk/sdk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <string>

QString ipText(const uint8_t address[4])
{
    return QStringLiteral("%1.%2.%3.%4").arg(address[0]).arg(address[1]).arg(address[2]).arg(address[3]);
}

std::vector<SDK_SEARCH_RECORD> orderSearchResults(const char *buffer, int byteCount, std::size_t maxRecords)
{
    constexpr int kRecordSize = int(sizeof(SDK_SEARCH_RECORD));
    constexpr size_t kMacTextLength = 17;  // "00:00:00:00:00:00"
    const std::size_t count =
        buffer && byteCount > 0 ? std::min(std::size_t(byteCount / kRecordSize), maxRecords) : 0;

    std::map<std::string, SDK_SEARCH_RECORD> byMac;
    for (std::size_t i = 0; i < count; ++i) {
        SDK_SEARCH_RECORD record;
        std::memcpy(&record, buffer + i * kRecordSize, kRecordSize);
        const size_t macLength = strnlen(record.mac, sizeof record.mac);
        if (macLength != kMacTextLength)
            continue;
        byMac[std::string(record.mac, macLength)] = record;
    }

    // Insertion into an IP-ordered multi-map in MAC order puts the later insert first
    // among equal keys: reversing before a stable sort gives the same order. The IP texts
    // are made once, not per comparison.
    std::vector<std::pair<QString, SDK_SEARCH_RECORD>> keyed;
    keyed.reserve(byMac.size());
    for (auto it = byMac.rbegin(); it != byMac.rend(); ++it)
        keyed.emplace_back(ipText(it->second.hostIp), it->second);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<SDK_SEARCH_RECORD> ordered;
    ordered.reserve(keyed.size());
    for (const auto &k : keyed)
        ordered.push_back(k.second);
    return ordered;
}

bool searchDevicesOrdered(int waitMs, std::vector<SDK_SEARCH_RECORD> &records, std::size_t maxDevices)
{
    records.clear();
    const std::size_t bytes = maxDevices * sizeof(SDK_SEARCH_RECORD);
    if (bytes == 0 || bytes > std::size_t(INT32_MAX))
        return false;
    // Left uninitialised: only the pages the answers fill are ever touched, so memory
    // follows the devices found rather than the limit.
    std::unique_ptr<char[]> buffer(new char[bytes]);
    int32_t byteCount = 0;
    if (!SdkSearchDevices(buffer.get(), int32_t(bytes), &byteCount, waitMs))
        return false;
    if (byteCount > 0)
        records = orderSearchResults(buffer.get(), byteCount, maxDevices);
    return true;
}
