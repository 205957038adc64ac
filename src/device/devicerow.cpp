/*
 * Builds a table row, meaning its cell texts and the device record behind it, either from a search
 * answer or from a login. The column functions say where each tab kind keeps each field, and -1
 * where it has none.
 */
#include "device/devicerow.h"

#include "device/cloudid.h"
#include "device/searchresults.h"

#include <cstring>

// Onvif, Oem and the other kinds (Upgrade, Logo) each have their own layout. deviceRowFromSearch
// returns before Onvif's -1 columns could be used as an index.
int statusColumn(TabKind kind) { return kind == TabKind::Onvif ? 7 : kind == TabKind::Oem ? 2 : 3; }
int versionColumn(TabKind kind) { return kind == TabKind::Onvif ? 5 : kind == TabKind::Oem ? 5 : 6; }
int addressColumn(TabKind kind) { return kind == TabKind::Onvif ? 2 : 1; }
int buildDateColumn(TabKind kind) { return kind == TabKind::Onvif ? -1 : kind == TabKind::Oem ? 6 : 7; }
int cloudIdColumn(TabKind kind) { return kind == TabKind::Onvif ? -1 : kind == TabKind::Oem ? 7 : 5; }

QString buildDateText(int year, int month, int day)
{
    // Each part is zero-padded: the year to four digits, the month and day to two.
    return QString::asprintf("%04d-%02d-%02d", year, month, day);
}

std::optional<QString> logoTypeName(int deviceType)
{
    static const char *const kNames[] = {"IPC", "DVR", "DVR", "IPC", "NVR", "IPC"};
    // A type outside 0..5 is read as 1, so 9 gives DVR. Types 0, 3 and 5 give no name, and
    // deviceRowFromSearch then makes no Logo row; only 1 and 2 (DVR) and 4 (NVR) pass.
    const int t = (deviceType < 0 || deviceType > 5) ? 1 : deviceType;
    if (t == 0 || t == 3 || t == 5)
        return std::nullopt;
    return QString::fromLatin1(kNames[t]);
}

QString addedLogoTypeName(int deviceType)
{
    static const char *const kNames[] = {"DVR", "NVR", "IPC", "DVR", "DVR", "DVR"};
    // A type outside 0..5 reads as 0; only 1 (NVR) and 2 (IPC) give something other than DVR.
    const int k = (deviceType < 0 || deviceType > 5) ? 0 : deviceType;
    return QString::fromLatin1(kNames[k]);
}

template <size_t N>
static QString fieldText(const char (&field)[N])
{
    // Bounded by the array's size, so a field that fills its array without a terminator is read to
    // its end and no further.
    return QString::fromLocal8Bit(field, int(strnlen(field, N)));
}

std::optional<DeviceRow> deviceRowFromSearch(const SDK_SEARCH_RECORD &r, TabKind kind, int rowIndex)
{
    if (kind == TabKind::Onvif)
        return std::nullopt;
    std::optional<QString> typeName;
    if (kind == TabKind::Logo) {
        typeName = logoTypeName(r.deviceType);
        if (!typeName)
            return std::nullopt;
    }

    DeviceRow row;
    const QString ip = ipText(r.hostIp);
    row.cells[0] = QString::number(rowIndex + 1);
    row.cells[1] = ip;
    switch (kind) {
    case TabKind::Upgrade:
        row.cells[2] = QString::number(r.ports[1]);
        row.cells[4] = fieldText(r.mac);
        break;
    case TabKind::Logo:
        row.cells[2] = *typeName;
        row.cells[4] = ipText(r.gateway);
        break;
    case TabKind::Oem:
    case TabKind::Onvif:
        row.cells[4] = fieldText(r.mac);
        break;
    }
    // Without a version, both the version and the build-date cells stay empty.
    if (r.version[0] != '\0') {
        row.cells[versionColumn(kind)] = fieldText(r.version);
        row.cells[buildDateColumn(kind)] = buildDateText(r.buildYear, r.buildMonth, r.buildDay);
    }
    const QString cloudId = cloudIdOf(r);
    row.cells[cloudIdColumn(kind)] = cloudId;

    DEV_INFO &d = row.record;
    // The record starts empty and takes the search answer's network fields, so it carries the
    // address, mask, gateway, ports and MAC without a login.
    d = makeEmptyDevInfo();
    d.rowIndex = rowIndex;
    d.port = r.ports[1];
    copyField(d.ip, ip.toLatin1().constData());
    copyField(d.userName, "admin");
    copyField(d.cloudId, cloudId.toLocal8Bit().constData());
    std::memcpy(d.netConfig.net.hostName, r.hostName, sizeof r.hostName);
    std::memcpy(d.netConfig.net.hostIp, r.hostIp, 4);
    std::memcpy(d.netConfig.net.subnetMask, r.subnetMask, 4);
    std::memcpy(d.netConfig.net.gateway, r.gateway, 4);
    std::memcpy(d.netConfig.net.ports, r.ports, sizeof r.ports);
    d.netConfig.net.flag = r.flag;
    std::memcpy(d.netConfig.net.mac, r.mac, sizeof r.mac);
    return row;
}

DeviceRow deviceRowFromLogin(const DEV_INFO &loggedIn, TabKind kind, int rowIndex, const QString &statusText)
{
    DeviceRow row;
    row.record = loggedIn;
    row.record.rowIndex = rowIndex;
    std::memcpy(row.record.cloudId, loggedIn.deviceInfo.loginCloudId, sizeof row.record.cloudId);
    // Forced terminator: cloudId stays a C string even when the login's identifier fills the whole
    // array.
    row.record.cloudId[sizeof row.record.cloudId - 1] = '\0';

    // Columns here are fixed, as in the Upgrade layout; only cells 2 and 4 differ for the Logo
    // tab.
    const SDK_DEVICE_INFO &info = loggedIn.deviceInfo;
    row.cells[0] = QString::number(rowIndex + 1);
    row.cells[1] = fieldText(loggedIn.ip);
    if (kind == TabKind::Logo) {
        row.cells[2] = addedLogoTypeName(info.deviceType);
        row.cells[4] = ipText(loggedIn.netConfig.net.gateway);
    } else {
        row.cells[2] = QString::number(loggedIn.port);
        row.cells[4] = fieldText(loggedIn.netConfig.net.mac);
    }
    row.cells[3] = statusText;
    row.cells[5] = fieldText(info.loginCloudId);
    if (info.softwareVersion[0] != '\0') {
        row.cells[6] = fieldText(info.softwareVersion);
        row.cells[7] = buildDateText(info.buildYear, info.buildMonth, info.buildDay);
    }
    return row;
}
