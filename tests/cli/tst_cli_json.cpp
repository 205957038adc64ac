// brevikctl for scripts: the --json documents of search and upgrade against the schemas
// kept in docs/schema, the keys each command's help documents against those schemas, and
// every command's --help, error style and exit-code table.
#include "common/devsimfixture.h"
#include "common/packagemaker.h"
#include "common/recordqueue.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#define BREVIKCTL_PATH BREVIK_BIN_DIR "/brevikctl"

namespace {

// Handed to brevikctl as BREVIK_PASSWORD and set as the admin password of every simulated device.
// The JSON tests then assert that neither output stream ever contains it.
const char *const kSecret = "json-pw";

// The part of JSON Schema the schemas use: type, required, properties,
// additionalProperties (false), items, enum, minimum. A schema with any other keyword is
// refused, so a schema never relies on a check this validator would silently skip.
class SchemaValidator
{
public:
    // Empty when the value conforms; otherwise the first violation, with its path.
    static QString check(const QJsonObject &schema, const QJsonValue &value, const QString &path = QStringLiteral("$"))
    {
        // Any other keyword fails before the value is looked at. For example, the "pattern" in the
        // unknown-keyword row gives "does not check" even though "a" would match.
        static const QSet<QString> known = {"$schema", "$id", "title", "description", "type", "required",
                                            "properties", "additionalProperties", "items", "enum", "minimum"};
        for (const QString &key : schema.keys())
            if (!known.contains(key))
                return path + ": the schema uses \"" + key + "\", which this validator does not check";

        if (schema.contains("type")) {
            const QJsonValue type = schema["type"];
            // "type" may be one name or an array of names; wrapping a single name lets one loop
            // treat both. For example, ["string","null"] accepts null.
            const QJsonArray types = type.isArray() ? type.toArray() : QJsonArray{type};
            bool matched = false;
            for (const QJsonValue &t : types)
                matched = matched || isOfType(t.toString(), value);
            if (!matched)
                return path + ": expected " + QJsonDocument(QJsonArray(types)).toJson(QJsonDocument::Compact) + ", got "
                       + typeName(value);
        }
        // QJsonArray::contains compares whole JSON values, so 1 and "1" are different members.
        if (schema.contains("enum") && !schema["enum"].toArray().contains(value))
            return path + ": " + valueText(value) + " is not one of the allowed values";
        // Only numbers are compared; a non-number under "minimum" passes here and is left to the
        // type check.
        if (schema.contains("minimum") && value.isDouble() && value.toDouble() < schema["minimum"].toDouble())
            return path + ": below the minimum";
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            // Without "properties" this is empty: every key counts as additional, and no key is
            // checked deeper.
            const QJsonObject properties = schema["properties"].toObject();
            // Required keys are checked before additional ones, so a value that both lacks a key
            // and has an extra one reports the missing key.
            for (const QJsonValue &key : schema["required"].toArray())
                if (!object.contains(key.toString()))
                    return path + ": missing required key \"" + key.toString() + "\"";
            if (schema.contains("additionalProperties")) {
                // true, or a schema as additionalProperties, is refused rather than ignored.
                if (schema["additionalProperties"] != QJsonValue(false))
                    return path + ": only \"additionalProperties\": false is checked";
                for (const QString &key : object.keys())
                    if (!properties.contains(key))
                        return path + ": key \"" + key + "\" is not allowed";
            }
            // Recursion only follows keys listed in "properties", extending the path by ".key",
            // e.g. "$.n".
            for (auto it = object.begin(); it != object.end(); ++it)
                if (properties.contains(it.key())) {
                    const QString error = check(properties[it.key()].toObject(), it.value(), path + "." + it.key());
                    if (!error.isEmpty())
                        return error;
                }
        }
        // "items" is one schema applied to every element, with the path indexed from 0. In the
        // array-item row, the 2 in ["x",2] is reported as "$.list[1]".
        if (value.isArray() && schema.contains("items")) {
            const QJsonArray items = value.toArray();
            for (qsizetype i = 0; i < items.size(); ++i) {
                const QString error =
                    check(schema["items"].toObject(), items[i], path + "[" + QString::number(i) + "]");
                if (!error.isEmpty())
                    return error;
            }
        }
        // Every check above returns at once, so only the first violation found is reported.
        return QString();
    }

