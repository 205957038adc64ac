// brevikctl upgrade --dir over simulated devices of several hardware kinds: each device gets
// the package naming its hardware, one no package names is left alone, the report names
// every device's package, a re-run of the failed ones chooses alike, and a folder with two
// packages for one hardware is refused before the search.
#include "common/brevikctlrun.h"
#include "common/filebytes.h"
#include "common/devsimfixture.h"
#include "common/packagemaker.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const char *const kSecret = "mixed-pw";

// Runs brevikctl with appDir as its application folder and kSecret in BREVIK_PASSWORD, so every
// run in this file can log in without --password. runBrevikctl returns the exit code and the
// captured stdout and stderr.
CtlRun brevikctl(const QStringList &args, const QString &appDir)
{
    QProcessEnvironment extra;
    extra.insert("BREVIK_PASSWORD", QString::fromLatin1(kSecret));
    return runBrevikctl(args, appDir, extra);
}

// Builds a simulated device from the fixture's base record. It sets the device's hardware kind, a
// 200 ms burn and an admin user whose password is kSecret. A "faults" key is added only when
// faults are given.
QJsonObject device(const QString &name, const QString &ip, const QString &hardware, const QJsonObject &faults = {})
{
    QJsonObject d = DevSimFixture::device(name, ip);
    d["hardware"] = hardware;
    d["burnMs"] = 200;
    d["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", kSecret}}};
    if (!faults.isEmpty())
        d["faults"] = faults;
    return d;
}

} // namespace

class TestCliMixedFleet : public QObject
{
    Q_OBJECT
private:
    // Holds every folder, package and report the tests write, so each test's files go away with
    // the test object.
    QTemporaryDir m_tmp;

