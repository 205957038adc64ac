// The product database on real SQLCipher files: state words, the OEM ID choice and the
// library's messages.
#include "oem/productdb.h"
#include "sqlcipherfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

namespace {
const QByteArray kKey = "Brevik7";
const QByteArray kNotADatabase = "file is encrypted or is not a database";

// A product table whose one OEM ID is the SQL expression `value`.
QByteArray oneValueSql(const QByteArray &value)
{
    return "CREATE TABLE productinfo (id INTEGER PRIMARY KEY, oemid TEXT);"
           "INSERT INTO productinfo VALUES (1, " + value + ");";
}

// This process's descriptors of the file at `path`, removed or not.
int openHandlesTo(const QString &path)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        count += target == path || target == path + QLatin1String(" (deleted)");
    }
    return count;
}

// `productinfo` as a view over numbers counted without end.
QByteArray endlessViewSql(const QByteArray &select)
{
    return "CREATE VIEW productinfo AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) " + select +
           ";";
}
}

class TestProductDb : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString dbPath() const { return ProductDatabase::defaultPath(m_dir.path()); }

private slots:
    void init() { QFile::remove(dbPath()); }

    void pathAndPresence()
    {
        QCOMPARE(ProductDatabase::defaultPath("/opt/brevik"), QStringLiteral("/opt/brevik/license.db"));
        QVERIFY(!ProductDatabase::findlicense(dbPath()));
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"A1"}), nullptr));
        QVERIFY(ProductDatabase::findlicense(dbPath()));
    }

    // A file as it is loaded: the state word, the OEM ID chosen, the message and the
    // records read. The OEM ID is the first value that holds more than spaces; a table of
    // another shape is read by its own column count, never past a row; a file that computes
    // rows, work or values without end is refused by the bound it passed, quickly and in
    // little memory, while a full table within the bounds still loads; a value provisioning
    // would write into every device and then fail to record, or write other than the
    // database holds, is refused with the reason.
    void load_data()
    {
        QTest::addColumn<QByteArray>("sql");      // the database made; none: `content` as the file
        QTest::addColumn<QByteArray>("content");  // raw file bytes
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("oemId");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<int>("records");
        auto row = [](const char *name, const QByteArray &sql, const QString &state, const QString &oemId,
                      const QByteArray &error, int records) {
            QTest::newRow(name) << sql << QByteArray() << kKey << state << oemId << error << records;
        };
        auto table = [&row](const char *name, const QList<QByteArray> &values, const QString &state,
                            const QString &oemId, const QByteArray &error = QByteArray()) {
            row(name, productTableSql(values), state, oemId, error, int(values.size()));
        };
        table("one value", {"JUNO"}, "ok", "JUNO");
        table("first empty, second ABC", {"", "ABC"}, "ok", "ABC");
        table("first NULL, second ABC", {QByteArray(), "ABC"}, "ok", "ABC");
        table("spaces around", {" ABC "}, "ok", "ABC");
        table("only spaces first", {"   ", "REAL"}, "novalue", "000");
        table("all NULL or empty", {QByteArray(), "", QByteArray()}, "novalue", "000");
        table("31 characters", {QByteArray(31, 'Q')}, "ok", QString(31, 'Q'));
        // A longer ID would not fit the record: refused rather than written cut.
        table("32 characters", {QByteArray(32, 'Q'), "SHORT"}, "novalue", "000");
        table("empty table", {}, "nodata", "000", "No Data");

        row("three columns",
            "CREATE TABLE productinfo (id INTEGER, oemid TEXT, note TEXT);"
            "INSERT INTO productinfo VALUES (1, 'OEM3', 'n1');"
            "INSERT INTO productinfo VALUES (2, 'OEM4', 'n2');",
            "ok", "OEM3", QByteArray(), 2);
        row("one column", "CREATE TABLE productinfo (id INTEGER);INSERT INTO productinfo VALUES (1);", "novalue", "000",
            QByteArray(), 1);

        QTest::newRow("wrong key") << productTableSql({"A1"}) << QByteArray() << QByteArray("Wrong77") << "others"
                                   << "000" << kNotADatabase << 0;
        QTest::newRow("not a database") << QByteArray() << QByteArray(4096, 'x') << kKey << "others" << "000"
                                        << kNotADatabase << 0;
        row("no product table", "CREATE TABLE other (a INTEGER);", "others", "000", "no such table: productinfo", 0);

        const QByteArray tooManySteps("reading productinfo took more than 200000 steps");
        const QByteArray tooLong("a value in productinfo is longer than 1024 bytes");
        row("endless rows", endlessViewSql("SELECT x, 'P' || x FROM c"), "others", "000",
            "productinfo has more than 10000 rows", 0);
        row("endless work, no row", endlessViewSql("SELECT x, 'P' FROM c WHERE x < 0"), "others", "000", tooManySteps,
            0);
        row("endless set kept for a union",
            "CREATE VIEW productinfo AS WITH RECURSIVE c(x, v) AS (SELECT 1, printf('%.*c', 1000, 'v') "
            "UNION SELECT x + 1, v FROM c) SELECT x, v FROM c WHERE x < 0;",
            "others", "000", tooManySteps, 0);
        row("huge computed text", "CREATE VIEW productinfo AS SELECT 1, hex(zeroblob(600));", "others", "000",
            tooLong, 0);
        row("huge computed blob", "CREATE VIEW productinfo AS SELECT 1, zeroblob(1000000000);", "others", "000",
            tooLong, 0);
        row("long stored value", oneValueSql("printf('%.*c', 2000, 'x')"), "others", "000", tooLong, 0);
        row("10000 rows",
            "CREATE TABLE productinfo (id INTEGER PRIMARY KEY, oemid TEXT);"
            "INSERT INTO productinfo WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
            "WHERE x < 10000) SELECT x, CASE WHEN x = 10000 THEN 'LAST' END FROM c;",
            "ok", "LAST", QByteArray(), 10000);

        auto value = [&row](const char *name, const QByteArray &expression, const QString &oemId,
                            const QByteArray &error) {
            // The row is read whether its value is taken or not.
            row(name, oneValueSql(expression), error.isEmpty() ? "ok" : "others", oemId, error, 1);
        };
        value("UTF-8", "'\xc3\x84\xe2\x82\xac\xf0\x9f\x98\x80'",
              QString::fromUtf8("\xc3\x84\xe2\x82\xac\xf0\x9f\x98\x80"), QByteArray());
        value("comma", "'BRV,1'", "000", "the OEM ID holds a comma");
        value("line break", "'BRV' || char(10) || '1'", "000", "the OEM ID holds a line break");
        value("terminal title escape", "char(27) || ']0;pwned' || char(7)", "000",
              "the OEM ID holds a control character");
        value("C1 control", "'BRV' || char(155) || '2J'", "000", "the OEM ID holds a control character");
        value("NUL inside the text", "CAST(x'425256003031' AS TEXT)", "000",
              "the OEM ID holds a control character");
        value("BLOB", "x'4252563100'", "000", "the OEM ID is binary data (BLOB), not text");
        value("not UTF-8", "CAST(x'4252c3' AS TEXT)", "000", "the OEM ID is not UTF-8 text");
    }
    void load()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, key);
        QFETCH(QString, state);
        QFETCH(QString, oemId);
        QFETCH(QByteArray, error);
        QFETCH(int, records);
        if (!sql.isEmpty()) {
            QString why;
            QVERIFY2(makeSqlCipherFile(dbPath(), kKey, sql, &why), qPrintable(why));
        } else {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
        }
        ProductDatabase db;
        db.loadProductInfo(dbPath(), key);
        QCOMPARE(db.dbState(), state);
        QCOMPARE(db.oemId(), oemId);
        QCOMPARE(db.dbError(), error);
        QCOMPARE(db.oemIdChosen(), state == QLatin1String("ok"));
        QCOMPARE(db.productRecords().size(), records);
    }

    void records()
    {
        QVERIFY(makeSqlCipherFile(dbPath(), kKey,
                                  "CREATE TABLE productinfo (id TEXT, oemid TEXT);"
                                  "INSERT INTO productinfo VALUES ('12abc', 'X1');"
                                  "INSERT INTO productinfo VALUES ('abc', NULL);"
                                  "INSERT INTO productinfo VALUES ('-7', 'X3');",
                                  nullptr));
        ProductDatabase db;
        db.loadProductInfo(dbPath(), kKey);
        const auto &r = db.productRecords();
        QCOMPARE(r.size(), 3);
        QCOMPARE(r[0].id, 12);
        QCOMPARE(r[0].value, QByteArray("X1"));
        QCOMPARE(r[1].id, 0);
        QVERIFY(r[1].value.isEmpty());
        QCOMPARE(r[2].id, -7);
    }

    // A library message past 255 bytes is cut between characters, never inside one.
    void longMessageCutBetweenCharacters()
    {
        const QByteArray name = QByteArray("t") + QByteArray(200, 'x').replace("x", "\xc3\x84");
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, "CREATE VIEW productinfo AS SELECT * FROM \"" + name + "\";", nullptr));
        ProductDatabase db;
        db.loadProductInfo(dbPath(), kKey);
        QCOMPARE(db.dbState(), QStringLiteral("others"));
        QVERIFY2(db.dbError().startsWith("no such table: "), db.dbError().constData());
        QVERIFY(db.dbError().size() <= 255 && db.dbError().size() >= 253);
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(db.dbError());
        QVERIFY(!utf8.hasError());
        QVERIFY(text.endsWith(QChar(0xC4)));
    }

    // Loaded again only when the file or the key changed since the last load.
    void reloadWhenChanged()
    {
        ProductDatabase db;
        QVERIFY(db.reloadIfChanged(dbPath(), kKey));  // nothing loaded yet
        QCOMPARE(db.dbState(), QStringLiteral("nofile"));
        QVERIFY(!db.reloadIfChanged(dbPath(), kKey));

        QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"AAA1"}), nullptr));
        QVERIFY(db.reloadIfChanged(dbPath(), kKey));
        QCOMPARE(db.dbState(), QStringLiteral("ok"));
        QCOMPARE(db.oemId(), QStringLiteral("AAA1"));
        QVERIFY(!db.reloadIfChanged(dbPath(), kKey));

        // Changed in place: same file, same size.
        const qint64 size = QFileInfo(dbPath()).size();
        QVERIFY(makeSqlCipherFileIn(dbPath(), kKey, "UPDATE productinfo SET oemid = 'BBB2';"));
        QCOMPARE(QFileInfo(dbPath()).size(), size);
        QVERIFY(db.reloadIfChanged(dbPath(), kKey));
        QCOMPARE(db.oemId(), QStringLiteral("BBB2"));

        QVERIFY(db.reloadIfChanged(dbPath(), "Other77"));
        QCOMPARE(db.dbState(), QStringLiteral("others"));
        QVERIFY(db.reloadIfChanged(dbPath(), kKey));
        QCOMPARE(db.dbState(), QStringLiteral("ok"));

        QVERIFY(openHandlesTo(dbPath()) > 0);
        QVERIFY(QFile::remove(dbPath()));
        QVERIFY(db.reloadIfChanged(dbPath(), kKey));
        QCOMPARE(db.dbState(), QStringLiteral("nofile"));
        QCOMPARE(db.oemId(), QStringLiteral("000"));
        QVERIFY(!db.oemIdChosen());
        // Nothing holds the removed file open any longer.
        QCOMPARE(openHandlesTo(dbPath()), 0);
    }

    // A pipe or a folder in the file's place is refused without opening it (a pipe would
    // block the program's start).
    void notARegularFile_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("pipe") << true;
        QTest::newRow("folder") << false;
    }
    void notARegularFile()
    {
        QFETCH(bool, pipe);
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(dbPath()).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(dbPath()));
        ProductDatabase db;
        db.loadProductInfo(dbPath(), kKey);
        QCOMPARE(db.dbState(), QStringLiteral("others"));
        QCOMPARE(db.dbError(), QByteArray("the product database is not a regular file"));
        if (pipe)
            QVERIFY(QFile::remove(dbPath()));
        else
            QVERIFY(QDir().rmdir(dbPath()));
    }

    void missingFile()
    {
        ProductDatabase db;
        db.loadProductInfo(dbPath(), kKey);
        QCOMPARE(db.dbState(), QStringLiteral("nofile"));
        QCOMPARE(db.oemId(), QStringLiteral("000"));
        QVERIFY(db.dbError().isEmpty());
        // Nothing is created by looking.
        QVERIFY(!QFile::exists(dbPath()));
    }

    // The sqlcipher tool's files read the same as the library's.
    void madeByTheTool()
    {
        QProcess tool;
        tool.start("sqlcipher", {dbPath()});
        if (!tool.waitForStarted(5000))
            QSKIP("sqlcipher tool not installed");
        tool.write("PRAGMA key = 'Brevik7';\n" + productTableSql({"", "TOOL1"}) + "\n.quit\n");
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        ProductDatabase db;
        db.loadProductInfo(dbPath(), kKey);
        QCOMPARE(db.dbState(), QStringLiteral("ok"));
        QCOMPARE(db.oemId(), QStringLiteral("TOOL1"));
    }
};

QTEST_GUILESS_MAIN(TestProductDb)
#include "tst_productdb.moc"