    // The keys a command's help documents: top-level keys and the keys of the objects in
    // top-level arrays ("devices[].ip").
    static QSet<QString> documentedPaths(const QJsonObject &schema)
    {
        // Only one level is followed: a property's own name, plus the names under its "items"
        // "properties". For example, "devices" with items {ip, mac} gives devices, devices[].ip
        // and devices[].mac. A property without "items" reads an empty object and adds only its
        // own name.
        QSet<QString> paths;
        const QJsonObject properties = schema["properties"].toObject();
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            paths.insert(it.key());
            const QJsonObject items = it.value().toObject()["items"].toObject();
            for (const QString &inner : items["properties"].toObject().keys())
                paths.insert(it.key() + "[]." + inner);
        }
        return paths;
    }

private:
    static bool isOfType(const QString &type, const QJsonValue &v)
    {
        if (type == "object")
            return v.isObject();
        if (type == "array")
            return v.isArray();
        if (type == "string")
            return v.isString();
        if (type == "boolean")
            return v.isBool();
        if (type == "null")
            return v.isNull();
        if (type == "number")
            return v.isDouble();
        // QJsonValue keeps every number as a double, so an integer is a double equal to its
        // truncation: 3 passes, 1.5 does not.
        if (type == "integer")
            return v.isDouble() && v.toDouble() == double(qint64(v.toDouble()));
        // An unknown type name matches nothing, so a schema using it rejects every value.
        return false;
    }
    static QString typeName(const QJsonValue &v)
    {
        switch (v.type()) {
        case QJsonValue::Object: return "object";
        case QJsonValue::Array: return "array";
        case QJsonValue::String: return "string";
        case QJsonValue::Bool: return "boolean";
        case QJsonValue::Double: return "number";
        case QJsonValue::Null: return "null";
        // Reached for QJsonValue::Undefined, the result of looking up a key an object lacks.
        default: return "undefined";
        }
    }
    static QString valueText(const QJsonValue &v)
    {
        // QJsonDocument cannot serialise a bare scalar, so the value goes into a one-element array
        // and the brackets are cut off. For example, "c" becomes ["c"] and then "c" with its
        // quotes, as the enum row expects.
        return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
};

QJsonObject schemaFile(const QString &name)
{
    // For example, "search" reads docs/schema/brevikctl-search.schema.json under the source
    // directory.
    QFile f(QStringLiteral(BREVIK_SOURCE_DIR "/docs/schema/brevikctl-%1.schema.json").arg(name));
    // An unreadable file gives an empty object. That has no keywords, so check() accepts anything
    // against it; only helpDocumentsTheSchemasKeys refuses an empty schema explicitly.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QJsonObject parsed(const char *json)
{
    // Test values are wrapped as {"v": ...} so that one row can carry any JSON value, scalars
    // included, through an object parse.
    return QJsonDocument::fromJson(json).object();
}

struct Run {
    // Left at -1 when the run timed out or did not exit normally, so it never equals an expected
    // code.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run brevikctl(const QStringList &args, const QString &appDir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every run gets the given directory as BREVIK_APP_DIR and the shared password in its
    // environment.
    env.insert("BREVIK_APP_DIR", appDir);
    env.insert("BREVIK_PASSWORD", kSecret);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BREVIKCTL_PATH), args);
    Run r;
    // Bounded at two minutes. On timeout the process is killed and reaped, and the Run keeps
    // exitCode -1 and empty output.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash also maps to -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Standard output as one JSON object, and nothing else.
