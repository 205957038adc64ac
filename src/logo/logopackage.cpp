#include "logo/logopackage.h"

#include "core/toolrun.h"
#include "logo/cramfs.h"
#include "logo/uimage.h"
#include "upgrade/ziputil.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <json/json.h>

#include <cstdio>

namespace {

// Flash chips the logo package declares, in the order the devices expect them; the list
// ends with the entry that tells a device to skip the check.
const char *const kFlashIds[] = {"0x00EF4017", "0x00EF4018", "0x00C22017", "0x00C22018",
                                 "0x00C22019", "0x00C84017", "0x00C84018", "0x001C7017",
                                 "0x001C7018", "0x00207017", "0x00207018"};

// Hardware whose logo area the older firmware does not report.
const char *const kSmallAreaHardware[] = {"HI3511-BB1.0", "HI3511-AB1.0", "HI3511-IPC"};
constexpr LogoArea kSmallArea{0x34770000u, 0x34780000u};
constexpr LogoArea kDefaultArea{0x349E0000u, 0x34A00000u};

QByteArray flashListPiece()
{
    QByteArray s = ",\n\t\"SupportFlashType\": [";
    bool first = true;
    for (const char *id : kFlashIds) {
        s += first ? "\n\t  {" : "\n\t  \t\t\t\t\t{";
        s += "\n\t\t\"FlashID\": \"";
        s += id;
        s += "\"\n\t  },";
        first = false;
    }
    s += "\n\t  \t\t\t\t\t{\n\t\t\"FlashID\": \"SkipCheck\"\n\t  }\n\t]";
    return s;
}

// A device-supplied name becomes part of a file name: it must not leave the directory.
QString fileNamePart(const QByteArray &deviceBytes)
{
    QString s = QString::fromLocal8Bit(deviceBytes);
    s.replace(QLatin1Char('/'), QLatin1Char('_'));
    s.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return s;
}

bool copyInto(const QString &from, const QString &to)
{
    if (from.isEmpty())
        return false;
    if (!QFile::copy(from, to)) {
        qDebug() << "logo copy failed:" << from << "->" << to;
        return false;
    }
    return true;
}

} // namespace

QByteArray installDescText(const QByteArray &hardware, const QByteArray &vendor)
{
    QByteArray s = "{\n\t\"UpgradeCommand\" : [\n\t{\n\t\t\"Command\" : \"Burn\",\n\t\t\"FileName\" : "
                   "\"logo-x.cramfs.img\"\n\t}\n\t],\n\t\"Hardware\" : ";
    s += '"' + hardware + '"';
    s += flashListPiece();
    s += ",\n\t\"Vendor\" : ";
    s += '"' + vendor + '"';
    s += ",\n\t\"HardWareVersion\" : -1";
    s += ",\n\t\"CompatibleVersion\" : ";
    s += QByteArray::number(-1);
    s += "\n}\n";
    return s;
}

bool hasAppLink(const LogoLinks &links)
{
    return !links.android.isEmpty() || (links.iosShown && !links.ios.isEmpty());
}

QByteArray appLinkFileText(const LogoLinks &links)
{
    Json::Value root(Json::objectValue);
    root["AndroidEnable"] = true;
    if (!links.android.isEmpty())
        root["AndroidLink"] = links.android.toLocal8Bit().toStdString();
    root["IOSEnable"] = links.iosShown;
    if (links.iosShown && !links.ios.isEmpty())
        root["IOSLink"] = (links.storePrefix + links.ios).toLocal8Bit().toStdString();
    root["OtherEnable"] = false;
    root["SNEnable"] = true;
    Json::StyledWriter writer;
    return QByteArray::fromStdString(writer.write(root));
}

bool selectsSquashfs(const LogoUpgradeInfo &info)
{
    return deviceText(info.logoFsType) == "squashfs";
}

