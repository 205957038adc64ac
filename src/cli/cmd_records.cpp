// brevikctl upload-records: one upload run of the queued factory records, as the OEM ID
// tab's "uploadsetedlog" button runs it, with the server taken from the settings unless
// given here.
#include "cli/command.h"

#include "oem/recorduploader.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

int runUploadRecords(const QStringList &args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Send the queued factory records to the record server. Prints the summary; exit 0 when every "
        "record was accepted, 1 when some failed, 2 when the run was refused or ended early."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Record server host (FactoryRecord/ServerHost)."),
                                  QStringLiteral("H"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Record server port (FactoryRecord/ServerPort)."),
                                  QStringLiteral("P"));
    const QCommandLineOption ca(QStringLiteral("ca"),
                                QStringLiteral("Trusted CA certificates, PEM (FactoryRecord/CaFile)."),
                                QStringLiteral("FILE"));
    parser.addOptions({help, host, port, ca});
    if (!parser.parse(QStringList{QStringLiteral("upload-records")} + args) || !parser.positionalArguments().isEmpty()) {
        if (!parser.errorText().isEmpty())
            std::fprintf(stderr, "brevikctl: %s\n", qPrintable(parser.errorText()));
        return cliUsage("upload-records");
    }
    if (parser.isSet(help)) {
        std::printf("usage: brevikctl upload-records [--host H] [--port P] [--ca FILE]\n\n%s\n",
                    qPrintable(parser.helpText().section(QLatin1Char('\n'), 2)));
        return 0;
    }

    UploadOptions options = UploadOptions::fromSettings();
    if (parser.isSet(host))
        options.host = parser.value(host);
    if (parser.isSet(port)) {
        bool ok = false;
        options.port = parser.value(port).toInt(&ok);
        if (!ok || options.port < 1 || options.port > 65535)
            return cliUsage("upload-records");
    }
    if (parser.isSet(ca))
        options.caFile = parser.value(ca);

    RecordUploader uploader(options);
    // The boxes of the tab: the summary goes to standard output, every other text to
    // standard error, at the moment the tab would show it.
    QObject::connect(&uploader, &RecordUploader::message, [](const QString &title, const QString &text) {
        if (title != QLatin1String("load"))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const UploadOutcome outcome = uploader.uploadRecords();
    if (!outcome.summary.isEmpty())
        std::printf("%s\n", qPrintable(outcome.summary));
    std::fflush(stdout);
    switch (outcome.end) {
    case UploadEnd::Completed: return outcome.failed == 0 ? 0 : 1;
    default: return 2;
    }
}

CommandRegistration uploadRecordsCommand({"upload-records", "[--host H] [--port P] [--ca FILE]",
                                          "send the queued factory records to the record server; prints the summary",
                                          runUploadRecords});

} // namespace
