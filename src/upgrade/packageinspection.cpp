#include "upgrade/packageinspection.h"

#include "core/appdir.h"
#include "upgrade/ziputil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <json/json.h>

#include <memory>
#include <sstream>

namespace {
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "UnZip Program Fail"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Open InstallDesc Fail"),
};

constexpr int kHardwareFieldSize = 64;
// A real description is a few hundred bytes; a huge one is not read whole.
constexpr qint64 kMaxDescriptionSize = 1 << 20;

QString hardwareFromDescription(const QByteArray &text)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.constData(), text.constData() + text.size(), &root, &errors))
        return QString();
    if (!root.isObject() || !root.isMember("Hardware") || !root["Hardware"].isString())
        return QString();
    std::string hardware = root["Hardware"].asString();
    if (hardware.size() > size_t(kHardwareFieldSize - 1))
        hardware.resize(kHardwareFieldSize - 1);
    // The name ends at its first zero byte, as it would in the fixed field.
    return QString::fromLocal8Bit(hardware.c_str());
}

} // namespace

const char *PackageInspection::prompt() const
{
    switch (result) {
    case UnzipFailed: return "UnZip Program Fail";
    case NoInstallDesc: return "Open InstallDesc Fail";
    case Ok: break;
    }
    return nullptr;
}

QString scratchDirectory()
{
    return applicationDirectory() + QStringLiteral("/Temp");
}

PackageInspection inspectPackage(const QString &upgradeFile, const QString &scratchDir)
{
    PackageInspection inspection;
    QDir().mkpath(scratchDir);
    // A description left by an earlier failed inspection must not pass for this package's.
    deleteDirectory(scratchDir);

    if (unzipFile(QFile::encodeName(upgradeFile).constData(), QFile::encodeName(scratchDir).constData()) < 0) {
        inspection.result = PackageInspection::UnzipFailed;
        return inspection;
    }
    QFile desc(scratchDir + QStringLiteral("/InstallDesc"));
    if (!desc.open(QIODevice::ReadOnly)) {
        inspection.result = PackageInspection::NoInstallDesc;
        return inspection;
    }
    QByteArray text = desc.read(kMaxDescriptionSize);
    desc.close();
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    inspection.hardware = hardwareFromDescription(text);

    deleteDirectory(scratchDir);
    QDir().rmdir(scratchDir);
    return inspection;
}
