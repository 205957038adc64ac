// brevikctl upgrade against simulated devices: final texts, exit codes, the report, the
// re-run of failed devices, the parallel bound, and the password kept out of every output.
#include "common/brevikctlrun.h"
#include "common/devsimfixture.h"
#include "common/packagemaker.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

#ifndef BREVIKCTL_PATH
// Defined here only when the build gives no path of its own.
#define BREVIKCTL_PATH BREVIK_BIN_DIR "/brevikctl"
#endif

namespace {

// The admin password of every device made by device() and the password passed to brevikctl, which
// must never appear in any output.
const char *const kSecret = "s3cret-pw";

using Run = CtlRun;

// A null passwordEnv, the default, leaves BREVIK_PASSWORD unset. A non-null but empty array would
// set it to an empty value.
Run brevikctl(const QStringList &args, const QString &appDir, const QByteArray &passwordEnv = QByteArray())
{
    QProcessEnvironment extra;
    if (!passwordEnv.isNull())
        extra.insert("BREVIK_PASSWORD", QString::fromLatin1(passwordEnv));
    return runBrevikctl(args, appDir, extra);
}

QJsonObject device(const QString &name, int last, const QJsonObject &faults = {})
{
    // Every device made here lives at 127.0.40.<last>, with a 300 ms burn.
    QJsonObject d = DevSimFixture::device(name, QStringLiteral("127.0.40.%1").arg(last));
    d["burnMs"] = 300;
    d["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", kSecret}}};
    if (!faults.isEmpty())
        d["faults"] = faults;
    return d;
}

} // namespace

class TestCliUpgrade : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_tmp;
    QString m_package;

