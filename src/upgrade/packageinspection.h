// Reading the hardware name an upgrade file is built for, before a batch starts.
#pragma once

#include <QString>

struct PackageInspection {
    enum Result { Ok, UnzipFailed, NoInstallDesc };
    Result result = Ok;
    QString hardware;  // "Hardware" of InstallDesc, at most 63 bytes; empty when absent

    // The prompt that stops the batch ("UnZip Program Fail", "Open InstallDesc Fail"), or none.
    const char *prompt() const;
};

// Unpacks the upgrade file into scratchDir, reads InstallDesc at its root and, on success,
// removes the scratch directory again. A failed inspection leaves what was extracted.
PackageInspection inspectPackage(const QString &upgradeFile, const QString &scratchDir);

// The scratch directory of inspections: <application directory>/Temp.
QString scratchDirectory();
