// How a device becomes a table row in each tab: the cell texts and the row's record.
#pragma once

#include "device/devinfo.h"

#include <QString>

#include <array>
#include <optional>

// Onvif: the ONVIF tab's cameras, listed by that tab itself (no search record makes one).
enum class TabKind { Upgrade, Logo, Oem, Onvif };

constexpr int kColumnCount = 8;
using RowTexts = std::array<QString, kColumnCount>;

struct DeviceRow {
    RowTexts cells;
    DEV_INFO record;
};

// Column of the row's status text: 3 in the upgrade and logo tabs, 2 in the OEM ID tab,
// 7 in the ONVIF tab.
int statusColumn(TabKind kind);
int versionColumn(TabKind kind);
int addressColumn(TabKind kind);
// -1 in the ONVIF tab, which shows neither.
int buildDateColumn(TabKind kind);
int cloudIdColumn(TabKind kind);

QString buildDateText(int year, int month, int day);

// Logo tab type names; none for the types the logo tab does not list (0, 3, 5).
std::optional<QString> logoTypeName(int deviceType);
// Type name of a row added by address in the logo tab (from the login's device type).
QString addedLogoTypeName(int deviceType);

// The row a search record becomes at `rowIndex`; none when the tab does not list it.
std::optional<DeviceRow> deviceRowFromSearch(const SDK_SEARCH_RECORD &record, TabKind kind, int rowIndex);

// The row a device added by address (logged in through the login dialog) becomes.
DeviceRow deviceRowFromLogin(const DEV_INFO &loggedIn, TabKind kind, int rowIndex, const QString &statusText);
