// brevikctl oem-cipher, product-db and provision: the OEM ID tab's cipher, product
// database and provisioning run without a screen, on the same code.
#include "cli/command.h"
#include "cli/provisionline.h"
#include "cli/watchloop.h"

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
#include "upgrade/ziputil.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <optional>

namespace {

constexpr int kDefaultSearchWaitMs = 5000;

// Texts from the database or a device, printed so that no control character reaches the
// terminal or cuts the line.
QByteArray terminalText(const QString &text)
{
    return escapeControlCharacters(text).toUtf8();
}

// Strict hexadecimal: pairs of digits, nothing else. Checked digit by digit: a pattern
// match gives up on long texts and would make valid digits look invalid.
std::optional<QByteArray> hexBytes(const QString &text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

int runCipher(const QStringList &args)
{
    CommandParser parser("oem-cipher", 2);
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    const auto key = hexBytes(parser.positionalArguments()[0]);
    const auto data = hexBytes(parser.positionalArguments()[1]);
    // Each refusal says what is wrong; the data's length is bounded only by the command line.
    if (!key || key->size() != 8)
        return parser.fail(QStringLiteral("the key must be 8 bytes (16 hexadecimal digits)"));
    if (!data)
        return parser.fail(QStringLiteral("the data must be hexadecimal digits in pairs"));
    // The cipher works on whole 8-byte blocks and no padding is added. For example, 24 digits give
    // 12 bytes and are refused with "12 bytes given", while 32 digits give 16 bytes, two blocks.
    // An empty text passes hexBytes but is refused here.
    if (data->isEmpty() || data->size() % 8 != 0)
        return parser.fail(QStringLiteral("the data must be a multiple of 8 bytes (16 hexadecimal digits), "
                                          "%1 bytes given").arg(data->size()));
    // The output has the same size as the input, so a two-block input gives two blocks out.
    QByteArray out(data->size(), '\0');
    oem::desEncrypt(reinterpret_cast<uint8_t *>(out.data()), reinterpret_cast<const uint8_t *>(data->constData()),
                    std::size_t(data->size()), reinterpret_cast<const uint8_t *>(key->constData()), 8);
    // toHex writes lower-case digits, which is the form the registration promises.
    std::printf("%s\n", out.toHex().constData());
    return 0;
}

int runProductDb(const QStringList &args)
{
    CommandParser parser("product-db");
    parser.addOption({"db", "the product database (default: license.db in the application directory)", "FILE"});
    parser.addOption({"key", "the database key (default: the setting ProductDb/Key)", "KEY"});
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    ProductDatabase database;
    // The key reaches the database as the UTF-8 bytes of the option or of the setting. Provision
    // reads from the same setting but always uses the default path.
    database.loadProductInfo(
        parser.isSet("db") ? parser.value("db") : ProductDatabase::defaultPath(applicationDirectory()),
        (parser.isSet("key") ? parser.value("key") : Settings::text(Setting::ProductDbKey)).toUtf8());
    // Three lines are always printed, even when loading failed: state, OEM ID, error. An empty OEM
    // ID or error still gives an empty line, so a reader can count on three lines.
    std::printf("%s\n%s\n%s\n", terminalText(database.dbState()).constData(),
                terminalText(database.oemId()).constData(),
                terminalText(QString::fromUtf8(database.dbError())).constData());
    // Only the exact state text "ok" gives 0. Any other state exits 1, and the three lines are
    // printed either way.
    return database.dbState() == QLatin1String("ok") ? 0 : 1;
}

int runProvision(const QStringList &args)
{
    CommandParser parser("provision");
    parser.addOption({"set-oemid", "write the product database's OEM ID"});
    parser.addOption({"allow-repeat", "also to devices that already carry an OEM ID"});
    parser.addOption({"h264", "switch H.265X off"});
    parser.addOption({"modify-ip", "repair IP conflicts first (also on with UpgradeInfo/ModifyIP)"});
    parser.addWaitOption(kDefaultSearchWaitMs);
    parser.addJsonOption();
    addWatchOptions(parser);
    if (const auto exitCode = parser.parse(args))
        return *exitCode;
    // A nullopt means the parser has already reported the bad value, so only the code for bad
    // arguments is returned.
    const std::optional<int> waitMs = parser.waitMs(kDefaultSearchWaitMs);
    if (!waitMs)
        return 2;
    const std::optional<WatchOptions> watch = watchOptions(parser, *waitMs);
    if (!watch)
        return 2;
    // --allow-repeat only changes how an OEM ID is written, so it is refused when no OEM ID is to
    // be written.
    if (parser.isSet("allow-repeat") && !parser.isSet("set-oemid"))
        return parser.fail(QStringLiteral("--allow-repeat goes with --set-oemid"));
    ProvisionOptions options;
    options.setOemId = parser.isSet("set-oemid");
    options.allowRepeat = parser.isSet("allow-repeat");
    options.h264 = parser.isSet("h264");
    // The setting can switch IP repair on without the flag, but the flag cannot switch it off.
    options.modifyIp = parser.isSet("modify-ip") || Settings::integer(Setting::ModifyIP) != 0;
    // A run must write an OEM ID, switch H.265X off, or both. --modify-ip alone is not a way, and
    // the refusal uses the OEM ID tab's own translated text.
    if (!options.setOemId && !options.h264) {
        std::fprintf(stderr, "%s\n", qPrintable(QCoreApplication::translate("SetOEMID", "Please choose way")));
        return 2;
    }

    ProductDatabase database;
    // Provision has no --db or --key. It reads license.db from the application directory with the
    // setting's key, once, before any search.
    database.loadProductInfo(ProductDatabase::defaultPath(applicationDirectory()),
                             Settings::text(Setting::ProductDbKey).toUtf8());
    const FactoryLogHookup log = factoryLogHookup(applicationDirectory());
    int recordFailures = 0;
    // The same setup is used for the single run's provisioner and is handed to ProvisionLineWork
    // for --watch. Every provisioner therefore gets the same product info, factory log and key
    // positions, and counts into the one recordFailures, which is captured by reference.
    const auto configure = [&](OemProvisioner &provisioner) {
        provisioner.setProductInfo(database.oemId(), database.dbState(), database.dbError());
        provisioner.setFactoryLog(log.dirsOk, log.writer, log.check);
        provisioner.setKeyPositions(OemProvisioner::keyPositionsFromSettings());
        // The provisioner is the connection's context, so the connection ends with it. The row is
        // printed one-based, so row index 0 shows as "row 1".
        QObject::connect(&provisioner, &OemProvisioner::recordWriteFailed, &provisioner,
                         [&recordFailures](int row, const QString &error) {
                             ++recordFailures;
                             std::fprintf(stderr, "%s (row %d: %s)\n",
                                          qPrintable(QCoreApplication::translate("SetOEMID", "Creat logfile Failed")),
                                          row + 1, terminalText(error).constData());
                         });
    };
    // The store starts empty; in a single run it is filled from the search below, and the
    // provisioner works on those rows.
    DeviceStore store;
    OemProvisioner provisioner(store);
    configure(provisioner);
    // Refused before anything goes out to the LAN.
    if (const auto refusal = provisioner.refusal()) {
        std::fprintf(stderr, "%s\n", terminalText(refusal->text).constData());
        return 2;
    }

    // The SDK stays set up until the function returns, covering both the watch loop and the single
    // search. A refusal above returns before it is created.
    const ScopedSdk sdk;
    if (watch->watch) {
        ProvisionLineWork work(options, configure);
        const LineSummary summary = runWatchLoop(*watch, work);
        // Both conditions must hold: the loop's summary must be clean and no factory record may
        // have failed.
        return lineExitCode(summary) == 0 && recordFailures == 0 ? 0 : 1;
    }
    std::vector<SDK_SEARCH_RECORD> found;
    // On failure the SDK's last error code is printed, and the exit is 1, not 2, because the
    // arguments were fine.
    if (!searchDevicesOrdered(*waitMs, found)) {
        std::fprintf(stderr, "brevikctl: search failed (error %d)\n", SdkGetLastError());
        return 1;
    }
    // Records that deviceRowFromSearch turns down are skipped. The current row count is passed in
    // so each new row gets the next index.
    for (const SDK_SEARCH_RECORD &record : found)
        if (auto row = deviceRowFromSearch(record, TabKind::Oem, store.rowCount()))
            store.appendRow(row->record, row->cells);

    provisioner.run(options);

    bool allAsAsked = true;
    const auto outcomes = provisioner.outcomes();
    QJsonArray devices;
    for (int row = 0; row < store.rowCount(); ++row) {
        // allAsAsked stays true only while every row succeeds. An empty store leaves it true, so
        // finding no device still exits 0 when no record failed.
        const bool success = provisionSucceeded(options, outcomes, row);
        allAsAsked = allAsAsked && success;
        if (parser.json()) {
            devices.append(provisionDeviceJson(store, row, success));
            continue;
        }
        // Cells 1, 2 and 3 are printed as the IP, result and H.265X result. Each is escaped on its
        // own before the tabs are added, so a tab inside a cell cannot shift the columns.
        const QByteArray line = terminalText(store.cellText(row, 1)) + '\t' + terminalText(store.cellText(row, 2)) +
                                '\t' + terminalText(store.cellText(row, 3));
        std::printf("%s\n", line.constData());
    }
    if (parser.json())
        printJsonDocument(QJsonObject{{"devices", devices}, {"recordWriteFailures", recordFailures}});
    std::fflush(stdout);
    return allAsAsked && recordFailures == 0 ? 0 : 1;
}

CommandRegistration cipherCommand({"oem-cipher", "KEYHEX DATAHEX",
                                   "encrypt data (a multiple of 8 bytes) with the OEM cipher; prints lower-case hex",
                                   runCipher});
CommandRegistration productDbCommand(
    {"product-db", "[--db FILE] [--key KEY]",
     "load the product database; prints its state, OEM ID and error on three lines", runProductDb,
     "0  the database's state is \"ok\"\n1  it is not\n2  bad arguments", nullptr,
     "license.db is an SQLCipher database in the application folder, encrypted with the key of the\n"
     "setting ProductDb/Key in Config.ini (default Brevik7, 7 bytes). Its table productinfo holds an\n"
     "integer key and the OEM ID text; the first non-empty OEM ID, without the spaces around it, is the\n"
     "one written. Make it with the sqlcipher tool (Debian package sqlcipher):\n"
     "  sqlcipher license.db\n"
     "  sqlite> PRAGMA key = 'Brevik7';\n"
     "  sqlite> CREATE TABLE productinfo (id INTEGER PRIMARY KEY, oemid TEXT);\n"
     "  sqlite> INSERT INTO productinfo VALUES (1, 'BRV-2024');\n"
     "  sqlite> .quit\n"
     "An OEM ID is UTF-8 text of at most 31 bytes without commas or control characters. The OEM ID\n"
     "tab reads the file again when it has changed; a run of provision reads it at its start."});
CommandRegistration provisionCommand(
    {"provision", "[--set-oemid] [--allow-repeat] [--h264] [--modify-ip] [--wait MS] [--json] "
                  "[--watch [--every S] [--retry-failed]]",
     "search once and provision every device found; one line per device: IP, result, H.265X result",
     runProvision,
     "0  every device found got what was asked and every factory record was written\n"
     "1  a device did not, a record could not be written, or the search failed\n"
     "2  bad arguments, no way chosen, or the run refused before anything went out (product database, "
     "record folders)\n"
     "with --watch: 0 when no device of the run failed (each counted by its last end) and every record was "
     "written, 1 otherwise (also when the output could not be written: the run then stops searching and lets "
     "the device in progress finish)",
     "devices                array, one object per device found, in table order\n"
     "devices[].ip           string, its address\n"
     "devices[].result       string, the row's result text\n"
     "devices[].h265xResult  string, the row's H.265X result text\n"
     "devices[].success      boolean, true when the device got everything asked (not when it kept another ID)\n"
     "recordWriteFailures    integer, factory records that could not be written",
     "--watch is line mode: it searches every --every seconds (--wait long), provisions each device it has\n"
     "not seen in this run (by MAC) once, one after another, and prints one line per device as it ends with\n"
     "the count so far. A device that succeeded is not worked again; one that failed only with\n"
     "--retry-failed, after it was gone from a search. SIGINT or SIGTERM stops the searching; the device in\n"
     "progress and those found before finish, then the summary. With --json the output is JSON Lines: each\n"
     "device's object as devices[] has it, as it ends, then {\"summary\": {\"succeeded\": N, \"failed\": M}}."});

} // namespace
