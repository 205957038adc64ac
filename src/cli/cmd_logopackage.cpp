// brevikctl logo-package: builds one logo upgrade file without a device, from the names,
// area and file-system type a device would report, with the logo tab's builder.
#include "cli/cliargs.h"
#include "cli/command.h"

#include "core/replacefile.h"
#include "core/settings.h"
#include "logo/logocheck.h"
#include "logo/logopackage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kName = "logo-package";
constexpr const char *kTabContext = "UpgradeLogoWidget";

QString tabText(const char *text)
{
    return QCoreApplication::translate(kTabContext, text);
}

// A device field holds at most 63 bytes and its terminator.
template <std::size_t N>
bool fillField(char (&field)[N], const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    if (bytes.size() >= qsizetype(N) || bytes.contains('\0'))
        return false;
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
    return true;
}

// OUT is left as it was: a refusal never removes or empties a file this run did not write.
int refuse(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return 1;
}

int runLogoPackage(const QStringList &args)
{
    CommandParser parser(kName, 1);
    parser.addOption({"hardware", "hardware name, required", "H"});
    parser.addOption({"vendor", "vendor name, required", "V"});
    parser.addOption({"start", "logo area start (0x-hex or decimal)", "ADDR"});
    parser.addOption({"end", "logo area end (0x-hex or decimal)", "ADDR"});
    parser.addOption({"fs", "logo file system; \"squashfs\" or cramfs", "TYPE"});
    parser.addOption({"boot", "boot logo (JPEG), required", "F"});
    parser.addOption({"loss", "video-loss logo (GIF)", "F"});
    parser.addOption({"close", "shutdown logo (JPEG)", "F"});
    parser.addOption({"blind", "blind logo (GIF)", "F"});
    parser.addOption({"android", "Android app link", "LINK"});
    parser.addOption({"ios", "iOS app link, after the store prefix", "LINK"});
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    if (const auto exitCode = parser.failOnRepeats())
        return *exitCode;
    for (const char *required : {"hardware", "vendor", "boot"})
        if (!parser.isSet(QLatin1String(required)))
            return parser.fail(QStringLiteral("--%1 is required").arg(QLatin1String(required)));

    LogoUpgradeInfo info;
    std::memset(&info, 0, sizeof info);
    if (!fillField(info.hardwareName, parser.value("hardware")) || !fillField(info.vendorName, parser.value("vendor")))
        return parser.fail(QStringLiteral("--hardware and --vendor take at most 63 bytes"));
    if (!fitsInstallDesc(deviceText(info.hardwareName)) || !fitsInstallDesc(deviceText(info.vendorName)))
        return parser.fail(QStringLiteral("--hardware and --vendor must not hold control characters"));
    // Any text selects a file system: one too long for the device's field is not "squashfs" either.
    fillField(info.logoFsType, parser.value("fs"));
    std::optional<std::uint32_t> startAddr = std::uint32_t(0), endAddr = std::uint32_t(0);
    if (parser.isSet("start"))
        startAddr = parseAddress(parser.value("start"));
    if (parser.isSet("end"))
        endAddr = parseAddress(parser.value("end"));
    if (!startAddr || !endAddr)
        return parser.fail(QStringLiteral("addresses are 32-bit, decimal or 0x-hex"));
    info.logoAreaStart = *startAddr;
    info.logoAreaEnd = *endAddr;

    const QString out = parser.positionalArguments().constFirst();
    const LogoPaths pictures{parser.value("boot"), parser.value("loss"), parser.value("close"), parser.value("blind")};
    const LogoCheckResult check = checkLogos(pictures);
    if (!check.ok)
        return refuse(tabText(check.message));
    if (selectsSquashfs(info) && squashfsToolPath(QString()).isEmpty()) {
        qDebug() << kSquashfsToolMissing;
        return refuse(QStringLiteral("brevikctl: %1").arg(QLatin1String(kSquashfsToolMissing)));
    }

    // The tab's links with iOS offered: an iOS link alone counts as a link.
    const LogoLinks links{parser.value("android"), parser.value("ios"), true, Settings::text(Setting::AppStorePrefix)};
    QTemporaryDir staging;
    if (!staging.isValid())
        return refuse(QStringLiteral("brevikctl: no temporary directory"));
    LogoPackageBuilder builder(staging.path());
    builder.setPictures(pictures);
    builder.setLinks(links);
    builder.setAppLinkFlags(hasAppLink(links), true);
    builder.setBurnMode(true);
    builder.dealWithLogo();
    builder.setUpgradeInfo(info);
    QString unused, built;
    if (builder.makeUpgradeBin(unused, -1, built, true, nullptr) != 0)
        return refuse(tabText("Make Program Failed"));

    // Written aside and renamed over OUT. The name aside is short, whatever OUT's length, and
    // no other run uses it at the same time.
    const QFileInfo outInfo(out);
    const QString partial = outInfo.absoluteDir().filePath(
        QStringLiteral(".brevikctl-%1.part").arg(QCoreApplication::applicationPid()));
    if (!replaceFile(out, partial, [&built](const QString &aside) { return QFile::copy(built, aside); }))
        return refuse(QStringLiteral("brevikctl: cannot write %1").arg(out));
    return 0;
}

CommandRegistration logoPackageCommand(
    {kName,
     "--hardware H --vendor V [--start ADDR --end ADDR] [--fs cramfs|squashfs] --boot F [--loss F] [--close F] "
     "[--blind F] [--android LINK] [--ios LINK] OUT.bin",
     "build a logo upgrade file without a device", runLogoPackage,
     "0  the file was written\n"
     "1  refused (pictures, names, area, tool or writing the file); an existing OUT is left as it was\n"
     "2  bad arguments"});

} // namespace
