// brevikctl oem-cipher, product-db and provision: the OEM ID tab's cipher, product
// database and provisioning run without a screen, on the same code.
#include "cli/command.h"

#include "core/appdir.h"
#include "core/settings.h"
#include "device/devicerow.h"
#include "device/devicestore.h"
#include "device/searchresults.h"
#include "oem/factoryloghookup.h"
#include "oem/oemcipher.h"
#include "oem/oemprovisioner.h"
#include "oem/productdb.h"
#include "sdk/sdk.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>
#include <optional>

namespace {

constexpr int kDefaultSearchWaitMs = 5000;

// Parses the arguments after the command name. Returns an exit code when the command
// is done already: 0 after --help, 2 (with the usage line) for bad arguments.
std::optional<int> parseArguments(QCommandLineParser &parser, const char *name, const QStringList &args,
                                  int positionalCount)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"}, QStringLiteral("Show this help."));
    parser.addOption(help);
    if (!parser.parse(QStringList{QStringLiteral("brevikctl ") + QLatin1String(name)} + args)) {
        std::fprintf(stderr, "brevikctl %s: %s\n", name, qPrintable(parser.errorText()));
        return cliUsage(name);
    }
    if (parser.isSet(help)) {
        for (const CliCommand &c : cliCommands())
            if (qstrcmp(c.name, name) == 0)
                std::printf("usage: brevikctl %s %s\n%s\n\n", c.name, c.synopsis, c.summary);
        std::printf("%s", qPrintable(parser.helpText().section(QLatin1Char('\n'), 2)));
        return 0;
    }
    if (parser.positionalArguments().size() != positionalCount)
        return cliUsage(name);
    return std::nullopt;
}