    // A folder of packages for the given hardware kinds, each of its own size so a device's
    // record tells which one it received.
    QString makeFolder(const QString &name, const QList<QPair<QString, QByteArray>> &packages)
    {
        const QString folder = m_tmp.filePath(name);
        // An empty string means packagemaker could not build the folder; callers check for it with
        // QVERIFY(!folder.isEmpty()).
        return packagemaker::firmwareFolder(folder, packages, 200000) ? folder : QString();
    }

private slots:
    void eachDeviceGetsThePackageOfItsHardware()
    {
        // One package for each of HW-A, HW-B and HW-C. The files added below are each of a kind
        // the folder scan must skip with a message or pass over in silence.
        const QString folder = makeFolder("fleet", {{"nvr-a.bin", "HW-A"}, {"nvr-b.bin", "HW-B"}, {"cam-c.bin", "HW-C"}});
        QVERIFY(!folder.isEmpty());
        // broken.bin is not a zip, nodesc.bin is a zip without an InstallDesc, .hidden.bin is a
        // dot file, pipe.bin is a FIFO and dangling.bin links to a file that does not exist.
        QVERIFY(writeFileBytes(folder + "/broken.bin", "not a zip"));
        QVERIFY(packagemaker::writeZip(folder + "/nodesc.bin", {{"readme.txt", "no description"}}));
        QVERIFY(writeFileBytes(folder + "/.hidden.bin", "ignored"));
        QVERIFY(::mkfifo(QFile::encodeName(folder + "/pipe.bin").constData(), 0600) == 0);
        QVERIFY(QFile::link(folder + "/gone.bin", folder + "/dangling.bin"));
        QDir().mkpath(folder + "/old");  // a sub-folder is not looked into
        // A second HW-A package inside old/. If the scan went into sub-folders, HW-A would have
        // two packages and the folder would be refused, so this row also proves sub-folders are
        // not read.
        QVERIFY(packagemaker::firmware(folder + "/old/nvr-a-1.0.bin", "HW-A", 1000));

        DevSimFixture sim;
        // a, b and c each have a package and d's HW-D has none. a2 shares HW-A with a, but its
        // upgradeResult fault makes its upgrade fail.
        QVERIFY2(sim.start({device("a", "127.0.211.1", "HW-A"), device("b", "127.0.211.2", "HW-B"),
                            device("c", "127.0.211.3", "HW-C"), device("d", "127.0.211.4", "HW-D"),
                            device("a2", "127.0.211.5", "HW-A", {{"upgradeResult", 514}})}),
                 qPrintable(sim.error()));
        const QString report = m_tmp.filePath("fleet.json");
        const QString ips = "127.0.211.1,127.0.211.2,127.0.211.3,127.0.211.4,127.0.211.5";
        const CtlRun run = brevikctl({"upgrade", "--dir", folder, "--wait", "1500", "--only", ips, "--report", report},
                                     m_tmp.path());
        // Three devices succeed, yet d gets no package and a2 fails, so the run as a whole exits
        // 1.
        QCOMPARE(run.exitCode, 1);

        // Said before any device is touched: the first line, ahead of every device's text.
        QVERIFY2(run.out.startsWith("3 packages for 3 hardware kinds\n"), qPrintable(run.out));
        // For broken, nodesc and dangling only the start of the reason is checked; the pipe's
        // reason is checked in full, path included.
        QVERIFY2(run.err.contains("brevikctl: Skipped broken.bin: UnZip Program Fail ("), qPrintable(run.err));
        QVERIFY2(run.err.contains("brevikctl: Skipped nodesc.bin: Open InstallDesc Fail ("), qPrintable(run.err));
        QVERIFY2(run.err.contains("brevikctl: Skipped pipe.bin: UnZip Program Fail (" + folder + "/pipe.bin is not a regular file)"),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains("brevikctl: Skipped dangling.bin: UnZip Program Fail ("), qPrintable(run.err));
        // Dot files and files in sub-folders get no skip message at all.
        QVERIFY(!run.err.contains(".hidden.bin") && !run.err.contains("nvr-a-1.0.bin"));

        QCOMPARE(sim.receivedFiles("a"), QStringList{"nvr-a.bin"});
        QCOMPARE(sim.receivedFiles("b"), QStringList{"nvr-b.bin"});
        QCOMPARE(sim.receivedFiles("c"), QStringList{"cam-c.bin"});
        QCOMPARE(sim.receivedFiles("a2"), QStringList{"nvr-a.bin"});
        // The packages differ in size, so the size a device recorded proves which package's bytes
        // arrived, not just which name.
        QCOMPARE(sim.state("a")["upgrades"].toArray()[0].toObject()["size"].toInteger(),
                 QFileInfo(folder + "/nvr-a.bin").size());
        QCOMPARE(sim.state("c")["upgrades"].toArray()[0].toObject()["size"].toInteger(),
                 QFileInfo(folder + "/cam-c.bin").size());
        // d is never sent anything: a device that no package names is left untouched.
        QVERIFY(sim.receivedFiles("d").isEmpty());

        const QJsonObject doc = readJson(report);
        // With --dir the report's "package" is the folder and "hardware" is empty. Each device's
        // own entry names the package it was given.
        QCOMPARE(doc["package"].toString(), folder);
        QCOMPARE(doc["hardware"].toString(), QString());
        const QMap<QString, QJsonObject> byIp = devicesByIp(doc);
        QCOMPARE(byIp.size(), 5);
        // For each address, the package name it should get (empty for d) and its final text.
        // "success" must be true exactly when that text is "Upgrade Success".
        const QMap<QString, QPair<QString, QString>> expected = {
            {"127.0.211.1", {"nvr-a.bin", "Upgrade Success"}},
            {"127.0.211.2", {"nvr-b.bin", "Upgrade Success"}},
            {"127.0.211.3", {"cam-c.bin", "Upgrade Success"}},
            {"127.0.211.4", {"", "No package for hardware HW-D"}},
            {"127.0.211.5", {"nvr-a.bin", "Upgrade Fail"}},
        };
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QJsonObject d = byIp[it.key()];
            QCOMPARE(d["package"].toString(), it.value().first);
            QCOMPARE(d["final"].toString(), it.value().second);
            QCOMPARE(d["success"].toBool(), it.value().second == "Upgrade Success");
        }

