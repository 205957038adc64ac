/*
 * Turns a device's JSON answers into the packed records of sdk_types.h. Each fill function zeroes
 * the whole record first, so absent members and reserved bytes stay 0. Texts go through copyText,
 * which cuts them to leave a terminator, and numbers through protocol.h's fallback readers. A
 * search answer without a valid HostIP or a fitting MAC is rejected.
 */
#include "sdk/records.h"

#include "sdk/netio.h"
#include "sdk/protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace brevik::sdk {

// size must be at least 1; the memset keeps the field terminated, e.g. a 40-character text in a
// 32-byte field keeps 31 characters and a NUL.
void copyText(char *dst, std::size_t size, const std::string &src)
{
    std::memset(dst, 0, size);
    std::memcpy(dst, src.data(), std::min(src.size(), size - 1));
}

bool parseBuildDate(const std::string &text, int &year, int &month, int &day)
{
    // Outputs are cleared first, so a failed parse leaves 0, 0, 0.
    year = month = day = 0;
    int y = 0, m = 0, d = 0;
    // The widths cap digits: "2023-7-4" gives 2023, 7, 4, while "20231-01-01" reads 2023, then
    // meets '1' where '-' must be, matches 1 field and fails.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3)
        return false;
    year = y;
    month = m;
    day = d;
    return true;
}

// The records are packed: their fields may sit at any address, so no reference binds to them.
template <typename Record>
static void putBuildDate(const std::string &text, Record &out)
{
    int year = 0, month = 0, day = 0;
    // The result is ignored: an unparsable date leaves year, month and day 0.
    parseBuildDate(text, year, month, day);
    out.buildYear = year;
    out.buildMonth = month;
    out.buildDay = day;
}

void fillDeviceInfo(const Json::Value &reply, SDK_DEVICE_INFO &out)
{
    std::memset(&out, 0, sizeof out);
    copyText(out.softwareVersion, sizeof out.softwareVersion, jsonString(reply, "SoftWareVersion"));
    putBuildDate(jsonString(reply, "BuildDate"), out);
    copyText(out.loginCloudId, sizeof out.loginCloudId, jsonString(reply, "SerialNo"));
    out.deviceType = jsonInt(reply, "DeviceType");
    copyText(out.hardware, sizeof out.hardware, jsonString(reply, "HardWare"));
}

static bool putAddress(const Json::Value &obj, const char *key, uint8_t *dst, bool required)
{
    uint32_t a = 0;
    std::string text = jsonString(obj, key);
    // A missing or invalid text leaves the zeroed bytes and fails only when the address is
    // required.
    if (!parseIpv4(text.c_str(), a))
        return !required;
    std::memcpy(dst, &a, 4); // network order: first octet first
    return true;
}

bool fillSearchRecord(const Json::Value &answer, SDK_SEARCH_RECORD &out)
{
    std::memset(&out, 0, sizeof out);
    if (!putAddress(answer, "HostIP", out.hostIp, true))
        return false;
    putAddress(answer, "Submask", out.subnetMask, false);
    putAddress(answer, "GateWay", out.gateway, false);
    std::string mac = jsonString(answer, "MAC");
    // A MAC of 32 or more characters would be cut by copyText, so such an answer, like one with no
    // MAC, is rejected instead.
    if (mac.empty() || mac.size() >= sizeof out.mac)
        return false;
    copyText(out.hostName, sizeof out.hostName, jsonString(answer, "HostName"));
    out.ports[0] = jsonInt(answer, "HttpPort");
    // A missing TCPPort gives the default command port, 34567.
    out.ports[1] = jsonInt(answer, "TCPPort", kDefaultCommandPort);
    copyText(out.mac, sizeof out.mac, mac);
    copyText(out.cloudSerial, sizeof out.cloudSerial, jsonString(answer, "SN"));
    out.deviceType = jsonInt(answer, "DeviceType");
    copyText(out.version, sizeof out.version, jsonString(answer, "SoftWareVersion"));
    putBuildDate(jsonString(answer, "BuildDate"), out);
    return true;
}

} // namespace brevik::sdk
