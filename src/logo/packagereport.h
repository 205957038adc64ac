// Reads an upgrade file back and says what it holds: its entries, the install
// description's hardware and vendor and, for a logo package, the image header with both
// checksums and the cramfs or squashfs image inside. Every input is untrusted: reads are
// bounded, nothing is trusted before it is checked, and nothing crashes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct PackageReport {
    QStringList lines;     // what to print, in order
    QStringList problems;  // every failed check; empty when the package passed
    bool ok() const { return problems.isEmpty(); }
};

// Largest logo image a package may hold (the image header's own limit).
inline constexpr qint64 kMaxInspectedImage = 32 * 1024 * 1024;

// The whole upgrade file. listWithTool: a squashfs image is listed with unsquashfs when
// that tool is installed (its own checks are not repeated here).
PackageReport inspectUpgradeFile(const QString &path, bool listWithTool = true);

// The pieces, on bytes already read (for tests and the fuzz target).
void inspectInstallDesc(const QByteArray &text, PackageReport &report, QStringList *imageNames = nullptr);
void inspectWrappedImage(const QByteArray &image, PackageReport &report, bool listWithTool = false);
void inspectCramfs(const QByteArray &image, PackageReport &report);
void inspectSquashfsSuperblock(const QByteArray &image, PackageReport &report);
