#include "core/settings.h"

#include "core/appdir.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

namespace Settings {

SettingInfo info(Setting s)
{
    switch (s) {
    case Setting::Solution: return {"/Config.ini", "themes/Solution", QString()};
    case Setting::CurrentTabIndex: return {"/Config.ini", "UpgradeInfo/nCurrentIndex", 0};
    case Setting::ModifyIP: return {"/Config.ini", "UpgradeInfo/ModifyIP", 0};
    case Setting::AppLinkIos: return {"/Config.ini", "AppLink/IOS", QString()};
    case Setting::AppLinkAndroid: return {"/Config.ini", "AppLink/Android", QString()};
    case Setting::LimitVip: return {"/limit.ini", "Limit/VIP", 0};
    case Setting::AppStorePrefix:
        return {"/Config.ini", "AppLink/StorePrefix", QStringLiteral("https://apps.apple.com/app/")};
    case Setting::ProductDbKey: return {"/Config.ini", "ProductDb/Key", QStringLiteral("Brevik7")};
    case Setting::OemKeyPositions: return {"/Config.ini", "OemCipher/KeyPositions", QStringLiteral("13,2,7,15,5,10")};
    }
    return {"/Config.ini", "", QVariant()};
}

QString filePath(Setting s)
{
    return applicationDirectory() + QLatin1String(info(s).file);
}

// A settings path that names a pipe, a device or a folder would block or fail inside the
// INI reader: only a regular file (or none yet) is used.
static bool usableSettingsFile(const QString &path)
{
    const QFileInfo fi(path);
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
    return ini.value(QLatin1String(i.key), i.defaultValue);
}

void setValue(Setting s, const QVariant &v)
{
    const QString path = filePath(s);
    if (!usableSettingsFile(path))
        return;
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(QLatin1String(info(s).key), v);
    ini.sync();
}

} // namespace Settings
