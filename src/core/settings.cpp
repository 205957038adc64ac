/*
 * Maps each Setting to an INI file, a key and a default value, and reads or writes it with a
 * QSettings opened per call on that file inside applicationDirectory(). A path that exists but is
 * not a regular file makes reads return the default and drops writes.
 */
#include "core/settings.h"

#include "core/appdir.h"

#include <QDebug>
#include <QFileInfo>
#include <QRect>
#include <QSettings>

namespace Settings {

// The file name carries its leading slash because filePath appends it directly to the directory;
// the default's type is what a missing key reads as.
SettingInfo info(Setting s)
{
    switch (s) {
    case Setting::Solution: return {"/Config.ini", "themes/Solution", QString()};
    case Setting::CurrentTabIndex: return {"/Config.ini", "UpgradeInfo/nCurrentIndex", 0};
    case Setting::ModifyIP: return {"/Config.ini", "UpgradeInfo/ModifyIP", 0};
    case Setting::ConcurrentStarts: return {"/Config.ini", "UpgradeInfo/ConcurrentStarts", 8};
    case Setting::WindowGeometry: return {"/Config.ini", "Window/Geometry", QRect()};
    case Setting::WindowMaximized: return {"/Config.ini", "Window/Maximized", 0};
    case Setting::AppLinkIos: return {"/Config.ini", "AppLink/IOS", QString()};
    case Setting::AppLinkAndroid: return {"/Config.ini", "AppLink/Android", QString()};
    // Only this setting lives in limit.ini; all the others live in Config.ini.
    case Setting::LimitVip: return {"/limit.ini", "Limit/VIP", 0};
    case Setting::UpgradeLineDay: return {"/Config.ini", "UpgradeLine/Day", QString()};
    case Setting::UpgradeLineSucceeded: return {"/Config.ini", "UpgradeLine/Succeeded", 0};
    case Setting::UpgradeLineFailed: return {"/Config.ini", "UpgradeLine/Failed", 0};
    case Setting::OemLineDay: return {"/Config.ini", "OemLine/Day", QString()};
    case Setting::OemLineSucceeded: return {"/Config.ini", "OemLine/Succeeded", 0};
    case Setting::OemLineFailed: return {"/Config.ini", "OemLine/Failed", 0};
    case Setting::AppStorePrefix:
        return {"/Config.ini", "AppLink/StorePrefix", QStringLiteral("https://apps.apple.com/app/")};
    case Setting::ProductDbKey: return {"/Config.ini", "ProductDb/Key", QStringLiteral("Brevik7")};
    case Setting::OemKeyPositions: return {"/Config.ini", "OemCipher/KeyPositions", QStringLiteral("13,2,7,15,5,10")};
    case Setting::FolderUpgradeFile: return {"/Config.ini", "Folders/UpgradeFile", QStringLiteral("/home")};
    case Setting::FolderConfigFile: return {"/Config.ini", "Folders/ConfigFile", QStringLiteral("/home")};
    case Setting::FolderJpegLogo: return {"/Config.ini", "Folders/JpegLogo", QStringLiteral("/home")};
    case Setting::FolderGifLogo: return {"/Config.ini", "Folders/GifLogo", QStringLiteral("/home")};
    case Setting::FolderOnvifFirmware: return {"/Config.ini", "Folders/OnvifFirmware", QStringLiteral("/home")};
    case Setting::CheckWeightHour: return {"/Config.ini", "FactoryRecord/CheckWeightHour", 3607};
    case Setting::CheckWeightMinute: return {"/Config.ini", "FactoryRecord/CheckWeightMinute", 61};
    case Setting::CheckWeightSecond: return {"/Config.ini", "FactoryRecord/CheckWeightSecond", 7};
    case Setting::CheckModulus: return {"/Config.ini", "FactoryRecord/CheckModulus", 9973};
    case Setting::CheckMapHigh: return {"/Config.ini", "FactoryRecord/CheckMapHigh", 256};
    case Setting::CheckMapLow: return {"/Config.ini", "FactoryRecord/CheckMapLow", 1};
    case Setting::CheckMapOffset: return {"/Config.ini", "FactoryRecord/CheckMapOffset", 0};
    case Setting::RecordServerHost: return {"/Config.ini", "FactoryRecord/ServerHost", QString()};
    case Setting::RecordServerPort: return {"/Config.ini", "FactoryRecord/ServerPort", 443};
    case Setting::RecordServerCaFile: return {"/Config.ini", "FactoryRecord/CaFile", QString()};
    case Setting::RecordConnectTimeoutMs: return {"/Config.ini", "FactoryRecord/ConnectTimeoutMs", 5000};
    case Setting::RecordHandshakeTimeoutMs: return {"/Config.ini", "FactoryRecord/HandshakeTimeoutMs", 10000};
    case Setting::RecordResponseTimeoutMs: return {"/Config.ini", "FactoryRecord/ResponseTimeoutMs", 15000};
    case Setting::RecordConnections: return {"/Config.ini", "FactoryRecord/Connections", 4};
    }
    // Reached only for a value outside the listed cases: an empty key with a null default.
    return {"/Config.ini", "", QVariant()};
}

QString filePath(Setting s)
{
    // For example, a directory of /home/u/app gives /home/u/app/Config.ini.
    return applicationDirectory() + QLatin1String(info(s).file);
}

// A settings path that names a pipe, a device or a folder would block or fail inside the
// INI reader: only a regular file (or none yet) is used.
static bool usableSettingsFile(const QString &path)
{
    const QFileInfo fi(path);
    // A missing file is accepted: reads return the defaults, and a write creates it.
    if (!fi.exists() || fi.isFile())
        return true;
    qWarning() << "settings file is not a regular file, defaults used:" << path;
    return false;
}

QVariant value(Setting s)
{
    const SettingInfo i = info(s);
    const QString path = filePath(s);
    if (!usableSettingsFile(path))
        return i.defaultValue;
    QSettings ini(path, QSettings::IniFormat);
    // A missing key returns the default, so ConcurrentStarts reads 8 until it is set.
    return ini.value(QLatin1String(i.key), i.defaultValue);
}

void setValue(Setting s, const QVariant &v)
{
    const QString path = filePath(s);
    if (!usableSettingsFile(path))
        return;
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(QLatin1String(info(s).key), v);
    // sync() writes the change to the file now; its status is not checked.
    ini.sync();
}

} // namespace Settings
