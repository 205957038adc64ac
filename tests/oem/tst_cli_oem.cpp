// brevikctl oem-cipher, product-db and provision: outputs and exit codes, the whole-run
// refusals with no device touched, and provisioning runs against simulated devices.
#include "common/brevikctlrun.h"
#include "oemlan.h"
#include "sqlcipherfile.h"

#include "oem/factoryloghookup.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#define BREVIKCTL_PATH BREVIK_BIN_DIR "/brevikctl"

namespace {

constexpr int kBlock = 101;  // 127.0.101.x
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
    QTemporaryDir m_tmp;
    DevSimFixture m_sim;
    QString appDir() const { return m_tmp.path(); }
    QString dbPath() const { return appDir() + "/license.db"; }
    bool makeDb(const QList<QByteArray> &values, const QByteArray &key = kKey)
    {
        return makeSqlCipherFile(dbPath(), key, productTableSql(values), nullptr);
    }
    // Provisioning runs need the factory record log; without it every run is refused.
    bool recordLogLinked() const { return bool(factoryLogHookup(appDir()).writer); }
    int loginsTotal(const QString &name) const { return m_sim.state(name)["logins"].toObject()["total"].toInt(); }
    // The factory record lines written under the application directory.
    QStringList recordLines() const
    {
        QStringList out;
        QDirIterator it(appDir() + "/oemidupload/unupload", {"*.log"}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.fileName().endsWith("/failed.log") || !f.open(QIODevice::ReadOnly))
                continue;
            out += QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        }
        return out;
    }

private slots:
    void init()
    {
        QVERIFY(m_tmp.isValid());
        QDir(appDir()).removeRecursively();
        QDir().mkpath(appDir());
    }

    void cipher_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::newRow("zero key and block") << QStringList{"0000000000000000", "0000000000000000"} << 0
                                            << "acec93d9a7c03c98\n";
        QTest::newRow("upper-case input, 24 bytes")
            << QStringList{"6538613463370000", "7B224D4143223A22222C224F454D4944223A224142227D0A"} << 0
            << "8dffad3e1097c94b7b03a0a9fb625bd11f435ec9e6542a47\n";
        QTest::newRow("short key") << QStringList{"00000000000000", "0000000000000000"} << 2 << "";
        QTest::newRow("data not whole blocks") << QStringList{"0000000000000000", "00000000000000"} << 2 << "";
        QTest::newRow("no data") << QStringList{"0000000000000000", ""} << 2 << "";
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
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("short key") << QStringList{"00000000000000", "0000000000000000"} << "the key must be 8 bytes";
        QTest::newRow("odd digits") << QStringList{"0000000000000000", "000000000000000"}
                                    << "the data must be hexadecimal digits in pairs";
        QTest::newRow("7 bytes") << QStringList{"0000000000000000", "00000000000000"}
                                 << "the data must be a multiple of 8 bytes (16 hexadecimal digits), 7 bytes given";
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

    void productDb_data()
    {
        QTest::addColumn<QList<QByteArray>>("values");  // none: no file
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("out");
        QTest::newRow("ok") << QList<QByteArray>{"", "OEM7"} << QStringList() << 0 << QStringList{"ok", "OEM7"};
        QTest::newRow("no file") << QList<QByteArray>() << QStringList() << 1 << QStringList{"nofile", "000"};
        QTest::newRow("wrong key") << QList<QByteArray>{"OEM7"} << QStringList{"--key", "Other77"} << 1
                                   << QStringList{"others", "000", "file is encrypted or is not a database"};
        QTest::newRow("empty table") << QList<QByteArray>{QByteArray()} << QStringList() << 1
                                     << QStringList{"novalue", "000"};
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
        const QString other = m_tmp.filePath("other.db");
        QVERIFY(makeSqlCipherFile(other, kKey, productTableSql({"ELSE"}), nullptr));
        args.replaceInStrings("@other", other);
        const Run r = brevikctl(QStringList{"product-db"} + args, appDir());
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out.count('\n'), 3);
        QCOMPARE(lines(r.out), out);
    }

    void productDbKeyFromSetting()
    {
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
        QTest::newRow("no option") << QStringList() << "Please choose way\n";
        QTest::newRow("repeat alone") << QStringList{"--allow-repeat"} << "usage: brevikctl provision";
        QTest::newRow("unknown") << QStringList{"--set-oemid", "--fast"} << "usage: brevikctl provision";
        QTest::newRow("bad wait") << QStringList{"--h264", "--wait", "soon"} << "usage: brevikctl provision";
        QTest::newRow("extra argument") << QStringList{"--h264", "now"} << "usage: brevikctl provision";
    }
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
        QTest::addColumn<QString>("database");  // none, empty, wrongkey, garbage
        QTest::addColumn<QString>("err");
        QTest::newRow("no file") << "none" << "No liscen file\n";
        QTest::newRow("empty table") << "empty" << "OEMID no value\n";
        QTest::newRow("wrong key") << "wrongkey" << "file is encrypted or is not a database\n";
        QTest::newRow("not a database") << "garbage" << "file is encrypted or is not a database\n";
    }
    void provisionRefusals()
    {
        QFETCH(QString, database);
        QFETCH(QString, err);
        if (!recordLogLinked())
            QSKIP("the factory record log is not linked in: every run is refused with \"Create uploaddir failed\"");
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 1)}), qPrintable(m_sim.error()));
        if (database == "empty") {
            QVERIFY(makeDb({}));
        } else if (database == "wrongkey") {
            QVERIFY(makeDb({"X"}, "Other77"));
        } else if (database == "garbage") {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'g'));
        }
        const Run r = brevikctl({"provision", "--set-oemid", "--h264", "--wait", "800"}, appDir());
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, err);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(loginsTotal("fresh"), 0);
    }

    // The record folders cannot be made where a file stands in the way.
    void provisionRefusedWithoutRecordFolders()
    {
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 2)}), qPrintable(m_sim.error()));
        QFile blocker(m_tmp.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Run r = brevikctl({"provision", "--h264", "--wait", "800"}, blocker.fileName() + "/app");
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, QStringLiteral("Create uploaddir failed\n"));
        QCOMPARE(loginsTotal("fresh"), 0);
    }

    void provisionMixedLan()
    {
        if (!recordLogLinked())
            QSKIP("the factory record log is not linked in: every run is refused with \"Create uploaddir failed\"");
        QVERIFY2(m_sim.start(oemlan::mixedLan(kBlock)), qPrintable(m_sim.error()));
        QVERIFY(makeDb({"", " BRV-CLI "}));
        const Run r = brevikctl({"provision", "--set-oemid", "--h264", "--wait", "1200"}, appDir());
        QCOMPARE(r.exitCode, 1);
        const QString ok = "set change H264 success";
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
        QCOMPARE(records.size(), 3);
        for (const QString &name : {QStringLiteral("fresh"), QStringLiteral("nosw")}) {
            const QString mac = m_sim.state(name)["mac"].toString().remove(':');
            QVERIFY2(records.filter(mac).size() == 1, qPrintable(records.join('\n')));
        }
    }

    void provisionExitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("out");
        QTest::newRow("repeat counts as done") << QStringList{"--set-oemid"} << 0
                                               << QStringList{"\tSet OEMID Success\t", "\tOEMID Repeat(JUNO)\t"};
        QTest::newRow("allow repeat") << QStringList{"--set-oemid", "--allow-repeat"} << 0
                                      << QStringList{"\tSet OEMID Success\t", "\tSet OEMID Success\t"};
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
};

QTEST_GUILESS_MAIN(TestCliOem)
#include "tst_cli_oem.moc"
