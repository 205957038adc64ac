#include "logo/logopackage.h"

#include "core/nofollowdelete.h"
#include "core/replacefile.h"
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
#include <optional>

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

// A name as the content of a JSON string: quote and backslash escaped, other bytes as they
// are. A control character has no place in a name and is refused rather than escaped.
std::optional<QByteArray> jsonStringContent(const QByteArray &name)
{
    if (!fitsInstallDesc(name))
        return std::nullopt;
    QByteArray out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

bool fitsInstallDesc(const QByteArray &name)
{
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

QByteArray installDescText(const QByteArray &hardwareName, const QByteArray &vendorName)
{
    const std::optional<QByteArray> hardware = jsonStringContent(hardwareName);
    const std::optional<QByteArray> vendor = jsonStringContent(vendorName);
    if (!hardware || !vendor)
        return {};
    QByteArray s = "{\n\t\"UpgradeCommand\" : [\n\t{\n\t\t\"Command\" : \"Burn\",\n\t\t\"FileName\" : "
                   "\"logo-x.cramfs.img\"\n\t}\n\t],\n\t\"Hardware\" : ";
    s += '"' + *hardware + '"';
    s += flashListPiece();
    s += ",\n\t\"Vendor\" : ";
    s += '"' + *vendor + '"';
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

QString squashfsToolPath(const QString &appDir)
{
    const QString name = QStringLiteral("mksquashfs");
    const QString beside = appDir.isEmpty() ? QString() : QStandardPaths::findExecutable(name, {appDir});
    return beside.isEmpty() ? QStandardPaths::findExecutable(name) : beside;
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

bool LogoPackageBuilder::placePicture(const QString &picture, const char *dir, const char *file, bool emptyDirFirst)
{
    const QString dirPath = path("/Logo/") + QLatin1String(dir);
    const QString target = dirPath + QLatin1Char('/') + QLatin1String(file);
    if (picture.isEmpty())
        return removePathNoFollow(target);
    // Whatever an earlier run or a hand left at these names goes: a stale file where the
    // folder belongs, a stale folder where the picture belongs.
    const QFileInfo dirInfo(dirPath);
    if (dirInfo.exists() && !dirInfo.isDir() && !removePathNoFollow(dirPath))
        return false;
    if (!QDir().mkpath(dirPath))
        return false;
    if (emptyDirFirst ? !deleteDirectory(dirPath) : !removePathNoFollow(target))
        return false;
    return copyInto(picture, target);
}

bool LogoPackageBuilder::stagingFailed(const QString &why, const QString &what)
{
    qDebug().noquote() << "logo staging refused:" << why << what;
    m_bStagingFailed = true;
    return false;
}

void LogoPackageBuilder::dealWithLogo()
{
    m_bStagingFailed = false;
    // A staging folder that is a link would have the folder it points to emptied and filled.
    QStringList folders;
    for (const char *dir : {"/Logo", "/Image", "/LogoTmp", "/LogoBinTmp", "/LogoBin", "/Logo/VideoLoss", "/Logo/Colse",
                            "/Logo/VideoBlank"})
        folders << path(dir);
    for (const QString &folder : folders)
        if (isSymbolicLink(folder) && (m_programsDir.isEmpty() || folder != path("/LogoBin"))) {
            stagingFailed(QStringLiteral("a symbolic link where a staging folder belongs:"), folder);
            return;
        }
    for (const char *dir : {"/Logo", "/Image", "/LogoTmp", "/LogoBinTmp", "/LogoBin"})
        if (!QDir().mkpath(path(dir))) {
            stagingFailed(QStringLiteral("cannot create"), path(dir));
            return;
        }
    QStringList emptied{path("/Image"), path("/LogoTmp")};
    // A directory the operator named for the programs is theirs: only the own one is emptied.
    if (m_programsDir.isEmpty())
        emptied << path("/LogoBin");
    emptied << path("/LogoBinTmp");
    for (const QString &folder : emptied)
        if (!deleteDirectory(folder)) {
            stagingFailed(QStringLiteral("cannot empty"), folder);
            return;
        }

    const QString boot = path("/Logo/h264dvr.jpg");
    if (!removePathNoFollow(boot) || !copyInto(m_strBootLogo, boot)) {
        stagingFailed(QStringLiteral("cannot place the boot logo at"), boot);
        return;
    }
    const struct {
        const QString &picture;
        const char *dir;
        const char *file;
        bool emptyDirFirst;
    } others[] = {{m_strLossLogo, "VideoLoss", "videoLoss.gif", false},
                  {m_strCloseLogo, "Colse", "close.jpg", true},
                  {m_strBlindLogo, "VideoBlank", "blind.gif", true}};
    for (const auto &p : others)
        if (!placePicture(p.picture, p.dir, p.file, p.emptyDirFirst)) {
            stagingFailed(QStringLiteral("cannot place the picture at"),
                          path("/Logo/") + QLatin1String(p.dir) + QLatin1Char('/') + QLatin1String(p.file));
            return;
        }
    applyAppLinks();
}

void LogoPackageBuilder::applyAppLinks()
{
    const QString file = path("/Logo/") + QLatin1String(kAppLinkFileName);
    if (!removePathNoFollow(file)) {
        stagingFailed(QStringLiteral("cannot remove"), file);
        return;
    }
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
    const QByteArray text =
        installDescText(deviceText(m_upgradeInfo.hardwareName), deviceText(m_upgradeInfo.vendorName));
    if (text.isEmpty()) {
        qDebug() << "InstallDesc refused: a control character in the hardware or vendor name";
        return -1;
    }
    QFile out(filePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    if (out.write(text) != text.size() || !out.flush())
        return -1;
    return 0;
}

bool LogoPackageBuilder::makeSquashfsImage(const QString &sourceDir, const QString &imagePath)
{
    const QString tool = squashfsToolPath(m_strAppDir);
    if (tool.isEmpty()) {
        qDebug() << kSquashfsToolMissing;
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
    // The source tree lacks what the operator chose: a package without it must not be burnt.
    if (m_bStagingFailed)
        return -1;
    QString desc = path("/Image/InstallDesc");
    removePathNoFollow(desc);
    if (MakeInstallFile(desc, -1) != 0)
        return -3;

    const QString bare = path("/LogoTmp/") + QLatin1String(kLogoBareImageName);
    const QString wrapped = path("/Image/") + QLatin1String(kLogoImageName);
    // Written afresh, never through a link or into a folder left at these names.
    if (!removePathNoFollow(bare) || !removePathNoFollow(wrapped))
        return -1;
    if (selectsSquashfs(m_upgradeInfo)) {
        if (!makeSquashfsImage(path("/Logo"), bare))
            return -1;
    } else if (buildCramfsImage(path("/Logo"), bare) != 0) {
        return -1;
    }

    const LogoArea area = chooseLogoArea(m_upgradeInfo);
    // An image the header writer gave up on is left empty, and empty would "fit".
    if (addUImageHeader(bare, wrapped, area.start, area.end) != 0 || !logoImageFits(wrapped, area))
        return -2;

    // Written aside and renamed into place: a device still uploading a file of the same
    // name keeps reading the one it opened, and a zip that fails half-way leaves nothing.
    const QString name = upgradeFileName(dev);
    const auto zip = [this](const QString &partial) {
        return zipDirectory(QFile::encodeName(path("/Image")).constData(), QFile::encodeName(partial).constData()) == 0;
    };
    if (!replaceFile(name, partialPathFor(name), zip))
        return -3;
    outPath = name;
    deleteDirectory(path("/Image"));
    deleteDirectory(path("/LogoTmp"));
    return 0;
}