        // The re-run takes the two that failed, and the same folder gives each the same choice.
        const QString again = m_tmp.filePath("again.json");
        // --only-failed takes the entries of the first report that were not successes, here d and
        // a2. --json prints the new report on stdout.
        const CtlRun rerun = brevikctl({"upgrade", "--dir", folder, "--wait", "1500", "--only-failed", report, "--json",
                                        "--report", again},
                                       m_tmp.path());
        QCOMPARE(rerun.exitCode, 1);
        // With --json the package-count line appears on stderr, so stdout holds only JSON.
        QVERIFY2(rerun.err.contains("3 packages for 3 hardware kinds\n"), qPrintable(rerun.err));
        const QJsonObject out = QJsonDocument::fromJson(rerun.out.toUtf8()).object();
        // The JSON printed on stdout and the file written by --report hold the same object.
        QCOMPARE(out, readJson(again));
        const QMap<QString, QJsonObject> rerunByIp = devicesByIp(out);
        // QMap keys come back sorted, so .4 comes before .5.
        QCOMPARE(rerunByIp.keys(), QStringList({"127.0.211.4", "127.0.211.5"}));
        QCOMPARE(rerunByIp["127.0.211.5"]["package"].toString(), QStringLiteral("nvr-a.bin"));
        QCOMPARE(rerunByIp["127.0.211.4"]["final"].toString(), QStringLiteral("No package for hardware HW-D"));
        // a2 has now received nvr-a.bin twice, while a, which succeeded the first time, received
        // nothing more.
        QCOMPARE(sim.receivedFiles("a2"), QStringList({"nvr-a.bin", "nvr-a.bin"}));
        QCOMPARE(sim.receivedFiles("a"), QStringList{"nvr-a.bin"});
        QVERIFY(sim.receivedFiles("d").isEmpty());
    }

    // Refused with the reason on stderr before the search: the listed address is never
    // reported missing and the device on the LAN sees no login.
    void folderRefusedBeforeTheSearch_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("error");
        // z-a.bin repeats HW-A. The error names both files, a.bin first.
        const QString twice = makeFolder("twice", {{"a.bin", "HW-A"}, {"b.bin", "HW-B"}, {"z-a.bin", "HW-A"}});
        QTest::newRow("two packages for one hardware") << twice << "Two packages for hardware HW-A: a.bin and z-a.bin";
        const QString none = m_tmp.filePath("none");
        QDir().mkpath(none);
        // A folder that holds only a text file counts as having no upgrade package.
        writeFileBytes(none + "/notes.txt", "no packages here");
        QTest::newRow("no package") << none << "No upgrade package in the folder";
        QTest::newRow("missing folder") << m_tmp.filePath("nowhere") << "Not a folder: " + m_tmp.filePath("nowhere");
        // A path that names a regular file is refused with the same "Not a folder" text as a path
        // that does not exist.
        QTest::newRow("a file, not a folder") << twice + "/a.bin" << "Not a folder: " + twice + "/a.bin";
        const QString many = m_tmp.filePath("many");
        QDir().mkpath(many);
        // i runs from 0 to 256 inclusive and writes 257 files, one more than the 256 the error
        // names.
        for (int i = 0; i <= 256; ++i)
            writeFileBytes(many + QStringLiteral("/f%1.bin").arg(i), "x");
        QTest::newRow("too many files") << many << "More than 256 files in the folder";
    }
    void folderRefusedBeforeTheSearch()
    {
        QFETCH(QString, folder);
        QFETCH(QString, error);
        DevSimFixture sim;
        // The device at .20 would answer a search, and --only names .21, where there is no device.
        // A "did not answer the search" line would therefore show that the search had run.
        QVERIFY2(sim.start({device("lan", "127.0.211.20", "HW-A")}), qPrintable(sim.error()));
        const CtlRun run = brevikctl({"upgrade", "--dir", folder, "--wait", "1500", "--only", "127.0.211.21"}, m_tmp.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("brevikctl: " + error + "\n"), qPrintable(run.err));
        QVERIFY2(!run.err.contains("did not answer the search"), qPrintable(run.err));
        QVERIFY(!run.out.contains("hardware kinds"));
        // The LAN device saw no login and no Temp folder appeared under the application folder, so
        // nothing went past the folder check.
        QCOMPARE(sim.state("lan")["logins"].toObject()["total"].toInt(), 0);
        QVERIFY(!QDir(m_tmp.filePath("Temp")).exists());
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        // Usage errors exit 2, unlike failed upgrades, which exit 1.
        QTest::newRow("neither") << QStringList{"upgrade"} << "--file or --dir is required";
        QTest::newRow("both") << QStringList{"upgrade", "--file", "x.bin", "--dir", "."} << "--file and --dir exclude each other";
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const CtlRun run = brevikctl(args, m_tmp.path());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestCliMixedFleet)
#include "tst_cli_mixedfleet.moc"
