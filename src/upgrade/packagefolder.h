// A folder of upgrade packages for a fleet of several hardware kinds: every package is
// inspected once, before any device is touched, and each hardware name maps to the one
// package that names it.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

struct FolderPackage {
    QString path;      // the package file
    QString fileName;  // its name in the folder: what rows and reports show
    QString hardware;  // its "Hardware", never empty
};

// A file of the folder that is not used, and why.
struct SkippedPackage {
    QString fileName;
    const char *prompt = nullptr;  // the inspection's prompt, or "Names no hardware"
    QString reason;                // the inspection's reason, for the companion's standard error
};

struct PackageFolder {
    enum Result {
        Ok,
        NotAFolder,     // the path names no readable folder
        TooManyFiles,   // more than kMaxFolderFiles files
        NoPackage,      // no file of the folder passed the inspection
        TwoPackages,    // two files name one hardware: conflict names both
    };
    Result result = Ok;
    QString folder;
    std::vector<FolderPackage> packages;  // in file-name order, one per hardware
    std::vector<SkippedPackage> skipped;  // in file-name order
    struct Conflict {
        QString hardware;
        QString first;   // file names, in file-name order
        QString second;
    } conflict;

    // The package whose "Hardware" equals the device's, with the engine's exact comparison;
    // null when none names it.
    const FolderPackage *packageFor(const QString &hardware) const;
    int hardwareKinds() const { return int(packages.size()); }

    // The operator's texts in a tab's translation context: why the folder is refused (empty
    // when it is not), "N packages for M hardware kinds", and one line per skipped file.
    QString refusal(const char *context) const;
    QString countText(const char *context) const;
    QStringList skippedTexts(const char *context) const;
};

// A folder with more files than this is refused before any is opened: a batch's packages are
// a handful, and each inspection unpacks a description.
constexpr int kMaxFolderFiles = 256;

// Inspects every non-hidden file directly in `folder` once with inspectPackage (and its
// bounds); sub-folders are not looked into. A file that cannot be inspected, or that
// names no hardware, is skipped and named; two files naming one hardware refuse the folder.
PackageFolder inspectPackageFolder(const QString &folder, const QString &scratchDir);
