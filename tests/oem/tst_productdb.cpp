// The product database on real SQLCipher files: state words, the OEM ID choice and the
// library's messages.
#include "oem/productdb.h"
#include "sqlcipherfile.h"

#include <QTemporaryDir>
#include <QProcess>
#include <QTest>

namespace {
const QByteArray kKey = "Brevik7";
const QByteArray kNotADatabase = "file is encrypted or is not a database";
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

    void choice_data()
    {
        QTest::addColumn<QList<QByteArray>>("values");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("oemId");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("one value") << QList<QByteArray>{"JUNO"} << "ok" << "JUNO" << QByteArray();
        QTest::newRow("first empty, second ABC") << QList<QByteArray>{"", "ABC"} << "ok" << "ABC" << QByteArray();
        QTest::newRow("first NULL, second ABC") << QList<QByteArray>{QByteArray(), "ABC"} << "ok" << "ABC" << QByteArray();
        QTest::newRow("spaces around") << QList<QByteArray>{" ABC "} << "ok" << "ABC" << QByteArray();
        QTest::newRow("only spaces first") << QList<QByteArray>{"   ", "REAL"} << "novalue" << "000" << QByteArray();
        QTest::newRow("all NULL or empty") << QList<QByteArray>{QByteArray(), "", QByteArray()} << "novalue" << "000"
                                          << QByteArray();
        QTest::newRow("31 characters") << QList<QByteArray>{QByteArray(31, 'Q')} << "ok" << QString(31, 'Q')
                                       << QByteArray();
        // A longer ID would not fit the record: refused rather than written cut.
        QTest::newRow("32 characters") << QList<QByteArray>{QByteArray(32, 'Q'), "SHORT"} << "novalue" << "000"
                                       << QByteArray();
        QTest::newRow("empty table") << QList<QByteArray>{} << "nodata" << "000" << QByteArray("No Data");
    }
    void choice()
    {
        QFETCH(QList<QByteArray>, values);
        QFETCH(QString, state);
        QFETCH(QString, oemId);
        QFETCH(QByteArray, error);
        QString why;
        QVERIFY2(makeSqlCipherFile(dbPath(), kKey, productTableSql(values), &why), qPrintable(why));
        ProductDatabase db;
        db.loadProductInfo(dbPath(), kKey);
        QCOMPARE(db.dbState(), state);
        QCOMPARE(db.oemId(), oemId);
        QCOMPARE(db.dbError(), error);
        QCOMPARE(db.oemIdChosen(), state == QLatin1String("ok"));
        QCOMPARE(db.productRecords().size(), values.size());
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

    // A table of another shape is read by its own column count, never past a row.
    void otherColumnCounts_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("oemId");
        QTest::newRow("three columns") << QByteArray("CREATE TABLE productinfo (id INTEGER, oemid TEXT, note TEXT);"
                                                     "INSERT INTO productinfo VALUES (1, 'OEM3', 'n1');"
                                                     "INSERT INTO productinfo VALUES (2, 'OEM4', 'n2');")
                                       << "ok" << "OEM3";
        QTest::newRow("one column") << QByteArray("CREATE TABLE productinfo (id INTEGER);"
                                                  "INSERT INTO productinfo VALUES (1);")
                                    << "novalue" << "000";
    }
    void otherColumnCounts()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QString, state);
        QFETCH(QString, oemId);
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, sql, nullptr));
        ProductDatabase db;
        db.loadProductInfo(dbPath(), kKey);
        QCOMPARE(db.dbState(), state);
        QCOMPARE(db.oemId(), oemId);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("content");  // raw file bytes; empty: a database made with `sql`
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("wrong key") << QByteArray() << productTableSql({"A1"}) << QByteArray("Wrong77") << "others"
                                   << kNotADatabase;
        QTest::newRow("not a database") << QByteArray(4096, 'x') << QByteArray() << kKey << "others" << kNotADatabase;
        QTest::newRow("no product table") << QByteArray() << QByteArray("CREATE TABLE other (a INTEGER);") << kKey
                                          << "others" << QByteArray("no such table: productinfo");
    }
    void failures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, key);
        QFETCH(QString, state);
        QFETCH(QByteArray, error);
        if (content.isEmpty()) {
            QVERIFY(makeSqlCipherFile(dbPath(), kKey, sql, nullptr));
        } else {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        ProductDatabase db;
        db.loadProductInfo(dbPath(), key);
        QCOMPARE(db.dbState(), state);
        QCOMPARE(db.dbError(), error);
        QCOMPARE(db.oemId(), QStringLiteral("000"));
        QVERIFY(!db.oemIdChosen());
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
