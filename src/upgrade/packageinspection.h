// Reading the hardware name an upgrade file is built for, before a batch starts.
#pragma once

#include <QString>

struct PackageInspection {
    enum Result { Ok, UnzipFailed, NoInstallDesc, DescriptionTooLarge };
    Result result = Ok;
    QString hardware;  // "Hardware" of InstallDesc, at most 63 bytes; empty when absent
    QString reason;    // why the package was refused, for the companion's standard error

    // The prompt that stops the batch ("UnZip Program Fail", "Open InstallDesc Fail",
    // "InstallDesc Too Large"), or none.
    const char *prompt() const;
};

// The largest "InstallDesc" read; a package with a longer one is refused before any device
// is touched. A real description is a few hundred bytes.
constexpr long long kMaxDescriptionSize = 1 << 20;

// Lists the entries of the upgrade file, writes only its root "InstallDesc" into
// scratchDir (bounded by kMaxDescriptionSize), reads "Hardware" from it and removes the
// scratch directory again, whatever the outcome. Only a regular file is opened: a pipe, a
// folder or a missing file is refused without waiting.
PackageInspection inspectPackage(const QString &upgradeFile, const QString &scratchDir);

// The scratch directory of inspections: <application directory>/Temp.
QString scratchDirectory();