LogoArea chooseLogoArea(const LogoUpgradeInfo &info)
{
    if (info.logoAreaStart != 0 && info.logoAreaEnd != 0)
        return {info.logoAreaStart, info.logoAreaEnd};
    const QByteArray hardware = deviceText(info.hardwareName);
    for (const char *small : kSmallAreaHardware)
        if (hardware == small)
            return kSmallArea;
    return kDefaultArea;
}

bool logoImageFits(const QString &imagePath, const LogoArea &area)
{
    QFile image(imagePath);
    if (!image.open(QIODevice::ReadOnly))
        return false;
    return image.size() < area.room();
}

QString buildDateText(const SDK_DEVICE_INFO &info)
{
    return QString::asprintf("%04d%02d%02d", info.buildYear, info.buildMonth, info.buildDay);
}

LogoPackageBuilder::LogoPackageBuilder(const QString &appDir)
    : m_strAppDir(appDir)
{
}

void LogoPackageBuilder::setPictures(const LogoPaths &pictures)
{
    m_strBootLogo = pictures.boot;
    m_strLossLogo = pictures.loss;
    m_strCloseLogo = pictures.close;
    m_strBlindLogo = pictures.blind;
}

void LogoPackageBuilder::setLinks(const LogoLinks &links)
{
    m_links = links;
}

void LogoPackageBuilder::setAppLinkFlags(bool hasAppLink, bool appLinkSupported)
{
    m_bHasAppLink = hasAppLink;
    m_bAppLinkSupported = appLinkSupported;
}

QString LogoPackageBuilder::programsDir() const
{
    return m_programsDir.isEmpty() ? path("/LogoBin") : m_programsDir;
}

void LogoPackageBuilder::placePicture(const QString &picture, const char *dir, const char *file, bool emptyDirFirst)
{
    const QString dirPath = path("/Logo/") + QLatin1String(dir);
    const QString target = dirPath + QLatin1Char('/') + QLatin1String(file);
    if (picture.isEmpty()) {
        QFile::remove(target);
        return;
    }
    QDir().mkpath(dirPath);
    if (emptyDirFirst)
        deleteDirectory(dirPath);
    else
        QFile::remove(target);
    copyInto(picture, target);
}

void LogoPackageBuilder::dealWithLogo()
{
    for (const char *dir : {"/Logo", "/Image", "/LogoTmp", "/LogoBinTmp", "/LogoBin"})
        QDir().mkpath(path(dir));
    deleteDirectory(path("/Image"));
    deleteDirectory(path("/LogoTmp"));
    // A directory the operator named for the programs is theirs: only the own one is emptied.
    if (m_programsDir.isEmpty())
        deleteDirectory(path("/LogoBin"));
    deleteDirectory(path("/LogoBinTmp"));

    QFile::remove(path("/Logo/h264dvr.jpg"));
    copyInto(m_strBootLogo, path("/Logo/h264dvr.jpg"));
    placePicture(m_strLossLogo, "VideoLoss", "videoLoss.gif", false);
    placePicture(m_strCloseLogo, "Colse", "close.jpg", true);
    placePicture(m_strBlindLogo, "VideoBlank", "blind.gif", true);
    applyAppLinks();
}

void LogoPackageBuilder::applyAppLinks()
{
    const QString file = path("/Logo/") + QLatin1String(kAppLinkFileName);
    QFile::remove(file);
    if (m_bHasAppLink && m_bAppLinkSupported)
        makeAppLinkFile(file);
}

int LogoPackageBuilder::makeAppLinkFile(const QString &filePath)
{
    QFile::remove(filePath);
    QFile out(filePath);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QByteArray text = appLinkFileText(m_links);
        if (out.write(text) != text.size()) {
            out.close();
            out.remove();  // half a file would be worse than none
        }
    } else {
        qDebug() << "cannot write" << filePath;
    }
    return 1;
}

