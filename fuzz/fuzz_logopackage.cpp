// An upgrade file read back by `brevikctl inspect` may hold any bytes: every input must
// give a report, with no out-of-bounds access, undefined behaviour or hang. The first
// byte picks the piece: the install description, the wrapped image, or the whole archive.
#include "logo/packagereport.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    PackageReport report;
    switch (data[0] % 3) {
    case 0:
        inspectInstallDesc(bytes, report);
        break;
    case 1:
        inspectWrappedImage(bytes, report, false);
        break;
    default: {
        static QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("input.bin"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
        f.close();
        report = inspectUpgradeFile(path, false);
        break;
    }
    }
    // A passing report always says why it passed; a failing one names its problem.
    if (report.ok() == !report.problems.isEmpty())
        __builtin_trap();
    return 0;
}
