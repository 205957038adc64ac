// brevikctl upload-records: one upload run of the queued factory records, as the OEM ID
// tab's "uploadsetedlog" button runs it, with the server taken from the settings unless
// given here.
#include "cli/command.h"

#include "oem/recorduploader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace {

// Stable names of the run's ends for --json.
QString endName(UploadEnd end)
{
    // Each end of the run maps to one fixed lowercase name. These are the values of "end" in the
    // --json output and the names listed in the registration's JSON key text below.
    switch (end) {
    case UploadEnd::Completed: return QStringLiteral("completed");
    case UploadEnd::NotFiled: return QStringLiteral("not-filed");
    case UploadEnd::Refused: return QStringLiteral("refused");
    case UploadEnd::DirEmpty: return QStringLiteral("dir-empty");
    case UploadEnd::NetFailed: return QStringLiteral("net-failed");
    case UploadEnd::UploadError: return QStringLiteral("upload-error");
    case UploadEnd::Busy: return QStringLiteral("busy");
    }
    // Reached only for a value outside the listed ends; "end" is then an empty string.
    return QString();
}

int runUploadRecords(const QStringList &args)
{
    CommandParser parser("upload-records");
    parser.addOption({"host", "record server host (FactoryRecord/ServerHost)", "H"});
    parser.addOption({"port", "record server port (FactoryRecord/ServerPort)", "P"});
    parser.addOption({"ca", "trusted CA certificates, PEM (FactoryRecord/CaFile)", "FILE"});
    parser.addJsonOption();
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    const bool json = parser.json();

    // The settings supply every field first, and each flag given overrides only its own field. For
    // example, --host alone keeps the port and CA file from the settings.
    UploadOptions options = UploadOptions::fromSettings();
    if (parser.isSet("host"))
        options.host = parser.value("host");
    if (parser.isSet("port")) {
        bool ok = false;
        // toInt clears ok on text that is not a number. The range check also refuses "0" and
        // "70000". fail prints the reason and returns the command's usage exit code.
        options.port = parser.value("port").toInt(&ok);
        if (!ok || options.port < 1 || options.port > 65535)
            return parser.fail(QStringLiteral("--port takes a number from 1 to 65535"));
    }
    if (parser.isSet("ca"))
        options.caFile = parser.value("ca");

    RecordUploader uploader(options);
    // The boxes of the tab: the summary and its failure causes go to standard output,
    // every other text to standard error, at the moment the tab would show it.
    QObject::connect(&uploader, &RecordUploader::message, [](const QString &title, const QString &text) {
        if (title != QLatin1String("load"))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const UploadOutcome outcome = uploader.uploadRecords();
    // Under --json one document is printed whatever the end. In text mode nothing goes to standard
    // output when the summary is empty, as it is when the run ended early.
    if (json)
        printJsonDocument(QJsonObject{{"end", endName(outcome.end)},
                                      {"uploaded", outcome.uploaded},
                                      {"failed", outcome.failed},
                                      {"total", outcome.total},
                                      {"summary", outcome.summary},
                                      {"failureReasons", QJsonArray::fromStringList(outcome.failureReasons)}});
    else if (!outcome.summary.isEmpty())
        std::printf("%s\n", qPrintable((QStringList{outcome.summary} + outcome.failureReasons).join(QLatin1Char('\n'))));
    std::fflush(stdout);
    switch (outcome.end) {
    // Exit 0 only when the run completed with no failed record. Completed with failed = 1 gives 1,
    // and every other end gives 2, matching the exit codes listed below.
    case UploadEnd::Completed: return outcome.failed == 0 ? 0 : 1;
    default: return 2;
    }
}

CommandRegistration uploadRecordsCommand(
    {"upload-records", "[--host H] [--port P] [--ca FILE] [--json]",
     "send the queued factory records to the record server; prints the summary and why records failed", runUploadRecords,
     "0  every record was accepted\n"
     "1  some were not\n"
     "2  bad arguments, or the run was refused or ended early (no server, empty queue, another upload of the same "
     "folder running, network or upload error, results not filed)",
     "end             string, how the run ended: completed, not-filed, refused, dir-empty, net-failed, upload-error, busy\n"
     "uploaded        integer, records the server accepted\n"
     "failed          integer, records it did not\n"
     "total           integer, records sent\n"
     "summary         string, the summary line the text output prints (empty when the run ended early)\n"
     "failureReasons  array of strings, why records failed: a cause and its count each (\"connection refused: 2\")"});

} // namespace
