// brevikctl inspect: what an upgrade file holds, with every check a device makes.
#include "cli/cliargs.h"
#include "cli/command.h"

#include "logo/packagereport.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

constexpr const char *kName = "inspect";

int runInspect(const QStringList &args)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE.bin"), QStringLiteral("The upgrade file to read."));
    if (const int code = parseCommandLine(parser, kName, args); code >= 0)
        return code;
    if (parser.positionalArguments().size() != 1)
        return cliUsage(kName);

    const PackageReport report = inspectUpgradeFile(parser.positionalArguments().first());
    for (const QString &line : report.lines)
        std::printf("%s\n", qPrintable(line));
    for (const QString &problem : report.problems)
        std::printf("error: %s\n", qPrintable(problem));
    std::printf("%s\n", report.ok() ? "result: ok" : "result: failed");
    return report.ok() ? 0 : 1;
}

CommandRegistration inspectCommand({kName, "FILE.bin",
                                    "list an upgrade file's entries, its InstallDesc and a logo package's image "
                                    "header and file system, checking each (exit 0 all checks pass, 1 otherwise)",
                                    runInspect});

} // namespace
