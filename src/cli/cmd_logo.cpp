// Logo image commands: build a cramfs image, wrap a file with the image header, and run
// the picture check of the logo tab.
#include "cli/cliargs.h"
#include "cli/command.h"

#include "logo/cramfs.h"
#include "logo/logocheck.h"
#include "logo/uimage.h"

#include <cstdio>

namespace {

// Takes exactly SRC_DIR and IMAGE; any nonzero result from buildCramfsImage becomes exit 1, with a
// message naming both paths.
int runCramfs(const QStringList &arguments)
{
    CommandParser parser("cramfs", 2);
    if (const auto exitCode = parser.parse(arguments))
        return *exitCode;
    const QStringList args = parser.positionalArguments();
    if (buildCramfsImage(args[0], args[1]) != 0) {
        std::fprintf(stderr, "brevikctl: cannot build a cramfs image of %s in %s\n", qPrintable(args[0]),
                     qPrintable(args[1]));
        return 1;
    }
    return 0;
}

// Both addresses go through parseAddress: "0x8000" reads as 32768, while "4294967296" (over 32
// bits) or "-1" is refused with the parser's bad-argument failure.
int runUImage(const QStringList &arguments)
{
    CommandParser parser("uimage", 4);
    if (const auto exitCode = parser.parse(arguments))
        return *exitCode;
    const QStringList args = parser.positionalArguments();
    const std::optional<std::uint32_t> load = parseAddress(args[2]);
    const std::optional<std::uint32_t> entry = parseAddress(args[3]);
    if (!load || !entry)
        return parser.fail(QStringLiteral("addresses are 32-bit, decimal or 0x-hex"));
    if (addUImageHeader(args[0], args[1], *load, *entry) != 0) {
        std::fprintf(stderr, "brevikctl: cannot wrap %s into %s\n", qPrintable(args[0]), qPrintable(args[1]));
        return 1;
    }
    return 0;
}

int runCheckLogo(const QStringList &args)
{
    CommandParser parser("check-logo");
    // Each row ties an option name to the LogoPaths member it fills through a pointer to member,
    // so one loop adds the options and another copies the values.
    const struct {
        const char *name;
        const char *description;
        QString LogoPaths::*slot;
    } pictures[] = {
        {"boot", "boot logo (JPEG)", &LogoPaths::boot},
        {"loss", "video-loss logo (GIF)", &LogoPaths::loss},
        {"close", "shutdown logo (JPEG)", &LogoPaths::close},
        {"blind", "blind logo (GIF)", &LogoPaths::blind},
    };
    for (const auto &p : pictures)
        parser.addOption({p.name, p.description, "FILE"});
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    if (const auto exitCode = parser.failOnRepeats())
        return *exitCode;
    LogoPaths paths;
    for (const auto &p : pictures) {
        // Pictures not given keep the value LogoPaths starts with.
        if (parser.isSet(p.name))
            paths.*p.slot = parser.value(p.name);
    }
    // --boot is the one required picture, refused here before checkLogos runs.
    if (!parser.isSet("boot"))
        return parser.fail(QStringLiteral("--boot is required"));
    const LogoCheckResult result = checkLogos(paths);
    // The message is printed as the check returned it; the logo command translates it in the tab's
    // context instead.
    std::printf("%s\n", result.message);
    return result.ok ? 0 : 1;
}

CommandRegistration cramfsCommand({"cramfs", "SRC_DIR IMAGE",
                                   "build a cramfs logo image of SRC_DIR", runCramfs,
                                   "0  the image was written\n1  it could not be built\n2  bad arguments"});
CommandRegistration uimageCommand({"uimage", "DATA IMAGE LOAD_ADDR ENTRY_ADDR",
                                   "write DATA behind a 64-byte image header; addresses decimal or 0x-hex",
                                   runUImage,
                                   "0  the image was written\n1  it could not be written\n2  bad arguments"});
CommandRegistration checkLogoCommand({"check-logo", "--boot FILE [--loss FILE] [--close FILE] [--blind FILE]",
                                      "check logo pictures as the logo tab does; prints the tab's message",
                                      runCheckLogo,
                                      "0  the pictures pass\n1  they do not\n2  bad arguments"});

} // namespace
