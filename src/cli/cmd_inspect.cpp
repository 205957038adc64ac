// brevikctl inspect: what an upgrade file holds, with every check a device makes.
#include "cli/command.h"

#include "logo/packagereport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace {

constexpr const char *kName = "inspect";

// Reads the one FILE argument, inspects it, and prints its lines, its problems and the verdict,
// either as one JSON object or as text ending in "result: ok" or "result: failed". Both forms exit
// 0 only when report.ok() holds; code 2 comes from parse.
int runInspect(const QStringList &args)
{
    // The 1 is the count of positional arguments, matching the single FILE that first() reads
    // below.
    CommandParser parser(kName, 1);
    parser.addJsonOption();
    if (const auto exitCode = parser.parse(args))
        return *exitCode;

    const QString file = parser.positionalArguments().first();
    const PackageReport report = inspectUpgradeFile(file);
    // JSON mode prints none of the text lines; its exit rule is the same as the text mode's.
    if (parser.json()) {
        printJsonDocument(QJsonObject{{"file", file},
                                      {"lines", QJsonArray::fromStringList(report.lines)},
                                      {"problems", QJsonArray::fromStringList(report.problems)},
                                      {"ok", report.ok()}});
        return report.ok() ? 0 : 1;
    }
    for (const QString &line : report.lines)
        std::printf("%s\n", qPrintable(line));
    for (const QString &problem : report.problems)
        std::printf("error: %s\n", qPrintable(problem));
    // The verdict line comes after all problems, so it is always the last line of text output.
    std::printf("%s\n", report.ok() ? "result: ok" : "result: failed");
    return report.ok() ? 0 : 1;
}

// The last two strings list the exit codes and the JSON keys this run produces.
CommandRegistration inspectCommand({kName, "[--json] FILE.bin",
                                    "list an upgrade file's entries, its InstallDesc and a logo package's image "
                                    "header and file system, checking each",
                                    runInspect,
                                    "0  every check passed\n"
                                    "1  a check failed or the file cannot be read\n"
                                    "2  bad arguments",
                                    "file      string, the file inspected\n"
                                    "lines     array of strings, what the file holds, as the text output lists it\n"
                                    "problems  array of strings, every check that failed\n"
                                    "ok        boolean, true when every check passed"});

} // namespace
