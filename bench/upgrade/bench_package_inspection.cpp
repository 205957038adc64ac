// Package inspection of large packages: many empty entries, and a description beside an
// entry that inflates to many zeros. Prints the time of each inspection and the bytes it
// left; the time should follow the entry count, and nothing but the description is written.
//   bench_package_inspection [ENTRIES=100000] [ZERO_MIB=1024]
#include "upgrade/packageinspection.h"
#include "upgrade/ziputil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Gives each entry a zeroed zip_fileinfo and deflate at level 1; the result tells whether minizip
// opened the entry.
bool openEntry(zipFile zf, const char *name)
{
    zip_fileinfo zi;
    std::memset(&zi, 0, sizeof zi);
    return zipOpenNewFileInZip(zf, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1) == ZIP_OK;
}

// Writes the InstallDesc entry first, then `emptyEntries` entries with no data, then, only if
// `zeroMiB` is above zero, one romfs.img of `zeroMiB` MiB of zeros. The result reflects only the
// final zipClose.
bool writePackage(const QString &path, int emptyEntries, long long zeroMiB)
{
    zipFile zf = zipOpen(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    const char desc[] = R"({"Hardware":"HW-BENCH"})";
    openEntry(zf, "InstallDesc");
    zipWriteInFileInZip(zf, desc, unsigned(std::strlen(desc)));
    zipCloseFileInZip(zf);
    // Entries are named e/0 to e/(n-1), so every name is distinct.
    for (int i = 0; i < emptyEntries; ++i) {
        openEntry(zf, QByteArray("e/").append(QByteArray::number(i)).constData());
        zipCloseFileInZip(zf);
    }
    if (zeroMiB > 0) {
        // One 1 MiB buffer is written again and again, so writing a 1024 MiB entry needs only 1
        // MiB of memory.
        std::vector<char> zeros(1 << 20, 0);
        openEntry(zf, "romfs.img");
        for (long long i = 0; i < zeroMiB; ++i)
            zipWriteInFileInZip(zf, zeros.data(), unsigned(zeros.size()));
        zipCloseFileInZip(zf);
    }
    return zipClose(zf, nullptr) == ZIP_OK;
}

void inspect(const QString &label, const QString &package, const QString &scratch)
{
    QElapsedTimer t;
    t.start();
    // The timer covers only inspectPackage, not writing the package or printing.
    const PackageInspection got = inspectPackage(package, scratch);
    std::printf("%-28s %8.3f s  hardware=%s  package %lld bytes\n", qPrintable(label), double(t.nsecsElapsed()) / 1e9,
                qPrintable(got.hardware), QFile(package).size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const long long zeroMiB = argc > 2 ? std::atoll(argv[2]) : 1024;
    QTemporaryDir dir;
    FILE *devNull = std::fopen("/dev/null", "w");
    setExtractListing(devNull);
    // With the default 100000 this runs 25000 and then 100000 entries, so the two times show how
    // inspection grows with the entry count. Each package is written just before it is inspected.
    for (int n : {entries / 4, entries}) {
        const QString p = dir.filePath(QStringLiteral("entries-%1.bin").arg(n));
        if (!writePackage(p, n, 0))
            return 1;
        inspect(QStringLiteral("%1 empty entries").arg(n), p, dir.filePath("Temp"));
    }
    const QString bomb = dir.filePath("zeros.bin");
    if (!writePackage(bomb, 0, zeroMiB))
        return 1;
    // Same scratch path as the entry runs, so whatever they left there is still present.
    inspect(QStringLiteral("%1 MiB of zeros").arg(zeroMiB), bomb, dir.filePath("Temp"));
    std::fclose(devNull);
    return 0;
}
