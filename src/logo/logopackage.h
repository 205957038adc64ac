// The logo package builder: the staging tree under the application directory, the
// install description, the app-link file, the cramfs or squashfs image with its image
// header, the fit check against the device's logo area and the zip around it all.
//
// Thread contract: the setters and dealWithLogo() run before a batch's worker starts (GUI
// thread); applyAppLinks() and makeUpgradeBin() run on that one worker, one device after
// the other, because every build shares the staging tree.
#pragma once

#include "device/devinfo.h"
#include "logo/logocheck.h"
#include "sdk/sdk_types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Names inside the staging tree and the package.
inline constexpr const char *kLogoImageName = "logo-x.cramfs.img";
inline constexpr const char *kLogoBareImageName = "logo-x.cramfs";
inline constexpr const char *kAppLinkFileName = "AppDowloadLink.custom";

// What the link fields of the tab hold for one build.
struct LogoLinks {
    QString android;        // the Android field
    QString ios;            // the iOS field, the part after the store prefix
    bool iosShown = false;  // the iOS field is shown: the device offers an iOS link
    QString storePrefix;    // web address in front of the iOS field
};

struct LogoArea {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // Bytes the wrapped image must stay below; negative for a reversed area.
    std::int64_t room() const { return std::int64_t(end) - std::int64_t(start); }
};

// A NUL-terminated field of a device record, however the device filled it.
template <std::size_t N>
QByteArray deviceText(const char (&field)[N])
{
    return QByteArray(field, int(qstrnlen(field, N)));
}

// True when a name can stand in the install description: it holds no control character.
bool fitsInstallDesc(const QByteArray &name);
// The install description for the given hardware and vendor names, byte for byte, the names
// escaped as JSON strings; empty when a name does not fit (fitsInstallDesc).
QByteArray installDescText(const QByteArray &hardware, const QByteArray &vendor);
// The app-link file for the link fields (the styled JSON writer's text).
QByteArray appLinkFileText(const LogoLinks &links);
// True when there is a link to write: an Android link, or an iOS link while it is offered.
bool hasAppLink(const LogoLinks &links);
// Only the exact text "squashfs" selects squashfs.
bool selectsSquashfs(const LogoUpgradeInfo &info);
// The device's own area when both ends are set, else the table by hardware name.
LogoArea chooseLogoArea(const LogoUpgradeInfo &info);
// The wrapped image at path exists and is smaller than the area.
bool logoImageFits(const QString &imagePath, const LogoArea &area);
// The squashfs tool: the one in appDir (when given) wins over the system's; empty when there is none.
QString squashfsToolPath(const QString &appDir);
inline constexpr const char *kSquashfsToolMissing = "mksquashfs is not installed (Debian package squashfs-tools)";
// "20200113"-style build date of a logged-in device.
QString buildDateText(const SDK_DEVICE_INFO &info);
// The first build date whose devices take app links.
inline constexpr const char *kFirstAppLinkBuildDate = "20200113";

class LogoPackageBuilder
{
public:
    explicit LogoPackageBuilder(const QString &appDir);

    QString appDir() const { return m_strAppDir; }
    void setPictures(const LogoPaths &pictures);
    void setLinks(const LogoLinks &links);
    // m_bHasAppLink and m_bAppLinkSupported: together they decide whether the image gets
    // the app-link file.
    void setAppLinkFlags(bool hasAppLink, bool appLinkSupported);
    void setBurnMode(bool burn) { m_bBurnMode = burn; }
    bool burnMode() const { return m_bBurnMode; }
    void setUpgradeInfo(const LogoUpgradeInfo &info) { m_upgradeInfo = info; }
    const LogoUpgradeInfo &upgradeInfo() const { return m_upgradeInfo; }
    // Where builds for the operator go; <app>/LogoBin unless set.
    void setProgramsDir(const QString &dir) { m_programsDir = dir; }
    QString programsDir() const;
    // Longest the squashfs tool may run.
    void setSquashfsTimeoutMs(int ms) { m_squashfsTimeoutMs = ms; }

    // Prepares the staging tree for a batch: directories, emptied build folders, the
    // chosen pictures and the app-link file. When a step fails (a staging folder is a
    // symbolic link, a picture cannot be placed) every build of the batch fails.
    void dealWithLogo();
    // Writes or removes the app-link file of the source tree as the flags say.
    void applyAppLinks();
    // False from a failed step of the staging until the next dealWithLogo(): no build then.
    bool stagingOk() const { return !m_bStagingFailed; }
    // Writes the app-link file; returns 1.
    int makeAppLinkFile(const QString &path);
    // Writes the install description; returns 0, or -1 when the file cannot be written.
    int MakeInstallFile(QString &path, int nType);
    // 0: the upgrade file's path is in outPath. -1: the staging tree or the image could not be built.
    // -2: the wrapped image is missing or does not fit the logo area. -3: the upgrade
    // file could not be written. The first string is not read, nType is always -1 and
    // bKeepAppLink always true (the source tree is not touched here).
    int makeUpgradeBin(QString &strUnused, int nType, QString &outPath, bool bKeepAppLink, const DEV_INFO *dev);
    // Runs the squashfs tool on sourceDir; true when it exited 0 within the time allowed
    // and the image starts with "hsqs".
    bool makeSquashfsImage(const QString &sourceDir, const QString &imagePath);

    // The name the upgrade file gets in the current mode.
    QString upgradeFileName(const DEV_INFO *dev) const;

private:
    QString path(const char *relative) const { return m_strAppDir + QLatin1String(relative); }
    bool placePicture(const QString &picture, const char *dir, const char *file, bool emptyDirFirst);
    bool stagingFailed(const QString &why, const QString &what);

    QString m_strAppDir;
    QString m_strBootLogo, m_strCloseLogo, m_strLossLogo, m_strBlindLogo;
    LogoLinks m_links;
    bool m_bHasAppLink = false;
    bool m_bAppLinkSupported = false;
    bool m_bBurnMode = true;
    LogoUpgradeInfo m_upgradeInfo{};
    QString m_programsDir;
    int m_squashfsTimeoutMs = 60000;
    bool m_bStagingFailed = false;
};
