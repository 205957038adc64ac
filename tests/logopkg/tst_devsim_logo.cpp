// The simulator takes a logo package only as a device would: the two entries in order, the
// header addresses of its own area, its own file system, and the fit.
#include "common/brevikctlrun.h"
#include "common/devsimfixture.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QTest>

namespace {


using Run = CtlRun;

// Forwards to runBrevikctl with appDir, which every call here sets to the test's temporary folder.
Run brevikctl(const QStringList &args, const QString &appDir)
{
    return runBrevikctl(args, appDir);
}

} // namespace

// One simulator with two devices serves every row; both devices record each upgrade attempt in
// their state.
class TestDevsimLogo : public QObject
{
    Q_OBJECT

    DevSimFixture m_sim;
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Both devices report hardware HWX, matching the --hardware of every build. Only squash
    // declares logoFs squashfs; cram keeps the simulator's default file system.
    void initTestCase()
    {
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QVERIFY(image.save(file("boot.jpg"), "JPG"));
        QJsonObject cram = DevSimFixture::device("cram", "127.0.134.1");
        cram["hardware"] = "HWX";
        cram["burnMs"] = 100;
        QJsonObject squash = DevSimFixture::device("squash", "127.0.134.2");
        squash["hardware"] = "HWX";
        squash["logoFs"] = "squashfs";
        squash["burnMs"] = 100;
        QVERIFY2(m_sim.start({cram, squash}), qPrintable(m_sim.error()));
    }

    // Only a build with the table area and the device's own file system succeeds. An own area, the
    // other file system or a third zip entry makes the device record "rejected".
    void packageChecks_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("build");
        QTest::addColumn<bool>("extraEntry");
        QTest::addColumn<QString>("status");
        QTest::newRow("cramfs accepted") << "127.0.134.1" << "cram" << QStringList{} << false << "success";
        QTest::newRow("squashfs accepted") << "127.0.134.2" << "squash" << QStringList{"--fs", "squashfs"} << false
                                           << "success";
        QTest::newRow("another area") << "127.0.134.1" << "cram"
                                      << QStringList{"--start", "0x10000000", "--end", "0x10100000"} << false
                                      << "rejected";
        QTest::newRow("cramfs to a squashfs device") << "127.0.134.2" << "squash" << QStringList{} << false
                                                     << "rejected";
        QTest::newRow("squashfs to a cramfs device") << "127.0.134.1" << "cram" << QStringList{"--fs", "squashfs"}
                                                     << false << "rejected";
        QTest::newRow("a third entry") << "127.0.134.1" << "cram" << QStringList{} << true << "rejected";
    }
    void packageChecks()
    {
        QFETCH(QString, ip);
        QFETCH(QString, device);
        QFETCH(QStringList, build);
        QFETCH(bool, extraEntry);
        QFETCH(QString, status);
        const QString package = file("pkg.bin");
        QFile::remove(package);
        QCOMPARE(brevikctl(QStringList{"logo-package", "--hardware", "HWX", "--vendor", "V", "--boot", file("boot.jpg")}
                               + build + QStringList{package},
                           m_dir.path())
                     .exitCode,
                 0);
        // zz-extra.txt is appended to the built zip, which then holds three entries; the row is
        // skipped when zip is missing or fails.
        if (extraEntry) {
            QFile extra(file("zz-extra.txt"));
            QVERIFY(extra.open(QIODevice::WriteOnly));
            extra.write("more");
            extra.close();
            QProcess zip;
            zip.setWorkingDirectory(m_dir.path());
            zip.start("zip", {"-q", package, "zz-extra.txt"});
            if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
                QSKIP("zip is not installed");
        }
        // Counting upgrades beforehand keeps the checks right however many earlier rows sent
        // packages to the same device.
        const int before = m_sim.state(device)["upgrades"].toArray().size();
        const Run r = brevikctl({"upgrade", "--file", package, "--wait", "1500", "--only", ip}, m_dir.path());
        // The exit code follows the device's verdict: 0 for success, 1 for rejected.
        QCOMPARE(r.exitCode, status == "success" ? 0 : 1);
        const QJsonArray upgrades = m_sim.state(device)["upgrades"].toArray();
        QCOMPARE(upgrades.size(), before + 1);
        QCOMPARE(upgrades.last().toObject()["status"].toString(), status);
        // After success, the device's logo/h264dvr.jpg must match boot.jpg byte for byte.
        if (status == "success") {
            QFile kept(m_sim.deviceDir(device) + "/logo/h264dvr.jpg");
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QFile boot(file("boot.jpg"));
            QVERIFY(boot.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), boot.readAll());
        }
    }
};

QTEST_GUILESS_MAIN(TestDevsimLogo)
#include "tst_devsim_logo.moc"