QJsonObject document(const Run &r, QString *error)
{
    // The error is only written on failure, never cleared. The callers reuse one QString, and they
    // assert it is empty after every step before reusing it.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &parseError);
    // Output that is a top-level array, or an object followed by other text, fails the parse. That
    // is how "nothing else" is enforced.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        *error = "standard output is not one JSON object: " + parseError.errorString() + "\n"
                 + QString::fromLocal8Bit(r.out);
    return doc.object();
}

// A device that accepts admin with kSecret and burns in 200 ms. A "faults" key is only added when
// faults are given.
QJsonObject device(const QString &name, const QString &ip, const QJsonObject &faults = {})
{
    QJsonObject d = DevSimFixture::device(name, ip);
    d["burnMs"] = 200;
    d["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", kSecret}}};
    if (!faults.isEmpty())
        d["faults"] = faults;
    return d;
}

} // namespace

// m_tmp is the app directory for most runs and the place where packages, images and reports are
// written.
class TestCliJson : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

private slots:
    void validator_data()
    {
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("violation");  // empty: conforms
        // One schema that uses every supported keyword; each row breaks exactly one rule of it.
        const QByteArray device = R"({"type":"object","required":["ip","ok"],"additionalProperties":false,
            "properties":{"ip":{"type":"string"},"ok":{"type":"boolean"},"n":{"type":"integer","minimum":0},
                          "end":{"type":"string","enum":["a","b"]},
                          "list":{"type":"array","items":{"type":"string"}}}})";
        const auto row = [&](const char *name, const char *value, const char *violation) {
            QTest::newRow(name) << device << QByteArray(value) << QString::fromUtf8(violation);
        };
        row("conforms", R"({"v":{"ip":"1","ok":true,"n":3,"end":"b","list":["x"]}})", "");
        // A number where "ip" must be a string.
        row("wrong type", R"({"v":{"ip":1,"ok":true}})", "$.ip: expected");
        row("missing key", R"({"v":{"ip":"1"}})", "missing required key \"ok\"");
        row("extra key", R"({"v":{"ip":"1","ok":false,"x":0}})", "key \"x\" is not allowed");
        row("not in enum", R"({"v":{"ip":"1","ok":true,"end":"c"}})", "$.end: \"c\" is not one");
        // 1.5 fails the "integer" type test, so the message is a type mismatch, not a minimum.
        row("not an integer", R"({"v":{"ip":"1","ok":true,"n":1.5}})", "$.n: expected");
        row("below minimum", R"({"v":{"ip":"1","ok":true,"n":-1}})", "$.n: below");
        row("array item", R"({"v":{"ip":"1","ok":true,"list":["x",2]}})", "$.list[1]: expected");
        QTest::newRow("unknown keyword") << QByteArray(R"({"type":"string","pattern":"^a"})")
                                         << QByteArray(R"({"v":"a"})") << "does not check";
    }
    void validator()
    {
        QFETCH(QByteArray, schema);
        QFETCH(QByteArray, value);
        QFETCH(QString, violation);
        const QString error = SchemaValidator::check(QJsonDocument::fromJson(schema).object(), parsed(value)["v"]);
        // Rows name a fragment of the expected message, matched as a substring.
        if (violation.isEmpty())
            QVERIFY2(error.isEmpty(), qPrintable(error));
        else
            QVERIFY2(error.contains(violation), qPrintable(error));
    }

    // The keys each command's --help lists are exactly those of its schema.
    void helpDocumentsTheSchemasKeys_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("schema");
        QTest::newRow("search") << "search" << "search";
        QTest::newRow("upgrade") << "upgrade" << "upgrade";
        // Several commands share a schema: logo with upgrade, reset-config and reboot with
        // batch-operation, and the two ONVIF operations with onvif-operation.
        QTest::newRow("logo") << "logo" << "upgrade";
        QTest::newRow("provision") << "provision" << "provision";
        QTest::newRow("upload-records") << "upload-records" << "upload-records";
        QTest::newRow("reset-config") << "reset-config" << "batch-operation";
        QTest::newRow("reboot") << "reboot" << "batch-operation";
        QTest::newRow("inspect") << "inspect" << "inspect";
        QTest::newRow("onvif-search") << "onvif-search" << "onvif-search";
        QTest::newRow("onvif-info") << "onvif-info" << "onvif-info";
        QTest::newRow("onvif-upgrade") << "onvif-upgrade" << "onvif-upgrade";
        QTest::newRow("onvif-reboot") << "onvif-reboot" << "onvif-operation";
        QTest::newRow("onvif-reset") << "onvif-reset" << "onvif-operation";
    }
    void helpDocumentsTheSchemasKeys()
    {
        QFETCH(QString, command);
        QFETCH(QString, schema);
        const QJsonObject s = schemaFile(schema);
        QVERIFY2(!s.isEmpty(), qPrintable("no schema " + schema));
        const Run help = brevikctl({command, "--help"}, m_tmp.path());
        QCOMPARE(help.exitCode, 0);
        // The leading newline makes the header match only at the start of a line.
        const qsizetype section = help.out.indexOf("\nJSON output (--json):\n");
        QVERIFY2(section >= 0, help.out.constData());
        QSet<QString> documented;
        // Splitting from the leading newline gives an empty piece and then the header, and mid(2)
        // skips both. The keys end at the first line not indented by two spaces.
        for (const QByteArray &line : help.out.mid(section).split('\n').mid(2)) {
            if (!line.startsWith("  "))
                break;
            // "KEY[, KEY]  meaning": two spaces at least end the keys.
            const QString keys = QString::fromUtf8(line.trimmed()).section(QRegularExpression("\\s{2,}"), 0, 0);
            for (const QString &key : keys.split(QLatin1Char(','), Qt::SkipEmptyParts))
                documented.insert(key.trimmed());
        }
        // Set equality: a key only in the help or only in the schema both fail.
        QCOMPARE(documented, SchemaValidator::documentedPaths(s));
    }

    void searchJson()
    {
        QJsonObject noVersion = device("bare", "127.0.180.3");
        // A third device with an empty version checks that empty fields still appear as empty
        // strings, not missing keys.
        noVersion["version"] = "";
        DevSimFixture sim;
        QVERIFY2(sim.start({device("a", "127.0.180.1"), device("b", "127.0.180.2"), noVersion}),
                 qPrintable(sim.error()));

        // The same search run twice, as lines and as JSON, so the two forms can be compared.
        const Run lines = brevikctl({"search", "--wait", "1500"}, m_tmp.path());
        const Run json = brevikctl({"search", "--wait", "1500", "--json"}, m_tmp.path());
        QCOMPARE(lines.exitCode, 0);
        QCOMPARE(json.exitCode, 0);
        QString error;
        const QJsonObject doc = document(json, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = SchemaValidator::check(schemaFile("search"), doc);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // The same fields as the lines, in the same order.
        QStringList fromJson;
        // Each device is rebuilt as the tab-joined line the text mode prints. Matching the lists
        // then also requires the JSON devices to come in the lines' order.
        for (const QJsonValue &v : doc["devices"].toArray()) {
            const QJsonObject d = v.toObject();
            fromJson << QStringList{d["ip"].toString(), d["mac"].toString(), d["version"].toString(),
                                    d["buildDate"].toString(), d["cloudId"].toString()}
                            .join('\t');
        }
        QCOMPARE(fromJson, QString::fromLocal8Bit(lines.out).split('\n', Qt::SkipEmptyParts));
        QCOMPARE(fromJson.size(), 3);
        const QJsonObject bare = doc["devices"].toArray().at(2).toObject();
        QCOMPARE(bare["ip"].toString(), QStringLiteral("127.0.180.3"));
        QCOMPARE(bare["mac"].toString(), QStringLiteral("02:00:7f:00:b4:03"));
        QCOMPARE(bare["version"].toString(), QString());
        QCOMPARE(bare["buildDate"].toString(), QString());
    }

    // One document in place of the live lines and the table: the report's, so standard
    // output and the --report file hold the same.
    void upgradeJson()
    {
        const QString package = m_tmp.filePath("fw.bin");
        QVERIFY(packagemaker::writeZip(package, {{"InstallDesc", packagemaker::installDesc("HW-TEST", "romfs.img")},
                                                 {"romfs.img", packagemaker::pseudoRandom(200000, 5)}}));
        DevSimFixture sim;
        // The second device is given an upgradeResult fault, so one device succeeds and one fails,
        // and the run exits 1.
        QVERIFY2(sim.start({device("ok", "127.0.181.1"), device("fails", "127.0.181.2", {{"upgradeResult", 514}})}),
                 qPrintable(sim.error()));
        const QString report = m_tmp.filePath("report.json");
        const Run run = brevikctl({"upgrade", "--file", package, "--wait", "1500", "--only", "127.0.181.1,127.0.181.2",
                                   "--report", report, "--json"},
                                  m_tmp.path());
        QCOMPARE(run.exitCode, 1);
        QString error;
        const QJsonObject doc = document(run, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = SchemaValidator::check(schemaFile("upgrade"), doc);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QFile f(report);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The --report file must hold exactly the document printed on standard output.
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object(), doc);

        QCOMPARE(doc["hardware"].toString(), QStringLiteral("HW-TEST"));
        const QJsonArray devices = doc["devices"].toArray();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices[0]["ip"].toString(), QStringLiteral("127.0.181.1"));
        QCOMPARE(devices[0]["final"].toString(), QStringLiteral("Upgrade Success"));
        QCOMPARE(devices[0]["success"].toBool(), true);
        QCOMPARE(devices[1]["final"].toString(), QStringLiteral("Upgrade Fail"));
        QCOMPARE(devices[1]["success"].toBool(), false);
        QVERIFY(!devices[0]["statuses"].toArray().isEmpty());
        // The password from the environment never reaches either stream.
        QVERIFY(!run.out.contains(kSecret) && !run.err.contains(kSecret));
    }

    // Every ONVIF command's document against its schema: a camera that succeeds and one
    // that fails in each.
    void onvifJson()
    {
        auto camera = [](const QString &name, const QString &ip, const QString &password) {
            return QJsonObject{{"name", name}, {"ip", ip}, {"port", 8080}, {"password", password},
                               {"scopeName", name}, {"mac", "02:0b:00:00:00:01"}, {"downMs", 300},
                               {"oldAnswerMs", 100}, {"expectedDownTime", 1}};
        };
        DevSimFixture sim;
        // The second camera's password differs from kSecret, so in every command after the search
        // one camera succeeds and one fails.
        QVERIFY2(sim.start({}, 15000, {camera("good", "127.0.185.1", kSecret), camera("other", "127.0.185.2", "x")}),
                 qPrintable(sim.error()));
        const QString fw = m_tmp.filePath("onvif.bin");
        QFile f(fw);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, 'o'));
        f.close();
        // The trailing options shared by every command but onvif-search.
        const QStringList only{"--wait", "1500", "--only", "127.0.185.1,127.0.185.2", "--json"};
        // Each run: its arguments, the schema its document must satisfy, and its exit code (0 for
        // the search, 1 for the mixed outcomes of the rest).
        const struct {
            QStringList args;
            const char *schema;
            int exitCode;
        } runs[] = {
            {{"onvif-search", "--wait", "1500", "--json"}, "onvif-search", 0},
            {QStringList{"onvif-info"} + only, "onvif-info", 1},
            {QStringList{"onvif-upgrade", "--file", fw, "--reboot-wait", "20"} + only, "onvif-upgrade", 1},
            {QStringList{"onvif-reset", "--yes"} + only, "onvif-operation", 1},
            {QStringList{"onvif-reboot"} + only, "onvif-operation", 1},
        };
        for (const auto &r : runs) {
            const Run run = brevikctl(r.args, m_tmp.path());
            QCOMPARE(run.exitCode, r.exitCode);
            QString error;
            const QJsonObject doc = document(run, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            error = SchemaValidator::check(schemaFile(r.schema), doc);
            QVERIFY2(error.isEmpty(), qPrintable(r.args.first() + ": " + error));
            const QJsonArray devices = doc["devices"].toArray();
            QCOMPARE(devices.size(), 2);
            // Sorted before comparing, so only the per-camera outcome is asserted, not the order.
            if (r.exitCode == 1) {
                QStringList oks;
                for (const QJsonValue &d : devices)
                    oks << d["ip"].toString() + (d["ok"].toBool() ? " ok" : " failed");
                oks.sort();
                QVERIFY2(oks == (QStringList{"127.0.185.1 ok", "127.0.185.2 failed"}),
                         qPrintable(r.args.first() + ": " + oks.join(", ")));
            }
            QVERIFY(!run.out.contains(kSecret) && !run.err.contains(kSecret));
        }
    }

    // The logo batch prints the upgrade report's document; the batch operations and the
    // file check print theirs.
    void logoResetAndInspectJson()
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        const QString boot = m_tmp.filePath("boot.jpg");
        QVERIFY(image.save(boot, "JPG"));
        QJsonObject small = device("small", "127.0.182.2");
        // The second device gets logoStart and logoEnd values, and the run expects its final text
        // to be Make Program Failed, while the first succeeds.
        small["logoStart"] = "0x1000";
        small["logoEnd"] = "0x1100";
        DevSimFixture sim;
        QVERIFY2(sim.start({device("rec", "127.0.182.1"), small}), qPrintable(sim.error()));

        const Run logo = brevikctl(
            {"logo", "--boot", boot, "--wait", "1500", "--only", "127.0.182.1,127.0.182.2", "--json"}, m_tmp.path());
        QCOMPARE(logo.exitCode, 1);
        QString error;
        QJsonObject doc = document(logo, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = SchemaValidator::check(schemaFile("upgrade"), doc);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(doc["devices"].toArray().size(), 2);
        QCOMPARE(doc["devices"][0]["final"].toString(), QStringLiteral("Upgrade Success"));
        QCOMPARE(doc["devices"][1]["final"].toString(), QStringLiteral("Make Program Failed"));
        QCOMPARE(doc["devices"][1]["success"].toBool(), false);

        const Run reset =
            brevikctl({"reset-config", "--wait", "1500", "--only", "127.0.182.1", "--json"}, m_tmp.path());
        QCOMPARE(reset.exitCode, 0);
        doc = document(reset, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = SchemaValidator::check(schemaFile("batch-operation"), doc);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(doc["devices"].toArray().size(), 1);
        QCOMPARE(doc["devices"][0]["ip"].toString(), QStringLiteral("127.0.182.1"));
        QCOMPARE(doc["devices"][0]["success"].toBool(), true);

        // inspect is pointed at the JPEG rather than a package; it must still print a valid
        // document, with ok false and at least one problem, and exit 1.
        const Run inspect = brevikctl({"inspect", "--json", boot}, m_tmp.path());
        QCOMPARE(inspect.exitCode, 1);
        doc = document(inspect, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = SchemaValidator::check(schemaFile("inspect"), doc);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(doc["ok"].toBool(), false);
        QVERIFY(!doc["problems"].toArray().isEmpty());
    }

    // A run that ends early still prints its document, the way it ended named; a run whose
    // records failed names their causes as the text output does.
    void uploadRecordsJson_data()
    {
        QTest::addColumn<QList<int>>("records");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<QByteArray>("err");
        // No queue is written, so the run ends before any upload: exit 2, end "dir-empty" and a
        // fixed message on standard error.
        QTest::newRow("empty queue") << QList<int>() << 2 << "dir-empty" << 0 << "" << QStringList()
                                     << QByteArray("the dir is empty\n");
        // Two queued records with nothing listening: both fail with connection refused, and the
        // run exits 1.
        QTest::newRow("nothing listens") << QList<int>{1, 2} << 1 << "completed" << 2
                                         << "loaded0item,failed2item,total2item"
                                         << QStringList{"connection refused: 2"} << QByteArray();
    }
    void uploadRecordsJson()
    {
        QFETCH(QList<int>, records);
        QFETCH(int, exitCode);
        QFETCH(QString, end);
        QFETCH(int, failed);
        QFETCH(QString, summary);
        QFETCH(QStringList, reasons);
        QFETCH(QByteArray, err);
        QTemporaryDir app;
        if (!records.isEmpty())
            QVERIFY(recordqueue::writeQueue(app.path(), records));
        // A port that was free a moment ago: nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.183.1"))));
        const QString port = QString::number(probe.serverPort());
        // Closed before brevikctl starts, so connections to this port are refused.
        probe.close();
        const Run run = brevikctl({"upload-records", "--host", "127.0.183.1", "--port", port, "--json"}, app.path());
        QCOMPARE(run.exitCode, exitCode);
        QString error;
        const QJsonObject doc = document(run, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = SchemaValidator::check(schemaFile("upload-records"), doc);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(doc["end"].toString(), end);
        QCOMPARE(doc["total"].toInt(), records.size());
        QCOMPARE(doc["failed"].toInt(), failed);
        QCOMPARE(doc["summary"].toString(), summary);
        // Converted through QVariant to compare the list. The next line also requires a real
        // array, since a missing key would convert to an empty list too.
        QCOMPARE(doc["failureReasons"].toVariant().toStringList(), reasons);
        QVERIFY(doc["failureReasons"].isArray());
        // Standard error is compared exactly: empty when the run completes.
        QCOMPARE(run.err, err);
    }

    // Every command of the table: --help on standard output with its usage and exit codes,
    // a bad option as "brevikctl <command>: <reason>" and the usage line, exit 2.
    void everyCommandParsesAlike()
    {
        const Run version = brevikctl({"--version"}, m_tmp.path());
        QCOMPARE(version.exitCode, 0);
        // Exactly one line: the name and a three-part version.
        const QRegularExpression versionLine("^brevikctl \\d+\\.\\d+\\.\\d+\n$");
        QVERIFY2(versionLine.match(QString::fromLatin1(version.out)).hasMatch(), version.out.constData());

        const Run help = brevikctl({"help"}, m_tmp.path());
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("\nexit codes"));
        QStringList commands;
        // A command line in the general help is two spaces and then a lowercase, hyphenated name
        // followed by a space or the line end.
        const QRegularExpression commandLine("^  ([a-z-]+)( |$)");
        for (const QByteArray &line : help.out.split('\n'))
            if (const auto m = commandLine.match(QString::fromLatin1(line)); m.hasMatch() && !line.startsWith("  0 "))
                commands << m.captured(1);
        // A floor on the count, so a change in the help's layout that hides the commands fails
        // here instead of looping over nothing.
        QVERIFY2(commands.size() >= 16, qPrintable(commands.join(' ')));

        for (const QString &command : commands) {
            const QByteArray usage = "usage: brevikctl " + command.toLatin1() + " ";
            const Run h = brevikctl({command, "--help"}, m_tmp.path());
            QCOMPARE(h.exitCode, 0);
            QVERIFY2(h.out.startsWith(usage), h.out.constData());
            // Each command's help must carry an exit-code table with at least codes 0 and 2.
            QVERIFY2(h.out.contains("\nexit codes:\n  0  "), h.out.constData());
            QVERIFY2(h.out.contains("  2  "), h.out.constData());

            const Run bad = brevikctl({command, "--no-such-option"}, m_tmp.path());
            QCOMPARE(bad.exitCode, 2);
            // Errors name the command after the program name, then the usage line follows on its
            // own line.
            QVERIFY2(bad.err.startsWith("brevikctl " + command.toLatin1() + ": "), bad.err.constData());
            QVERIFY2(bad.err.contains("\n" + usage), bad.err.constData());
            // Nothing goes to standard output on a parse error, so scripts reading it get no
            // partial document.
            QVERIFY(bad.out.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestCliJson)
#include "tst_cli_json.moc"
