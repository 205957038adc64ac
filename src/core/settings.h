// Every persistent setting of the program, with its file and default. Each access opens
// the file afresh, so an edit of the file takes effect at the next read.
#pragma once

#include <QString>
#include <QVariant>

enum class Setting {
    Solution,          // Config.ini themes/Solution: "SimpChinese" selects Chinese
    CurrentTabIndex,   // Config.ini UpgradeInfo/nCurrentIndex
    ModifyIP,          // Config.ini UpgradeInfo/ModifyIP: non-zero turns on IP conflict repair
    // Config.ini UpgradeInfo/ConcurrentStarts, default 8: how many devices a batch logs in,
    // checks and starts at once (a value below 1 means 1).
    ConcurrentStarts,
    // Config.ini Window/Geometry: the main window's place and size when not maximised
    // (x y width height); none at the first start, which centres the window.
    WindowGeometry,
    WindowMaximized,   // Config.ini Window/Maximized: 1 when the window was left maximised
    AppLinkIos,        // Config.ini AppLink/IOS
    AppLinkAndroid,    // Config.ini AppLink/Android
    LimitVip,          // limit.ini Limit/VIP
    // The day's count of a tab's line mode (Config.ini): the day it is of (yyyy-MM-dd) and
    // its devices that ended well and badly; a count of another day reads as none.
    UpgradeLineDay,        // UpgradeLine/Day, default empty
    UpgradeLineSucceeded,  // UpgradeLine/Succeeded, default 0
    UpgradeLineFailed,     // UpgradeLine/Failed, default 0
    OemLineDay,            // OemLine/Day, default empty
    OemLineSucceeded,      // OemLine/Succeeded, default 0
    OemLineFailed,         // OemLine/Failed, default 0
    // Config.ini AppLink/StorePrefix, default "https://apps.apple.com/app/": the address
    // under which app-store pages live; the iOS link field holds the rest of the link.
    AppStorePrefix,
    // Config.ini ProductDb/Key, default "Brevik7": the key the product database files
    // ("/license.db") are encrypted with; 7 bytes of text.
    ProductDbKey,
    // Config.ini OemCipher/KeyPositions, default "13,2,7,15,5,10": which characters of a
    // device's cloud identifier (0..15, in key order) make the OEM cipher key. Devices
    // derive the same key, so this changes only together with their firmware.
    OemKeyPositions,
    // The folder each kind of file was last chosen from (Config.ini, group Folders); the
    // file dialog opens there, and at "/home" until a file of that kind has been chosen.
    FolderUpgradeFile,   // Folders/UpgradeFile: ".bin" upgrade files
    FolderConfigFile,    // Folders/ConfigFile: ".cfg" configuration files
    FolderJpegLogo,      // Folders/JpegLogo: boot and shutdown logos
    FolderGifLogo,       // Folders/GifLogo: channel background and blind logos
    FolderOnvifFirmware, // Folders/OnvifFirmware: ONVIF cameras' firmware files

    // Factory records (Config.ini, group FactoryRecord). The check code's constants are
    // shared with the record server, which recomputes the code from the uploaded fields:
    //   n = (h*CheckWeightHour + m*CheckWeightMinute + s*CheckWeightSecond) mod CheckModulus
    //   character i = "0-9A-Za-z"[(b[2i]*CheckMapHigh + b[2i+1]*CheckMapLow + CheckMapOffset) mod 62]
    CheckWeightHour,     // FactoryRecord/CheckWeightHour, default 3607
    CheckWeightMinute,   // FactoryRecord/CheckWeightMinute, default 61
    CheckWeightSecond,   // FactoryRecord/CheckWeightSecond, default 7
    CheckModulus,        // FactoryRecord/CheckModulus, default 9973 (a value below 1 means the default)
    CheckMapHigh,        // FactoryRecord/CheckMapHigh, default 256
    CheckMapLow,         // FactoryRecord/CheckMapLow, default 1
    CheckMapOffset,      // FactoryRecord/CheckMapOffset, default 0
    // Factory-record server. No default host: an empty host refuses an upload run.
    RecordServerHost,    // FactoryRecord/ServerHost, default empty
    RecordServerPort,    // FactoryRecord/ServerPort, default 443
    // PEM file of the CA certificates the server's chain must lead to; empty: the system's store.
    RecordServerCaFile,  // FactoryRecord/CaFile, default empty
    RecordConnectTimeoutMs,    // FactoryRecord/ConnectTimeoutMs, default 5000
    RecordHandshakeTimeoutMs,  // FactoryRecord/HandshakeTimeoutMs, default 10000
    RecordResponseTimeoutMs,   // FactoryRecord/ResponseTimeoutMs, default 15000
    // Records on their way at once, each on its own connection: 1 to 16, otherwise the default.
    RecordConnections,   // FactoryRecord/Connections, default 4
};

struct SettingInfo {
    const char *file;  // joined to the application directory, leading slash included
    const char *key;
    QVariant defaultValue;
};

namespace Settings {
SettingInfo info(Setting s);
QString filePath(Setting s);
QVariant value(Setting s);
void setValue(Setting s, const QVariant &v);

inline QString text(Setting s) { return value(s).toString(); }
inline int integer(Setting s) { return value(s).toInt(); }
} // namespace Settings
