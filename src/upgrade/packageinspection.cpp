/*
 * Finds the hardware name a package is built for. It opens the package as a regular file, extracts
 * only its InstallDesc entry into the scratch directory, parses that as JSON and reads its
 * Hardware string. Each failure maps to a Result and an English reason, and every return after the
 * scratch directory is made removes it. prompt() turns a Result into the text key shown to the
 * operator.
 */
#include "upgrade/packageinspection.h"

#include "core/appdir.h"
#include "core/regularfile.h"
#include "upgrade/ziputil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <json/json.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

namespace {
// Makes the prompt() texts visible to the translation tools.
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "UnZip Program Fail"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Open InstallDesc Fail"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "InstallDesc Too Large"),
};

constexpr int kHardwareFieldSize = 64;

QString hardwareFromDescription(const QByteArray &text)
{
    Json::CharReaderBuilder builder;
    // Comments are accepted, so a description containing them still names its hardware; the
    // comments are not kept.
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.constData(), text.constData() + text.size(), &root, &errors))
            return QString();
    } catch (const std::exception &) {
        return QString();  // nesting past the reader's stack limit: no name, like any bad text
    }
    if (!root.isObject() || !root.isMember("Hardware") || !root["Hardware"].isString())
        return QString();
    std::string hardware = root["Hardware"].asString();
    // Cut to 63 bytes, leaving room for the terminator a 64-byte field holds; a 100-byte name
    // keeps only its first 63 bytes.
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
    case DescriptionTooLarge: return "InstallDesc Too Large";
    case Ok: break;
    }
    return nullptr;
}

QString scratchDirectory()
{
    return applicationDirectory() + QStringLiteral("/Temp");
}

namespace {

PackageInspection refused(PackageInspection::Result result, const QString &reason)
{
    PackageInspection inspection;
    inspection.result = result;
    inspection.reason = reason;
    return inspection;
}

void removeScratch(const QString &scratchDir)
{
    deleteDirectory(scratchDir);
    QDir().rmdir(scratchDir);
}

} // namespace

PackageInspection inspectPackage(const QString &upgradeFile, const QString &scratchDir)
{
    const int fd = openRegularFile(upgradeFile);
    if (fd < 0) {
        // errno is saved before any other call can change it; EINVAL is read as the path naming no
        // regular file.
        const int err = errno;
        return refused(PackageInspection::UnzipFailed,
                       err == EINVAL ? QStringLiteral("%1 is not a regular file").arg(upgradeFile)
                                     : QStringLiteral("cannot open %1: %2").arg(upgradeFile, QString::fromLocal8Bit(std::strerror(err))));
    }
    // Made first so the extraction below has somewhere to write.
    QDir().mkpath(scratchDir);
    // A description left by an earlier inspection must not pass for this package's.
    deleteDirectory(scratchDir);
    const QString descPath = scratchDir + QStringLiteral("/InstallDesc");
    const EntryExtraction extracted =
        extractNamedEntry(fd, "InstallDesc", QFile::encodeName(descPath).constData(), kMaxDescriptionSize);
    switch (extracted) {
    case EntryExtraction::Ok:
        break;
    case EntryExtraction::NotAnArchive:
        removeScratch(scratchDir);
        return refused(PackageInspection::UnzipFailed, QStringLiteral("%1 is not a zip archive").arg(upgradeFile));
    case EntryExtraction::NoEntry:
        removeScratch(scratchDir);
        return refused(PackageInspection::NoInstallDesc, QStringLiteral("%1 holds no InstallDesc").arg(upgradeFile));
    case EntryExtraction::TooLarge:
        removeScratch(scratchDir);
        return refused(PackageInspection::DescriptionTooLarge,
                       QStringLiteral("the InstallDesc of %1 is larger than %2 bytes").arg(upgradeFile).arg(kMaxDescriptionSize));
    case EntryExtraction::Damaged:
        removeScratch(scratchDir);
        return refused(PackageInspection::UnzipFailed, QStringLiteral("the InstallDesc of %1 does not unpack").arg(upgradeFile));
    case EntryExtraction::WriteFailed:
        removeScratch(scratchDir);
        return refused(PackageInspection::UnzipFailed, QStringLiteral("cannot write %1").arg(descPath));
    }

    PackageInspection inspection;
    QFile desc(descPath);
    if (!desc.open(QIODevice::ReadOnly)) {
        removeScratch(scratchDir);
        return refused(PackageInspection::NoInstallDesc, QStringLiteral("cannot read %1").arg(descPath));
    }
    // Bounded again when read, so the read never exceeds the size the extraction allowed.
    QByteArray text = desc.read(kMaxDescriptionSize);
    desc.close();
    // A zero byte ends the text, as it would in a C string; nothing after it is parsed.
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    // A description that does not parse, or has no string Hardware, gives an empty name with
    // result Ok; the folder inspection then skips the file as naming no hardware.
    inspection.hardware = hardwareFromDescription(text);
    removeScratch(scratchDir);
    return inspection;
}
