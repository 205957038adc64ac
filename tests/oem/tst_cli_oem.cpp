// brevikctl oem-cipher, product-db and provision: outputs and exit codes, the whole-run
// refusals with no device touched, and provisioning runs against simulated devices.
#include "common/brevikctlrun.h"
#include "oemlan.h"
#include "sqlcipherfile.h"

#include "oem/factoryloghookup.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#define BREVIKCTL_PATH BREVIK_BIN_DIR "/brevikctl"

namespace {

constexpr int kBlock = 101;  // 127.0.101.x
constexpr int kHardBlock = 161;  // 127.0.161.x: texts and records that must not pass as they are
const QByteArray kKey = "Brevik7";


using Run = CtlRun;

Run brevikctl(const QStringList &args, const QString &appDir)
{
    return runBrevikctl(args, appDir);
}

QStringList lines(const QString &text)
{
    return text.split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestCliOem : public QObject
{
    Q_OBJECT
private:
    // One temporary directory serves the whole class; init empties and recreates it before every
    // test function and data row, so no database, Config.ini or record log carries over from one
    // case to the next.
    QTemporaryDir m_tmp;
    DevSimFixture m_sim;
    QString appDir() const { return m_tmp.path(); }
    // The default product database: provision and product-db are expected to read license.db in
    // the application directory unless --db names another file.
    QString dbPath() const { return appDir() + "/license.db"; }
    // Recreates license.db with a productinfo table holding values in order, keyed with kKey
    // unless another key is given; an empty list gives a table with no rows, and a key other than
    // kKey gives a file the default key cannot open.
    bool makeDb(const QList<QByteArray> &values, const QByteArray &key = kKey)
    {
        return makeSqlCipherFile(dbPath(), key, productTableSql(values), nullptr);
    }
    // Provisioning runs need the factory record log; without it every run is refused.
    bool recordLogLinked() const { return bool(factoryLogHookup(appDir()).writer); }
    // Counts the logins the simulated device has seen; a missing key reads as 0, so a refused run
    // must leave this at 0 to prove that no device was touched.
    int loginsTotal(const QString &name) const { return m_sim.state(name)["logins"].toObject()["total"].toInt(); }
    // The factory record lines written under the application directory.
    QStringList recordLines() const
    {
        QStringList out;
        QDirIterator it(appDir() + "/oemidupload/unupload", {"*.log"}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            // failed.log and any file that cannot be opened are passed over, so the count covers
            // only the other .log files.
            if (f.fileName().endsWith("/failed.log") || !f.open(QIODevice::ReadOnly))
                continue;
            out += QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        }
        return out;
    }

private slots:
    // Runs before each test function and each data row: removeRecursively followed by mkpath
    // leaves an empty folder at the same path, which m_tmp still deletes at the end.
    void init()
    {
        QVERIFY(m_tmp.isValid());
        QDir(appDir()).removeRecursively();
        QDir().mkpath(appDir());
    }

    // Each row gives the arguments after "oem-cipher", the expected exit code and the exact
    // stdout; exit code 2 marks refused arguments, where stdout must stay empty and stderr must
    // carry the usage text.
    void cipher_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        // One 8-byte block in (16 digits) gives 16 lowercase hexadecimal digits out, ended by a
        // single newline.
        QTest::newRow("zero key and block") << QStringList{"0000000000000000", "0000000000000000"} << 0
                                            << "acec93d9a7c03c98\n";
        // Upper-case digits are accepted and the output comes out in lower case: 48 digits in (24
        // bytes, three blocks) give 48 digits out.
        QTest::newRow("upper-case input, 24 bytes")
            << QStringList{"6538613463370000", "7B224D4143223A22222C224F454D4944223A224142227D0A"} << 0
            << "8dffad3e1097c94b7b03a0a9fb625bd11f435ec9e6542a47\n";
        // 14 key digits are 7 bytes, one byte short of the 8-byte key.
        QTest::newRow("short key") << QStringList{"00000000000000", "0000000000000000"} << 2 << "";
        // 14 data digits are 7 bytes, which is not a whole number of 8-byte blocks.
        QTest::newRow("data not whole blocks") << QStringList{"0000000000000000", "00000000000000"} << 2 << "";
        QTest::newRow("no data") << QStringList{"0000000000000000", ""} << 2 << "";
        // 15 digits cannot be read as whole byte pairs.
        QTest::newRow("odd digits") << QStringList{"0000000000000000", "000000000000000"} << 2 << "";
        QTest::newRow("not hex") << QStringList{"00000000000000zz", "0000000000000000"} << 2 << "";
        QTest::newRow("one argument") << QStringList{"0000000000000000"} << 2 << "";
        // Only the command line bounds the data: 65,536 digits are 4,096 blocks.
        QTest::newRow("32 KiB of data") << QStringList{"0000000000000000", QString(65536, '0')} << 0
                                        << QString("acec93d9a7c03c98").repeated(4096) + "\n";
    }

    // A refusal names what is wrong.
    void cipherRefusalSaysWhy_data()
    {
        // Only a part of stderr is matched, so the refusal may also carry the usage text around
        // its reason.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("short key") << QStringList{"00000000000000", "0000000000000000"} << "the key must be 8 bytes";
        QTest::newRow("odd digits") << QStringList{"0000000000000000", "000000000000000"}
                                    << "the data must be hexadecimal digits in pairs";
        QTest::newRow("7 bytes") << QStringList{"0000000000000000", "00000000000000"}
                                 << "the data must be a multiple of 8 bytes (16 hexadecimal digits), 7 bytes given";
        // 65,534 digits are 32,767 bytes, one byte short of 4,096 blocks; the message counts the
        // bytes that were given.
        QTest::newRow("long data, one byte short") << QStringList{"0000000000000000", QString(65534, '0')}
                                                   << "a multiple of 8 bytes (16 hexadecimal digits), 32767 bytes given";
    }
    void cipherRefusalSaysWhy()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const Run r = brevikctl(QStringList{"oem-cipher"} + args, appDir());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    }
    // stdout is compared exactly, so a refusal that printed anything at all on stdout would fail
    // here.
    void cipher()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        const Run r = brevikctl(QStringList{"oem-cipher"} + args, appDir());
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, out);
        if (exitCode == 2)
            QVERIFY(r.err.contains("usage: brevikctl oem-cipher"));
    }

    // stdout always holds exactly three lines: a status word, the OEM ID or "000" when there is
    // none, and a third line that holds the library's message when there is one and is empty
    // otherwise.
    void productDb_data()
    {
        QTest::addColumn<QList<QByteArray>>("values");  // none: no file
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("out");
        // With an empty first value, the expected answer is the second value, OEM7.
        QTest::newRow("ok") << QList<QByteArray>{"", "OEM7"} << QStringList() << 0 << QStringList{"ok", "OEM7"};
        QTest::newRow("no file") << QList<QByteArray>() << QStringList() << 1 << QStringList{"nofile", "000"};
        QTest::newRow("wrong key") << QList<QByteArray>{"OEM7"} << QStringList{"--key", "Other77"} << 1
                                   << QStringList{"others", "000", "file is encrypted or is not a database"};
        // A list holding one null value is not empty, so the file is made, with a single NULL
        // oemid, and the expected answer is "novalue".
        QTest::newRow("empty table") << QList<QByteArray>{QByteArray()} << QStringList() << 1
                                     << QStringList{"novalue", "000"};
        // No license.db exists in this row, so exit code 0 together with ELSE proves that --db was
        // read in place of the default path.
        QTest::newRow("another file") << QList<QByteArray>() << QStringList{"--db", "@other"} << 0
                                      << QStringList{"ok", "ELSE"};
    }
    void productDb()
    {
        QFETCH(QList<QByteArray>, values);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, out);
        if (!values.isEmpty())
            QVERIFY(makeDb(values));
        // other.db is made in every row, but only the "another file" row points at it, by swapping
        // the @other placeholder for its path.
        const QString other = m_tmp.filePath("other.db");
        QVERIFY(makeSqlCipherFile(other, kKey, productTableSql({"ELSE"}), nullptr));
        args.replaceInStrings("@other", other);
        const Run r = brevikctl(QStringList{"product-db"} + args, appDir());
        QCOMPARE(r.exitCode, exitCode);
        // lines() drops empty lines, so the count of newlines is checked on its own to hold the
        // three-line layout fixed even when the third line is empty.
        QCOMPARE(r.out.count('\n'), 3);
        QCOMPARE(lines(r.out), out);
    }

    // Files that would read without end, OEM IDs no record can hold, UTF-8, and texts that
    // must reach the terminal escaped.
    void productDbOddFiles_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("out");
        // The recursive query has no end, so only a row limit stops the read; the command must
        // give up after 10000 rows and say so.
        QTest::newRow("endless view")
            << QByteArray("CREATE VIEW productinfo AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                          "SELECT x, 'P' || x FROM c;")
            << 1 << QStringList{"others", "000", "productinfo has more than 10000 rows"};
        // A comma inside the OEM ID is refused rather than printed.
        QTest::newRow("comma") << productTableSql({"BRV,1"}) << 1
                               << QStringList{"others", "000", "the OEM ID holds a comma"};
        // A UTF-8 OEM ID is expected to come out unchanged.
        QTest::newRow("UTF-8") << productTableSql({"\xc3\x84\xe2\x82\xac\xf0\x9f\x98\x80"}) << 0
                               << QStringList{"ok", QString::fromUtf8("\xc3\x84\xe2\x82\xac\xf0\x9f\x98\x80")};
        // The table name carries control bytes that the library's error message repeats; the
        // command must print them as \x escapes.
        QTest::newRow("escape in a message")
            << QByteArray("CREATE VIEW productinfo AS SELECT * FROM \"t\x1b]0;x\x07\";") << 1
            << QStringList{"others", "000", "no such table: main.t\\x1b]0;x\\x07"};
    }
    void productDbOddFiles()
    {
        QFETCH(QByteArray, sql);
        QFETCH(int, exitCode);
        QFETCH(QStringList, out);
        QString why;
        // When making the file fails, why holds the library's message, which is shown with the
        // failure.
        QVERIFY2(makeSqlCipherFile(dbPath(), kKey, sql, &why), qPrintable(why));
        const Run r = brevikctl({"product-db"}, appDir());
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out.count('\n'), 3);
        QCOMPARE(lines(r.out), out);
    }

    // How to make the database is in the command's help.
    void productDbHelpSaysHowToMakeTheFile()
    {
        const Run r = brevikctl({"product-db", "--help"}, appDir());
        QCOMPARE(r.exitCode, 0);
        for (const char *needle : {"sqlcipher license.db", "PRAGMA key = 'Brevik7';",
                                   "CREATE TABLE productinfo (id INTEGER PRIMARY KEY, oemid TEXT);",
                                   "INSERT INTO productinfo VALUES (1, 'BRV-2024');", "ProductDb/Key"})
            QVERIFY2(r.out.contains(QLatin1String(needle)), needle);
        // The help's own recipe makes a file the command reads.
        QProcess tool;
        // The sqlcipher shell is started on the default database path; the test is skipped when
        // the tool does not start within 5 seconds.
        tool.start("sqlcipher", {dbPath()});
        if (!tool.waitForStarted(5000))
            QSKIP("sqlcipher tool not installed");
        QString recipe;
        // Only the help lines that begin with "sqlite> " are kept; the 8-character prompt is
        // stripped and the rest is fed to the shell as its input.
        for (const QString &line : r.out.split('\n'))
            if (line.trimmed().startsWith("sqlite> "))
                recipe += line.trimmed().mid(8) + '\n';
        tool.write(recipe.toUtf8());
        // Closing stdin lets the shell reach the end of its input and exit, so waitForFinished can
        // return.
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        // The file the shell made must open with the command's default key and give back the
        // sample row's ID.
        const Run made = brevikctl({"product-db"}, appDir());
        QCOMPARE(made.exitCode, 0);
        QCOMPARE(lines(made.out), QStringList({"ok", "BRV-2024"}));
    }

    void productDbKeyFromSetting()
    {
        // The file is keyed with another key, so the first run must fail; once Config.ini names
        // that key under ProductDb/Key, the same file reads fine.
        QVERIFY(makeDb({"SET1"}, "Other77"));
        QCOMPARE(brevikctl({"product-db"}, appDir()).exitCode, 1);
        QFile ini(appDir() + "/Config.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[ProductDb]\nKey=Other77\n");
        ini.close();
        const Run r = brevikctl({"product-db"}, appDir());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(lines(r.out), QStringList({"ok", "SET1"}));
    }

    void provisionArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        // With no option at all, the refusal is this prompt rather than the usage text.
        QTest::newRow("no option") << QStringList() << "Please choose way\n";
        QTest::newRow("repeat alone") << QStringList{"--allow-repeat"} << "usage: brevikctl provision";
        QTest::newRow("unknown") << QStringList{"--set-oemid", "--fast"} << "usage: brevikctl provision";
        QTest::newRow("bad wait") << QStringList{"--h264", "--wait", "soon"} << "usage: brevikctl provision";
        QTest::newRow("extra argument") << QStringList{"--h264", "now"} << "usage: brevikctl provision";
    }
    // Every bad command line ends with exit code 2 and an empty stdout.
    void provisionArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        const Run r = brevikctl(QStringList{"provision"} + args, appDir());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // Every refusal leaves the LAN alone: no login reaches the device.
    void provisionRefusals_data()
    {
        // The column comment lists four kinds; the rows also use "endless" and "comma". "none"
        // makes no file, so init leaves no database behind.
        QTest::addColumn<QString>("database");  // none, empty, wrongkey, garbage
        QTest::addColumn<QString>("err");
        QTest::newRow("no file") << "none" << "No liscen file\n";
        QTest::newRow("empty table") << "empty" << "OEMID no value\n";
        QTest::newRow("wrong key") << "wrongkey" << "file is encrypted or is not a database\n";
        QTest::newRow("not a database") << "garbage" << "file is encrypted or is not a database\n";
        QTest::newRow("endless view") << "endless" << "productinfo has more than 10000 rows\n";
        QTest::newRow("OEM ID with a comma") << "comma" << "the OEM ID holds a comma\n";
    }
    void provisionRefusals()
    {
        QFETCH(QString, database);
        QFETCH(QString, err);
        // Provisioning needs the record writer, so these tests are skipped when it is absent.
        if (!recordLogLinked())
            QSKIP("the factory record log is not linked in: every run is refused with \"Create uploaddir failed\"");
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 1)}), qPrintable(m_sim.error()));
        if (database == "empty") {
            QVERIFY(makeDb({}));
        } else if (database == "wrongkey") {
            QVERIFY(makeDb({"X"}, "Other77"));
        } else if (database == "garbage") {
            // 2048 bytes of one repeated letter give a file that neither SQLCipher nor SQLite can
            // open.
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'g'));
        } else if (database == "endless") {
            QVERIFY(makeSqlCipherFile(dbPath(), kKey,
                                      "CREATE VIEW productinfo AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                      "SELECT x + 1 FROM c) SELECT x, 'P' || x FROM c;",
                                      nullptr));
        } else if (database == "comma") {
            QVERIFY(makeDb({"BRV,1"}));
        }
        // Both actions are asked for, yet the database check comes first: stderr must hold only
        // the reason, and the device must see no login.
        const Run r = brevikctl({"provision", "--set-oemid", "--h264", "--wait", "800"}, appDir());
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, err);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(loginsTotal("fresh"), 0);
    }

    // The record folders cannot be made where a file stands in the way.
    void provisionRefusedWithoutRecordFolders()
    {
        // No recordLogLinked check is made here: this refusal comes from the folder that cannot be
        // made, whether or not the writer is present.
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 2)}), qPrintable(m_sim.error()));
        QFile blocker(m_tmp.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // blocker is a plain file, so no folder can be made beneath it, and neither the log nor
        // the record folders can be created under blocker/app.
        const QString app = blocker.fileName() + "/app";
        const Run r = brevikctl({"provision", "--h264", "--wait", "800"}, app);
        QCOMPARE(r.exitCode, 2);
        // The log cannot be kept there either, which is said once before the refusal.
        QCOMPARE(r.err, QStringLiteral("brevikctl: the log %1/Logs/brevikctl.log is skipped: its folder cannot be made\n"
                                       "Create uploaddir failed\n").arg(app));
        QCOMPARE(loginsTotal("fresh"), 0);
    }

    void provisionMixedLan()
    {
        if (!recordLogLinked())
            QSKIP("the factory record log is not linked in: every run is refused with \"Create uploaddir failed\"");
        QVERIFY2(m_sim.start(oemlan::mixedLan(kBlock)), qPrintable(m_sim.error()));
        QVERIFY(makeDb({"", " BRV-CLI "}));
        const Run r = brevikctl({"provision", "--set-oemid", "--h264", "--wait", "1200"}, appDir());
        // Exit code 1, because some devices failed while the run itself was accepted.
        QCOMPARE(r.exitCode, 1);
        const QString ok = "set change H264 success";
        // Each line reads address, OEM result and H.265X result, separated by tabs, in host order;
        // the locked and err devices end with an empty third field.
        QCOMPARE(lines(r.out), QStringList({
                                   oemlan::ip(kBlock, 1) + "\tSet OEMID Success\t" + ok,
                                   oemlan::ip(kBlock, 2) + "\tOEMID Repeat(JUNO)\t" + ok,
                                   oemlan::ip(kBlock, 3) + "\tSet OEMID Incorrect\t" + ok,
                                   oemlan::ip(kBlock, 4) + "\tSet OEMID Failed\t" + ok,
                                   oemlan::ip(kBlock, 5) + "\tReget DevOEMID Failed\t" + ok,
                                   oemlan::ip(kBlock, 6) + "\tdev login failed\t",
                                   oemlan::ip(kBlock, 7) + "\tOEMID ERROR\t",
                                   oemlan::ip(kBlock, 8) + "\tSet OEMID Success\tset change H264 fail",
                                   oemlan::ip(kBlock, 9) + "\tSet OEMID Success\t" + ok,
                               }));
        QCOMPARE(m_sim.state("fresh")["oemId"].toString(), QStringLiteral("BRV-CLI"));
        const QStringList records = recordLines();
        // Three record lines in all; only the fresh and nosw devices are looked up, each by its
        // MAC address with the colons removed, and each must appear exactly once.
        QCOMPARE(records.size(), 3);
        for (const QString &name : {QStringLiteral("fresh"), QStringLiteral("nosw")}) {
            const QString mac = m_sim.state(name)["mac"].toString().remove(':');
            QVERIFY2(records.filter(mac).size() == 1, qPrintable(records.join('\n')));
        }
    }

    // Device texts reach the terminal escaped, with nothing cut; a UTF-8 OEM ID is written
    // and recorded as it is; a device whose record could never be written is left alone.
    void provisionTexts()
    {
        if (!recordLogLinked())
            QSKIP("the factory record log is not linked in: every run is refused with \"Create uploaddir failed\"");
        const QString product = QString::fromUtf8("\xc3\x84\xe2\x82\xac\xf0\x9f\x98\x80");
        // fromLatin1 with an explicit length of 11 keeps the NUL inside the ID, which a plain C
        // string would end at; the output must show it as \x00 along with the other escapes.
        QVERIFY2(m_sim.start({oemlan::device("ctl", kHardBlock, 1, {{"oemId", QString::fromLatin1("\x1b]0;pwn\x07J\0K", 11)}}),
                              oemlan::device("utf", kHardBlock, 2),
                              oemlan::device("comma", kHardBlock, 3, {{"serial", "SN,0000000000003"}})}),
                 qPrintable(m_sim.error()));
        QVERIFY(makeDb({product.toUtf8()}));
        // Only --set-oemid is given, so the third field of every line stays empty.
        const Run r = brevikctl({"provision", "--set-oemid", "--wait", "1200"}, appDir());
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(lines(r.out),
                 QStringList({oemlan::ip(kHardBlock, 1) + "\tOEMID Repeat(\\x1b]0;pwn\\x07J\\x00K)\t",
                              oemlan::ip(kHardBlock, 2) + "\tSet OEMID Success\t",
                              oemlan::ip(kHardBlock, 3) +
                                  "\tNo factory record possible, OEMID not written: the cloud ID holds a comma\t"}));
        QCOMPARE(m_sim.state("utf")["oemId"].toString(), product);
        // A serial with a comma means no record can be written, so the device must get no OEM
        // write at all.
        QCOMPARE(m_sim.state("comma")["oemWrites"].toArray().size(), 0);
        const QStringList records = recordLines();
        QCOMPARE(records.size(), 1);
        // The product ID is the third comma-separated field of the one record line, and it must
        // appear there byte for byte.
        QCOMPARE(records[0].section(',', 2, 2), product);
    }

    void provisionExitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("out");
        // Each row gives the text that follows each device's address: the first for host 20
        // (fresh), the second for host 21 (juno).
        QTest::newRow("another maker's ID kept") << QStringList{"--set-oemid"} << 1
                                               << QStringList{"\tSet OEMID Success\t", "\tOEMID Repeat(JUNO)\t"};
        // --allow-repeat lets the product ID replace JUNO, so every device succeeds and the exit
        // code is 0.
        QTest::newRow("allow repeat") << QStringList{"--set-oemid", "--allow-repeat"} << 0
                                      << QStringList{"\tSet OEMID Success\t", "\tSet OEMID Success\t"};
        // With only --h264, the second field is the device's present OEM ID: empty for fresh, JUNO
        // for juno.
        QTest::newRow("H.265X only") << QStringList{"--h264"} << 0
                                     << QStringList{"\t\tset change H264 success", "\tJUNO\tset change H264 success"};
    }
    void provisionExitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, out);
        if (!recordLogLinked())
            QSKIP("the factory record log is not linked in: every run is refused with \"Create uploaddir failed\"");
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 20), oemlan::device("juno", kBlock, 21, {{"oemId", "JUNO"}})}),
                 qPrintable(m_sim.error()));
        QVERIFY(makeDb({"BRV-CLI"}));
        const Run r = brevikctl(QStringList{"provision", "--wait", "1200"} + args, appDir());
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(lines(r.out), QStringList({oemlan::ip(kBlock, 20) + out[0], oemlan::ip(kBlock, 21) + out[1]}));
    }

    // A device that kept another maker's ID did not get what was asked; one that already
    // carries the product's own ID did.
    void provisionRepeatJson()
    {
        // Three devices: one without an ID, one carrying another maker's ID and one already
        // carrying BRV-CLI.
        if (!recordLogLinked())
            QSKIP("the factory record log is not linked in: every run is refused with \"Create uploaddir failed\"");
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 30), oemlan::device("juno", kBlock, 31, {{"oemId", "JUNO"}}),
                              oemlan::device("same", kBlock, 32, {{"oemId", "BRV-CLI"}})}),
                 qPrintable(m_sim.error()));
        QVERIFY(makeDb({"BRV-CLI"}));
        const Run r = brevikctl({"provision", "--set-oemid", "--json", "--wait", "1200"}, appDir());
        // Exit code 1 comes from the juno device alone; "same" also reports a Repeat result, but
        // one counted as a success.
        QCOMPARE(r.exitCode, 1);
        QJsonParseError error;
        const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(r.out));
        // The devices come in host order, 30 to 32, which the loop relies on to match addresses,
        // results and success flags.
        const QJsonArray devices = doc["devices"].toArray();
        QCOMPARE(devices.size(), 3);
        const QStringList results{"Set OEMID Success", "OEMID Repeat(JUNO)", "OEMID Repeat(BRV-CLI)"};
        const QList<bool> success{true, false, true};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject device = devices[i].toObject();
            QCOMPARE(device["ip"].toString(), oemlan::ip(kBlock, 30 + i));
            QCOMPARE(device["result"].toString(), results[i]);
            QCOMPARE(device["success"].toBool(), success[i]);
        }
        QCOMPARE(doc["recordWriteFailures"].toInt(), 0);
        // The kept ID was only read, never written, so the juno device shows no write.
        QCOMPARE(m_sim.state("juno")["oemWrites"].toArray().size(), 0);
    }
};

// No GUI application is needed: the tests only run processes and read files and simulator state.
QTEST_GUILESS_MAIN(TestCliOem)
#include "tst_cli_oem.moc"