// Strict hexadecimal: pairs of digits, nothing else.
std::optional<QByteArray> hexBytes(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
    if (!hex.match(text).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

int runCipher(const QStringList &args)
{
    QCommandLineParser parser;
    parser.addPositionalArgument("KEYHEX", "The 8-byte key as 16 hexadecimal digits.");
    parser.addPositionalArgument("DATAHEX", "The data, a multiple of 8 bytes, in hexadecimal.");
    if (auto done = parseArguments(parser, "oem-cipher", args, 2))
        return *done;
    const auto key = hexBytes(parser.positionalArguments()[0]);
    const auto data = hexBytes(parser.positionalArguments()[1]);
    if (!key || !data || key->size() != 8 || data->isEmpty() || data->size() % 8 != 0) {
        std::fprintf(stderr, "brevikctl oem-cipher: the key must be 8 bytes and the data a multiple of 8 bytes, "
                             "both in hexadecimal\n");
        return cliUsage("oem-cipher");
    }
    QByteArray out(data->size(), '\0');
    oem::desEncrypt(reinterpret_cast<uint8_t *>(out.data()), reinterpret_cast<const uint8_t *>(data->constData()),
                    std::size_t(data->size()), reinterpret_cast<const uint8_t *>(key->constData()), 8);
    std::printf("%s\n", out.toHex().constData());
    return 0;
}

int runProductDb(const QStringList &args)
{
    QCommandLineParser parser;
    const QCommandLineOption db("db", "The product database (default: license.db in the application directory).",
                                "FILE");
    const QCommandLineOption key("key", "The database key (default: the setting ProductDb/Key).", "KEY");
    parser.addOption(db);
    parser.addOption(key);
    if (auto done = parseArguments(parser, "product-db", args, 0))
        return *done;
    ProductDatabase database;
    database.loadProductInfo(parser.isSet(db) ? parser.value(db) : ProductDatabase::defaultPath(applicationDirectory()),
                             (parser.isSet(key) ? parser.value(key) : Settings::text(Setting::ProductDbKey)).toUtf8());
    std::printf("%s\n%s\n%s\n", qPrintable(database.dbState()), database.oemId().toUtf8().constData(),
                database.dbError().constData());
    return database.dbState() == QLatin1String("ok") ? 0 : 1;
}

int runProvision(const QStringList &args)
{
    QCommandLineParser parser;
    const QCommandLineOption setOemId("set-oemid", "Write the product database's OEM ID.");
    const QCommandLineOption allowRepeat("allow-repeat", "Also to devices that already carry an OEM ID.");
    const QCommandLineOption h264("h264", "Switch H.265X off.");
    const QCommandLineOption modifyIp("modify-ip", "Repair IP conflicts first (also on with UpgradeInfo/ModifyIP).");
    const QCommandLineOption wait("wait", "How long the search listens (default 5000).", "MS");
    parser.addOptions({setOemId, allowRepeat, h264, modifyIp, wait});
    if (auto done = parseArguments(parser, "provision", args, 0))
        return *done;
    int waitMs = kDefaultSearchWaitMs;
    if (parser.isSet(wait)) {
        bool ok = false;
        waitMs = parser.value(wait).toInt(&ok);
        if (!ok || waitMs < 0)
            return cliUsage("provision");
    }
    if (parser.isSet(allowRepeat) && !parser.isSet(setOemId)) {
        std::fprintf(stderr, "brevikctl provision: --allow-repeat goes with --set-oemid\n");
        return cliUsage("provision");
    }
    ProvisionOptions options;
    options.setOemId = parser.isSet(setOemId);
    options.allowRepeat = parser.isSet(allowRepeat);
    options.h264 = parser.isSet(h264);
    options.modifyIp = parser.isSet(modifyIp) || Settings::integer(Setting::ModifyIP) != 0;
    if (!options.setOemId && !options.h264) {
        std::fprintf(stderr, "%s\n", qPrintable(QCoreApplication::translate("SetOEMID", "Please choose way")));
        return 2;
    }

    ProductDatabase database;
    database.loadProductInfo(ProductDatabase::defaultPath(applicationDirectory()),
                             Settings::text(Setting::ProductDbKey).toUtf8());
    const FactoryLogHookup log = factoryLogHookup(applicationDirectory());
    DeviceStore store;
    OemProvisioner provisioner(store);
    provisioner.setProductInfo(database.oemId(), database.dbState(), database.dbError());
    provisioner.setFactoryLog(log.dirsOk, log.writer);
    provisioner.setKeyPositions(OemProvisioner::keyPositionsFromSettings());
    // Refused before anything goes out to the LAN.
    if (const auto refusal = provisioner.refusal()) {
        std::fprintf(stderr, "%s\n", refusal->text.toUtf8().constData());
        return 2;
    }
    int recordFailures = 0;
    QObject::connect(&provisioner, &OemProvisioner::recordWriteFailed, &provisioner,
                     [&recordFailures](int row, const QString &error) {
                         ++recordFailures;
                         std::fprintf(stderr, "%s (row %d: %s)\n",
                                      qPrintable(QCoreApplication::translate("SetOEMID", "Creat logfile Failed")),
                                      row + 1, qPrintable(error));
                     });

    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);
    struct SdkRelease {
        ~SdkRelease() { SdkCleanup(); }
    } sdkRelease;
    std::vector<SDK_SEARCH_RECORD> found;
    if (!searchDevicesOrdered(waitMs, found)) {
        std::fprintf(stderr, "brevikctl: search failed (error %d)\n", SdkGetLastError());
        return 1;
    }
    for (const SDK_SEARCH_RECORD &record : found)
        if (auto row = deviceRowFromSearch(record, TabKind::Oem, store.rowCount()))
            store.appendRow(row->record, row->cells);

    provisioner.run(options);

    bool allAsAsked = true;
    const auto outcomes = provisioner.outcomes();
    for (int row = 0; row < store.rowCount(); ++row) {
        const QString line =
            QStringList{store.cellText(row, 1), store.cellText(row, 2), store.cellText(row, 3)}.join('\t');
        std::printf("%s\n", line.toUtf8().constData());
        const auto it = outcomes.find(row);
        const bool oemOk = !options.setOemId || (it != outcomes.end() && it->second.oemIdAsExpected);
        const bool h264Ok = !options.h264 || (it != outcomes.end() && it->second.h264Switched);
        allAsAsked = allAsAsked && oemOk && h264Ok;
    }
    std::fflush(stdout);
    return allAsAsked && recordFailures == 0 ? 0 : 1;
}

CommandRegistration cipherCommand({"oem-cipher", "KEYHEX DATAHEX",
                                   "encrypt data (a multiple of 8 bytes) with the OEM cipher; prints lower-case hex",
                                   runCipher});
CommandRegistration productDbCommand({"product-db", "[--db FILE] [--key KEY]",
                                      "load the product database; prints its state, OEM ID and error on three lines",
                                      runProductDb});
CommandRegistration provisionCommand(
    {"provision", "[--set-oemid] [--allow-repeat] [--h264] [--modify-ip] [--wait MS]",
     "search once and provision every device found; one line per device: IP, result, H.265X result",
     runProvision});

} // namespace