private slots:
    void initTestCase()
    {
        m_package = m_tmp.filePath("fw.bin");
        // Built once for all tests: a zip whose InstallDesc names HW-TEST and romfs.img, and a
        // 600000-byte romfs.img from pseudoRandom.
        QVERIFY(packagemaker::writeZip(m_package, {{"InstallDesc", packagemaker::installDesc("HW-TEST", "romfs.img")},
                                                   {"romfs.img", packagemaker::pseudoRandom(600000, 3)}}));
    }

    void mixedBatchThenRerunOfTheFailedOnes()
    {
        // Six devices, each led to a different end. ok succeeds, and noport succeeds without a
        // progress port. hw reports another hardware, and pw's admin password differs from
        // kSecret. fail514 and bad carry upgradeResult faults.
        QJsonObject otherHardware = device("hw", 3);
        otherHardware["hardware"] = "HW-OTHER";
        QJsonObject wrongPassword = device("pw", 4);
        wrongPassword["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "other"}}};
        DevSimFixture sim;
        QVERIFY2(sim.start({device("ok", 1), device("noport", 2, {{"noProgressPort", true}}), otherHardware,
                            wrongPassword, device("fail514", 5, {{"upgradeResult", 514}}),
                            device("bad", 6, {{"upgradeResult", -11805}})}),
                 qPrintable(sim.error()));
        const QString report = m_tmp.filePath("first.json");
        const QStringList ips = {"127.0.40.1", "127.0.40.2", "127.0.40.3", "127.0.40.4", "127.0.40.5", "127.0.40.6"};
        // The first run gets the password from the environment; the re-run passes it with
        // --password.
        const Run run = brevikctl({"upgrade", "--file", m_package, "--wait", "1500", "--only", ips.join(','),
                                   "--report", report},
                                  m_tmp.path(), kSecret);
        QCOMPARE(run.exitCode, 1);

        const QMap<QString, QJsonObject> byIp = devicesByIp(readJson(report));
        QCOMPARE(byIp.size(), 6);
        const QMap<QString, QString> expected = {{"127.0.40.1", "Upgrade Success"},
                                                 {"127.0.40.2", "Upgrade Success"},
                                                 {"127.0.40.3", "Invalid hardware"},
                                                 {"127.0.40.4", "Password is error"},
                                                 {"127.0.40.5", "Upgrade Fail"},
                                                 {"127.0.40.6", "Invaild upgrade packet"}};
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QJsonObject d = byIp[it.key()];
            QCOMPARE(d["final"].toString(), it.value());
            QCOMPARE(d["success"].toBool(), it.value() == "Upgrade Success");
            const QJsonArray statuses = d["statuses"].toArray();
            // A device's last status text is always its final text.
            QCOMPARE(statuses.last().toObject()["text"].toString(), it.value());
            // Every status change is printed as it happens, address first.
            QVERIFY2(run.out.contains(it.key() + "\t" + it.value() + "\n"), qPrintable(run.out));
        }
        // noport ends in success, but one of its statuses begins "connect Failed:". The missing
        // progress port is reported and does not stop the upgrade.
        bool sawConnectFailure = false;
        for (const QJsonValue &s : byIp["127.0.40.2"]["statuses"].toArray())
            sawConnectFailure = sawConnectFailure || s.toObject()["text"].toString().startsWith("connect Failed:");
        QVERIFY(sawConnectFailure);
        QCOMPARE(readJson(report)["hardware"].toString(), QStringLiteral("HW-TEST"));
        QCOMPARE(byIp["127.0.40.1"]["mac"].toString(), QStringLiteral("02:00:7f:00:28:01"));
        // The summary table lists every device with its end text.
        QVERIFY(run.out.contains("ADDRESS"));
        // The password is absent from stdout, from stderr and from the report file.
        QVERIFY(!run.out.contains(kSecret) && !run.err.contains(kSecret));
        {
            QFile f(report);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(!f.readAll().contains(kSecret));
        }

        // The re-run touches exactly the four that failed.
        const Run again = brevikctl({"upgrade", "--file", m_package, "--wait", "1500", "--only-failed", report,
                                     "--password", kSecret},
                                    m_tmp.path());
        QCOMPARE(again.exitCode, 1);
        QStringList touched;
        // Lines with a tab are device status lines whose first field is the address. A device
        // prints several statuses, so duplicates are removed before the compare.
        for (const QString &line : again.out.split('\n'))
            if (line.contains('\t'))
                touched << line.section('\t', 0, 0);
        touched.removeDuplicates();
        touched.sort();
        QCOMPARE(touched, QStringList({"127.0.40.3", "127.0.40.4", "127.0.40.5", "127.0.40.6"}));
        // ok succeeded the first time and was not touched again, while fail514 was upgraded in
        // both runs.
        QCOMPARE(sim.state("ok")["upgrades"].toArray().size(), 1);
        QCOMPARE(sim.state("fail514")["upgrades"].toArray().size(), 2);
    }

    // A device that names its success without any burn percentage: the command still
    // ends, with the device upgraded.
    void successWithoutAnyPercentage()
    {
        QJsonObject d = DevSimFixture::device("quiet", "127.0.164.1");
        d["burnMs"] = 300;
        d["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", kSecret}}};
        // The noBurnPercent fault makes the device report success without ever sending a burn
        // percentage.
        d["faults"] = QJsonObject{{"noBurnPercent", true}};
        DevSimFixture sim;
        QVERIFY2(sim.start({d}), qPrintable(sim.error()));
        const Run run = brevikctl({"upgrade", "--file", m_package, "--wait", "1500", "--only", "127.0.164.1"},
                                  m_tmp.path(), kSecret);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("127.0.164.1\tUpgrade Success\n"), qPrintable(run.out));
        // With no percentage from the device, no "Upgrade Progress:" line is printed.
        QVERIFY(!run.out.contains("Upgrade Progress:"));
        QCOMPARE(sim.state("quiet")["upgrades"].toArray().size(), 1);
    }

    // Texts a device sends reach the terminal with their control characters escaped and
    // cannot split a line of the search's listing.
    void deviceTextsAreEscaped()
    {
        QJsonObject d = DevSimFixture::device("esc", "127.0.165.1");
        // The version holds an ESC-started title sequence ending in BEL, then a newline, so an
        // unescaped print would rewrite the terminal title and break the row.
        d["version"] = QString::fromLatin1("V1\x1b]0;owned\x07\nX");
        DevSimFixture sim;
        QVERIFY2(sim.start({d}), qPrintable(sim.error()));
        const Run search = brevikctl({"search", "--wait", "1500"}, m_tmp.path());
        QCOMPARE(search.exitCode, 0);
        QVERIFY2(search.out.contains("127.0.165.1\t02:00:7f:00:a5:01\tV1\\x1b]0;owned\\x07\\x0aX\t"), qPrintable(search.out));
        QVERIFY(!search.out.contains(QChar(0x1b)) && !search.out.contains(QChar(0x07)));
    }

    void parallelBound()
    {
        QJsonArray devices;
        for (int i = 1; i <= 5; ++i)
            devices.append(device(QStringLiteral("p%1").arg(i), 10 + i));
        DevSimFixture sim;
        QVERIFY2(sim.start(devices), qPrintable(sim.error()));
        const Run run = brevikctl({"upgrade", "--file", m_package, "--wait", "1500", "--parallel", "2", "--only",
                                   "127.0.40.11,127.0.40.12,127.0.40.13,127.0.40.14,127.0.40.15"},
                                  m_tmp.path(), kSecret);
        QCOMPARE(run.exitCode, 0);

        // With --parallel 2 the most upgrades seen at once across the five devices is exactly 2,
        // not merely at most 2.
        QCOMPARE(sim.mostUpgradesAtOnce({"p1", "p2", "p3", "p4", "p5"}), 2);
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        // Each row is a usage error, so each must exit 2 and print a message naming brevikctl on
        // stderr.
        QTest::newRow("no file") << QStringList{"upgrade"};
        QTest::newRow("unknown option") << QStringList{"upgrade", "--file", "x.bin", "--fast"};
        QTest::newRow("parallel zero") << QStringList{"upgrade", "--file", "x.bin", "--parallel", "0"};
        QTest::newRow("wait not a number") << QStringList{"upgrade", "--file", "x.bin", "--wait", "soon"};
        QTest::newRow("missing value") << QStringList{"upgrade", "--file"};
        QTest::newRow("stray argument") << QStringList{"upgrade", "--file", "x.bin", "extra"};
        QTest::newRow("only and only-failed") << QStringList{"upgrade", "--file", "x.bin", "--only", "127.0.40.1", "--only-failed", "r.json"};
        QTest::newRow("search wait negative") << QStringList{"search", "--wait", "-1"};
        QTest::newRow("unreadable report") << QStringList{"upgrade", "--file", "x.bin", "--only-failed", "/nonexistent.json"};
        // Every command that logs in refuses a password the device record would cut.
        QTest::newRow("logo, password too long") << QStringList{"logo", "--boot", "b.jpg", "--password", "123456789012"};
        QTest::newRow("reset-config, password too long") << QStringList{"reset-config", "--password", "123456789012"};
        QTest::newRow("reboot, password too long") << QStringList{"reboot", "--password", "123456789012"};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        const Run run = brevikctl(args, m_tmp.path());
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.contains("brevikctl"));
    }

    // Every command parses alike: --help prints its usage and options; an unknown option
    // or a stray argument is a usage error on stderr with exit code 2.
    void everyCommandParsesAlike_data()
    {
        QTest::addColumn<QString>("command");
        // --help must print a usage line beginning "usage: brevikctl <command> " for each of these
        // commands.
        for (const char *c : {"help", "version", "search", "upgrade", "cramfs", "uimage", "check-logo"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void everyCommandParsesAlike()
    {
        QFETCH(QString, command);
        const QString usage = "usage: brevikctl " + command + " ";
        const Run help = brevikctl({command, "--help"}, m_tmp.path());
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.startsWith(usage), qPrintable(help.out));
        QVERIFY(help.out.contains("--help"));

        const Run unknown = brevikctl({command, "--no-such-option"}, m_tmp.path());
        QCOMPARE(unknown.exitCode, 2);
        // The usage error starts with "brevikctl <command>: ", the usage text follows on a later
        // line, and stdout stays empty.
        QVERIFY2(unknown.err.startsWith("brevikctl " + command + ": "), qPrintable(unknown.err));
        QVERIFY(unknown.err.contains("\n" + usage));
        QVERIFY(unknown.out.isEmpty());
    }

    // Refused at once, with the reason on stderr, before any device is searched or touched;
    // nothing hangs on a pipe and the package is never overwritten.
    void refusedBeforeTheSearch_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("errLines");
        // The FIFO and folder.bin are made once here and used by several rows.
        QVERIFY(::mkfifo(QFile::encodeName(m_tmp.filePath("fifo.bin")).constData(), 0600) == 0);
        QDir().mkpath(m_tmp.filePath("folder.bin"));
        const QString fifo = m_tmp.filePath("fifo.bin");
        const QString folder = m_tmp.filePath("folder.bin");
        const QStringList unzip = {"UnZip Program Fail"};
        QTest::newRow("package is a pipe") << QStringList{"--file", fifo} << 1 << (unzip + QStringList{fifo + " is not a regular file"});
        QTest::newRow("package is a folder") << QStringList{"--file", folder} << 1 << (unzip + QStringList{folder + " is not a regular file"});
        QTest::newRow("package missing") << QStringList{"--file", m_tmp.filePath("none.bin")} << 1
                                         << (unzip + QStringList{"No such file or directory"});
        // The package checks exit 1, like failed upgrades; argument checks on the password,
        // report, earlier report and configuration exit 2.
        QTest::newRow("password too long") << QStringList{"--file", m_package, "--password", "123456789012"} << 2
                                           << QStringList{"longer than the 11 characters"};
        QTest::newRow("report folder missing") << QStringList{"--file", m_package, "--report", m_tmp.filePath("no/r.json")} << 2
                                               << QStringList{"does not exist"};
        QTest::newRow("report is the package") << QStringList{"--file", m_package, "--report", m_package} << 2
                                               << QStringList{"must not name the package"};
        // The path uses ./ and ../ to reach fw.bin, so the check must compare resolved paths, not
        // the text.
        QTest::newRow("report is the package by another path")
            << QStringList{"--file", m_package, "--report", m_tmp.path() + "/./folder.bin/../fw.bin"} << 2
            << QStringList{"must not name the package"};
        QTest::newRow("report is a folder") << QStringList{"--file", m_package, "--report", folder} << 2
                                            << QStringList{"is not a regular file"};
        {
            QFile nested(m_tmp.filePath("nested.json"));
            QVERIFY(nested.open(QIODevice::WriteOnly));
            // 1500 opening brackets make a nesting depth the report reader refuses, reported as
            // "cannot read report".
            nested.write(QByteArray(1500, '['));
        }
        QTest::newRow("earlier report nested too deep") << QStringList{"--file", m_package, "--only-failed", m_tmp.filePath("nested.json")}
                                                        << 2 << QStringList{"cannot read report"};
        QTest::newRow("configuration is a pipe") << QStringList{"--file", m_package, "--cfg", fifo} << 2
                                                 << QStringList{"is not a regular file"};
    }
    void refusedBeforeTheSearch()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, errLines);
        // The package's bytes are read before the run and compared after it, so any write to the
        // package would fail the test.
        const QByteArray before = [&] {
            QFile f(m_package);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // "--wait 0" is put ahead of each row's arguments, and kSecret is always given in the
        // environment.
        const Run run = brevikctl(QStringList{"upgrade", "--wait", "0"} + args, m_tmp.path(), kSecret);
        QCOMPARE(run.exitCode, exitCode);
        for (const QString &line : errLines)
            QVERIFY2(run.err.contains(line), qPrintable(run.err));
        QVERIFY2(!run.out.contains("ADDRESS"), qPrintable(run.out));
        QFile f(m_package);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // No Temp folder under the application folder: nothing was unpacked.
        QVERIFY(!QDir(m_tmp.filePath("Temp")).exists());
    }

    void packageThatIsNotAZip()
    {
        QFile bogus(m_tmp.filePath("bogus.bin"));
        QVERIFY(bogus.open(QIODevice::WriteOnly));
        bogus.write("not a zip");
        bogus.close();
        // No password is given and no simulator is started. The unzip failure is still what is
        // reported, with exit 1 rather than the usage exit 2.
        const Run run = brevikctl({"upgrade", "--file", bogus.fileName(), "--wait", "200"}, m_tmp.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains("UnZip Program Fail"));
    }
};

QTEST_GUILESS_MAIN(TestCliUpgrade)
#include "tst_cli_upgrade.moc"
