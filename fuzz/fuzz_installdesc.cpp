// Package inspection of an untrusted upgrade file: any bytes are refused or give a hardware
// name of at most 63 bytes, without an exception, a hang or anything left in the scratch
// folder.
#include "upgrade/packageinspection.h"
#include "upgrade/ziputil.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString base = QDir::tempPath() + QStringLiteral("/fuzz_installdesc.%1").arg(::getpid());
    static FILE *const devNull = [] {
        QDir().mkpath(base);
        FILE *f = std::fopen("/dev/null", "w");
        setExtractListing(f);
        return f;
    }();
    (void)devNull;
    const QString package = base + QStringLiteral("/package.bin");
    const QString scratch = base + QStringLiteral("/Temp");
    {
        QFile f(package);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const PackageInspection got = inspectPackage(package, scratch);
    if (got.hardware.toLocal8Bit().size() > 63 || QDir(scratch).exists())
        __builtin_trap();
    if ((got.result == PackageInspection::Ok) != (got.prompt() == nullptr))
        __builtin_trap();
    return 0;
}
