/*
 * Builds a PackageFolder from a directory and turns its outcome into the operator's texts.
 * inspectPackageFolder lists up to kMaxFolderFiles files, sorts their names, inspects each one and
 * maps each hardware name to one file. A refusal returns at once, keeping whatever fields were
 * filled so far. packageFor is then a linear search by exact hardware string.
 */
#include "upgrade/packagefolder.h"

#include "upgrade/packageinspection.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "Names no hardware"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "%1 packages for %2 hardware kinds"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Skipped %1: %2"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Two packages for hardware %1: %2 and %3"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Not a folder: %1"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "More than %1 files in the folder"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "No upgrade package in the folder"),
};

// The same text as in the table above; it is stored untranslated in SkippedPackage and translated
// later by skippedTexts.
const char *const kNamesNoHardware = "Names no hardware";

QString translated(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

const FolderPackage *PackageFolder::packageFor(const QString &hardware) const
{
    for (const FolderPackage &p : packages)
        if (p.hardware == hardware)
            return &p;
    return nullptr;
}

QString PackageFolder::refusal(const char *context) const
{
    switch (result) {
    case Ok:
        return QString();
    case NotAFolder:
        return translated(context, "Not a folder: %1").arg(folder);
    case TooManyFiles:
        return translated(context, "More than %1 files in the folder").arg(kMaxFolderFiles);
    case NoPackage:
        return translated(context, "No upgrade package in the folder");
    case TwoPackages:
        return translated(context, "Two packages for hardware %1: %2 and %3")
            .arg(conflict.hardware, conflict.first, conflict.second);
    }
    // Reached only for a value outside the enum.
    return QString();
}

QString PackageFolder::countText(const char *context) const
{
    return translated(context, "%1 packages for %2 hardware kinds").arg(packages.size()).arg(hardwareKinds());
}

QStringList PackageFolder::skippedTexts(const char *context) const
{
    QStringList lines;
    for (const SkippedPackage &s : skipped)
        lines << translated(context, "Skipped %1: %2").arg(s.fileName, translated(context, s.prompt));
    return lines;
}

PackageFolder inspectPackageFolder(const QString &folder, const QString &scratchDir)
{
    PackageFolder result;
    result.folder = folder;
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable()) {
        result.result = PackageFolder::NotAFolder;
        return result;
    }
    // Counted before any is opened, and the listing stops there: a folder of thousands of
    // files is refused at once rather than unpacked one by one.
    QStringList names;
    // Unreadable files, pipes and dangling links are listed too, so they are named as
    // skipped rather than left out unseen; the inspection refuses them without waiting.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        // Checked before appending, so a folder of exactly 256 files passes, and the 257th file
        // found ends the listing with a refusal.
        if (names.size() == kMaxFolderFiles) {
            result.result = PackageFolder::TooManyFiles;
            return result;
        }
        names << it.fileName();
    }
    // Sorting fixes the order of packages and skipped files, and decides which of two conflicting
    // files is named first.
    std::sort(names.begin(), names.end());

    std::map<QString, QString> fileOfHardware;
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        const PackageInspection inspection = inspectPackage(path, scratchDir);
        if (const char *prompt = inspection.prompt()) {
            result.skipped.push_back({name, prompt, inspection.reason});
            continue;
        }
        if (inspection.hardware.isEmpty()) {
            result.skipped.push_back({name, kNamesNoHardware, QStringLiteral("%1 names no hardware").arg(path)});
            continue;
        }
        // emplace keeps the first file for a hardware; a second one gets added == false and the
        // name already kept. For example, a.zip and b.zip both naming X refuse the folder with
        // conflict {X, a.zip, b.zip}.
        const auto [known, added] = fileOfHardware.emplace(inspection.hardware, name);
        if (!added) {
            result.result = PackageFolder::TwoPackages;
            result.conflict = {inspection.hardware, known->second, name};
            return result;
        }
        result.packages.push_back({path, name, inspection.hardware});
    }
    // Skipped files count for nothing, so a folder where every file was skipped is refused as
    // well.
    if (result.packages.empty())
        result.result = PackageFolder::NoPackage;
    return result;
}