int LogoPackageBuilder::MakeInstallFile(QString &filePath, int)
{
    QFile out(filePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    const QByteArray text =
        installDescText(deviceText(m_upgradeInfo.hardwareName), deviceText(m_upgradeInfo.vendorName));
    if (out.write(text) != text.size() || !out.flush())
        return -1;
    return 0;
}

bool LogoPackageBuilder::makeSquashfsImage(const QString &sourceDir, const QString &imagePath)
{
    // The tool beside the program wins over the system's.
    QString tool = QStandardPaths::findExecutable(QStringLiteral("mksquashfs"), {m_strAppDir});
    if (tool.isEmpty())
        tool = QStandardPaths::findExecutable(QStringLiteral("mksquashfs"));
    if (tool.isEmpty()) {
        qDebug() << "mksquashfs not found";
        return false;
    }
    QFile::remove(imagePath);
    // The batch builds on its starter threads while others run: see toolrun.h for why not QProcess.
    const ToolRun run = runTool(tool, {sourceDir, imagePath, QStringLiteral("-no-fragments"), QStringLiteral("-noappend")},
                                m_squashfsTimeoutMs);
    if (!run.started) {
        qDebug() << "mksquashfs did not start:" << run.error;
        return false;
    }
    // A tool stopped half-way may leave a file that starts well and ends broken.
    if (!run.succeeded()) {
        qDebug().noquote() << "mksquashfs failed:" << QString::fromLocal8Bit(run.output);
        QFile::remove(imagePath);
        return false;
    }
    QFile image(imagePath);
    return image.open(QIODevice::ReadOnly) && image.read(4) == "hsqs";
}

QString LogoPackageBuilder::upgradeFileName(const DEV_INFO *dev) const
{
    const QString hardware = fileNamePart(deviceText(m_upgradeInfo.hardwareName));
    if (m_bBurnMode)
        return QStringLiteral("%1/LogoBinTmp/%2_Logo.bin").arg(m_strAppDir, hardware);
    QString version, date;
    if (dev) {
        version = fileNamePart(deviceText(dev->deviceInfo.softwareVersion));
        date = QString::asprintf("%04d-%02d-%02d", dev->deviceInfo.buildYear, dev->deviceInfo.buildMonth,
                                 dev->deviceInfo.buildDay);
    }
    return QStringLiteral("%1/%2_%3_%4_Logo.bin").arg(programsDir(), hardware, version, date);
}

int LogoPackageBuilder::makeUpgradeBin(QString &, int, QString &outPath, bool, const DEV_INFO *dev)
{
    QString desc = path("/Image/InstallDesc");
    QFile::remove(desc);
    if (MakeInstallFile(desc, -1) != 0)
        return -3;

    const QString bare = path("/LogoTmp/") + QLatin1String(kLogoBareImageName);
    if (selectsSquashfs(m_upgradeInfo)) {
        if (!makeSquashfsImage(path("/Logo"), bare))
            return -1;
    } else if (buildCramfsImage(path("/Logo"), bare) != 0) {
        return -1;
    }

    const LogoArea area = chooseLogoArea(m_upgradeInfo);
    const QString wrapped = path("/Image/") + QLatin1String(kLogoImageName);
    // An image the header writer gave up on is left empty, and empty would "fit".
    if (addUImageHeader(bare, wrapped, area.start, area.end) != 0 || !logoImageFits(wrapped, area))
        return -2;

    // Written aside and renamed into place: a device still uploading a file of the same
    // name keeps reading the one it opened, and a zip that fails half-way leaves nothing.
    const QString name = upgradeFileName(dev);
    const QString partial = name + QStringLiteral(".part");
    QFile::remove(partial);
    if (zipDirectory(QFile::encodeName(path("/Image")).constData(), QFile::encodeName(partial).constData()) != 0
        || std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(name).constData()) != 0) {
        QFile::remove(partial);
        return -3;
    }
    outPath = name;
    deleteDirectory(path("/Image"));
    deleteDirectory(path("/LogoTmp"));
    return 0;
}
