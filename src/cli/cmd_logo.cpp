// Logo image commands: build a cramfs image, wrap a file with the image header, and run
// the picture check of the logo tab.
#include "cli/cliargs.h"
#include "cli/command.h"

#include "logo/cramfs.h"
#include "logo/logocheck.h"
#include "logo/uimage.h"

#include <cstdio>
#include <optional>

namespace {

int runCramfs(const QStringList &args)
{
    if (args.size() != 2)
        return cliUsage("cramfs");
    if (buildCramfsImage(args[0], args[1]) != 0) {
        std::fprintf(stderr, "brevikctl: cannot build a cramfs image of %s in %s\n", qPrintable(args[0]),
                     qPrintable(args[1]));
        return 1;
    }
    return 0;
}

int runUImage(const QStringList &args)
{
    if (args.size() != 4)
        return cliUsage("uimage");
    const std::optional<std::uint32_t> load = parseAddress(args[2]);
    const std::optional<std::uint32_t> entry = parseAddress(args[3]);
    if (!load || !entry)
        return cliUsage("uimage");
    if (addUImageHeader(args[0], args[1], *load, *entry) != 0) {
        std::fprintf(stderr, "brevikctl: cannot wrap %s into %s\n", qPrintable(args[0]), qPrintable(args[1]));
        return 1;
    }
    return 0;
}

int runCheckLogo(const QStringList &args)
{
    LogoPaths paths;
    bool haveBoot = false, haveLoss = false, haveClose = false, haveBlind = false;
    for (int i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return cliUsage("check-logo");
        const QString &option = args[i];
        const QString &value = args[i + 1];
        auto take = [&](bool &seen, QString &slot) {
            if (seen)
                return false;
            seen = true;
            slot = value;
            return true;
        };
        bool ok = false;
        if (option == QLatin1String("--boot"))
            ok = take(haveBoot, paths.boot);
        else if (option == QLatin1String("--loss"))
            ok = take(haveLoss, paths.loss);
        else if (option == QLatin1String("--close"))
            ok = take(haveClose, paths.close);
        else if (option == QLatin1String("--blind"))
            ok = take(haveBlind, paths.blind);
        if (!ok)
            return cliUsage("check-logo");
    }
    if (!haveBoot)
        return cliUsage("check-logo");
    const LogoCheckResult result = checkLogos(paths);
    std::printf("%s\n", result.message);
    return result.ok ? 0 : 1;
}

CommandRegistration cramfsCommand({"cramfs", "SRC_DIR IMAGE",
                                   "build a cramfs logo image of SRC_DIR (exit 0 written, 1 failed)", runCramfs});
CommandRegistration uimageCommand({"uimage", "DATA IMAGE LOAD_ADDR ENTRY_ADDR",
                                   "write DATA behind a 64-byte image header; addresses decimal or 0x-hex",
                                   runUImage});
CommandRegistration checkLogoCommand({"check-logo", "--boot FILE [--loss FILE] [--close FILE] [--blind FILE]",
                                      "check logo pictures as the logo tab does (exit 0 pass, 1 fail)",
                                      runCheckLogo});

} // namespace
