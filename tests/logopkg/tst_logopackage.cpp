// The logo package builder: exact bytes of the install description and the app-link file,
// the area table and fit, and whole packages checked with the system's own tools.
#include "logo/logopackage.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

struct Tool {
    int exitCode = -1;
    QByteArray out;
};

Tool runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    Tool t;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit) {
        t.exitCode = p.exitCode();
        t.out = p.readAllStandardOutput();
    }
    return t;
}

LogoUpgradeInfo info(const char *hardware, const char *vendor, quint32 start, quint32 end, const char *fs)
{
    LogoUpgradeInfo i;
    std::memset(&i, 0, sizeof i);
    std::strncpy(i.hardwareName, hardware, sizeof i.hardwareName - 1);
    std::strncpy(i.vendorName, vendor, sizeof i.vendorName - 1);
    i.logoAreaStart = start;
    i.logoAreaEnd = end;
    std::strncpy(i.logoFsType, fs, sizeof i.logoFsType - 1);
    return i;
}

quint32 be32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8
           | quint8(b[at + 3]);
}

// Relative path -> content of every file below root.
QMap<QString, QByteArray> filesBelow(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.insert(QDir(root).relativeFilePath(p), readFile(p));
    }
    return out;
}

} // namespace

class TestLogoPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_pictures;
    QByteArray m_boot = "boot-jpeg-bytes", m_loss = "loss-gif", m_close = "close-jpeg", m_blind = "blind-gif";

    LogoPaths allPictures() const
    {
        return {m_pictures.filePath("boot.jpg"), m_pictures.filePath("loss.gif"), m_pictures.filePath("close.jpg"),
                m_pictures.filePath("blind.gif")};
    }

    // The zip's entries in order, and the image's file tree as the system's tools extract it.
    struct Unpacked {
        QStringList entries;
        QByteArray installDesc;
        QByteArray wrapped;
        QMap<QString, QByteArray> tree;
    };
    Unpacked unpack(const QString &package, bool squashfs)
    {
        Unpacked u;
        QTemporaryDir work;
        u.entries = QString::fromLatin1(runTool("unzip", {"-Z1", package}).out).split('\n', Qt::SkipEmptyParts);
        u.installDesc = runTool("unzip", {"-p", package, "InstallDesc"}).out;
        u.wrapped = runTool("unzip", {"-p", package, kLogoImageName}).out;
        const QString data = work.filePath("fs");
        writeFile(data, u.wrapped.mid(64));
        const QString out = work.filePath("tree");
        const Tool t = squashfs ? runTool("unsquashfs", {"-d", out, data})
                                : runTool("fsck.cramfs", {"--extract=" + out, data});
        if (t.exitCode == 0)
            u.tree = filesBelow(out);
        return u;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(writeFile(m_pictures.filePath("boot.jpg"), m_boot));
        QVERIFY(writeFile(m_pictures.filePath("boot2.jpg"), "another boot picture"));
        QVERIFY(writeFile(m_pictures.filePath("loss.gif"), m_loss));
        QVERIFY(writeFile(m_pictures.filePath("close.jpg"), m_close));
        QVERIFY(writeFile(m_pictures.filePath("blind.gif"), m_blind));
    }

    void installDescBytes_data()
    {
        QTest::addColumn<QByteArray>("hardware");
        QTest::addColumn<QByteArray>("vendor");
        QTest::newRow("ABC/XYZ") << QByteArray("ABC") << QByteArray("XYZ");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void installDescBytes()
    {
        QFETCH(QByteArray, hardware);
        QFETCH(QByteArray, vendor);
        QByteArray expected = "{\n"
                              "\t\"UpgradeCommand\" : [\n"
                              "\t{\n"
                              "\t\t\"Command\" : \"Burn\",\n"
                              "\t\t\"FileName\" : \"logo-x.cramfs.img\"\n"
                              "\t}\n"
                              "\t],\n"
                              "\t\"Hardware\" : \"" + hardware + "\",\n"
                              "\t\"SupportFlashType\": [\n"
                              "\t  {\n"
                              "\t\t\"FlashID\": \"0x00EF4017\"\n"
                              "\t  },\n";
        for (const char *id : {"0x00EF4018", "0x00C22017", "0x00C22018", "0x00C22019", "0x00C84017", "0x00C84018",
                               "0x001C7017", "0x001C7018", "0x00207017", "0x00207018"})
            expected += QByteArray("\t  \t\t\t\t\t{\n\t\t\"FlashID\": \"") + id + "\"\n\t  },\n";
        expected += "\t  \t\t\t\t\t{\n"
                    "\t\t\"FlashID\": \"SkipCheck\"\n"
                    "\t  }\n"
                    "\t],\n"
                    "\t\"Vendor\" : \"" + vendor + "\",\n"
                    "\t\"HardWareVersion\" : -1,\n"
                    "\t\"CompatibleVersion\" : -1\n"
                    "}\n";
        const QByteArray text = installDescText(hardware, vendor);
        QCOMPARE(text, expected);
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 51);  // 50 lines, each ended by a line feed
        QCOMPARE(lines[7], "\t\"Hardware\" : \"" + hardware + "\",");
        QCOMPARE(lines[46], "\t\"Vendor\" : \"" + vendor + "\",");
    }

    void appLinkFile_data()
    {
        QTest::addColumn<QString>("android");
        QTest::addColumn<QString>("ios");
        QTest::addColumn<bool>("iosShown");
        QTest::addColumn<bool>("hasLink");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray tail = "   \"OtherEnable\" : false,\n   \"SNEnable\" : true\n}\n";
        QTest::newRow("both") << "A" << "I" << true << true
                              << "{\n   \"AndroidEnable\" : true,\n   \"AndroidLink\" : \"A\",\n   \"IOSEnable\" : true,\n"
                                 "   \"IOSLink\" : \"https://store.test/app/I\",\n" + tail;
        QTest::newRow("android only, no iOS offered")
            << "A" << "" << false << true
            << "{\n   \"AndroidEnable\" : true,\n   \"AndroidLink\" : \"A\",\n   \"IOSEnable\" : false,\n" + tail;
        QTest::newRow("iOS typed but not offered")
            << "" << "I" << false << false << "{\n   \"AndroidEnable\" : true,\n   \"IOSEnable\" : false,\n" + tail;
        QTest::newRow("iOS only") << "" << "I" << true << true
                                  << "{\n   \"AndroidEnable\" : true,\n   \"IOSEnable\" : true,\n"
                                     "   \"IOSLink\" : \"https://store.test/app/I\",\n" + tail;
        QTest::newRow("android, iOS offered but empty")
            << "A" << "" << true << true
            << "{\n   \"AndroidEnable\" : true,\n   \"AndroidLink\" : \"A\",\n   \"IOSEnable\" : true,\n" + tail;
        QTest::newRow("nothing typed") << "" << "" << true << false
                                       << "{\n   \"AndroidEnable\" : true,\n   \"IOSEnable\" : true,\n" + tail;
    }
    void appLinkFile()
    {
        QFETCH(QString, android);
        QFETCH(QString, ios);
        QFETCH(bool, iosShown);
        QFETCH(bool, hasLink);
        QFETCH(QByteArray, expected);
        const LogoLinks links{android, ios, iosShown, QStringLiteral("https://store.test/app/")};
        QCOMPARE(appLinkFileText(links), expected);
        QCOMPARE(hasAppLink(links), hasLink);
    }

    void squashfsOnlyForExactText_data()
    {
        QTest::addColumn<QByteArray>("fs");
        QTest::addColumn<bool>("squashfs");
        QTest::newRow("squashfs") << QByteArray("squashfs") << true;
        QTest::newRow("SquashFS") << QByteArray("SquashFS") << false;
        QTest::newRow("trailing space") << QByteArray("squashfs ") << false;
        QTest::newRow("longer") << QByteArray("squashfs4") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("cramfs") << QByteArray("cramfs") << false;
    }
    void squashfsOnlyForExactText()
    {
        QFETCH(QByteArray, fs);
        QFETCH(bool, squashfs);
        QCOMPARE(selectsSquashfs(info("HW", "V", 0, 0, fs.constData())), squashfs);
    }

    void logoArea_data()
    {
        QTest::addColumn<QByteArray>("hardware");
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("end");
        QTest::addColumn<quint32>("areaStart");
        QTest::addColumn<qint64>("room");
        QTest::newRow("own area") << QByteArray("HI3511-IPC") << 0x10000000u << 0x10100000u << 0x10000000u
                                  << qint64(1048576);
        QTest::newRow("HI3511-IPC") << QByteArray("HI3511-IPC") << 0u << 0u << 0x34770000u << qint64(65536);
        QTest::newRow("HI3511-BB1.0") << QByteArray("HI3511-BB1.0") << 0u << 0x100u << 0x34770000u << qint64(65536);
        QTest::newRow("HI3511-AB1.0") << QByteArray("HI3511-AB1.0") << 0x100u << 0u << 0x34770000u << qint64(65536);
        QTest::newRow("other") << QByteArray("HW-DVR-V3") << 0u << 0u << 0x349E0000u << qint64(131072);
        QTest::newRow("reversed") << QByteArray("X") << 0x200u << 0x100u << 0x200u << qint64(-256);
    }
    void logoArea()
    {
        QFETCH(QByteArray, hardware);
        QFETCH(quint32, start);
        QFETCH(quint32, end);
        QFETCH(quint32, areaStart);
        QFETCH(qint64, room);
        const LogoArea area = chooseLogoArea(info(hardware.constData(), "V", start, end, ""));
        QCOMPARE(area.start, areaStart);
        QCOMPARE(area.room(), room);
    }

    void fitOnSmallArea_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("65535") << 65535 << true;
        QTest::newRow("65536") << 65536 << false;
    }
    void fitOnSmallArea()
    {
        QFETCH(int, size);
        QFETCH(bool, fits);
        QTemporaryDir dir;
        const QString image = dir.filePath("logo-x.cramfs.img");
        QVERIFY(writeFile(image, QByteArray(size, 'x')));
        const LogoArea area = chooseLogoArea(info("HI3511-IPC", "V", 0, 0, ""));
        QCOMPARE(logoImageFits(image, area), fits);
        QVERIFY(!logoImageFits(dir.filePath("missing"), area));
    }

    void cramfsPackage()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        const LogoLinks links{"A", "I", true, "P/"};
        b.setLinks(links);
        b.setAppLinkFlags(true, true);
        b.setBurnMode(true);
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW1", "VEN", 0, 0, "cramfs"));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), 0);
        QCOMPARE(file, app.path() + "/LogoBinTmp/HW1_Logo.bin");

        const Unpacked u = unpack(file, false);
        QCOMPARE(u.entries, QStringList({"InstallDesc", "logo-x.cramfs.img"}));
        QCOMPARE(u.installDesc, installDescText("HW1", "VEN"));
        QCOMPARE(be32(u.wrapped, 0), 0x27051956u);
        QCOMPARE(be32(u.wrapped, 16), 0x349E0000u);
        QCOMPARE(be32(u.wrapped, 20), 0x34A00000u);
        QMap<QString, QByteArray> expected{{"h264dvr.jpg", m_boot},
                                           {"VideoLoss/videoLoss.gif", m_loss},
                                           {"Colse/close.jpg", m_close},
                                           {"VideoBlank/blind.gif", m_blind},
                                           {kAppLinkFileName, appLinkFileText(links)}};
        QCOMPARE(u.tree, expected);
        QVERIFY(QDir(app.path() + "/Image").isEmpty());
        QVERIFY(QDir(app.path() + "/LogoTmp").isEmpty());
    }

    void wrappedImageChecksWithDumpimage()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures({m_pictures.filePath("boot.jpg"), {}, {}, {}});
        b.dealWithLogo();
        b.setUpgradeInfo(info("HI3511-IPC", "V", 0, 0, ""));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), 0);
        const QByteArray wrapped = runTool("unzip", {"-p", file, kLogoImageName}).out;
        QCOMPARE(be32(wrapped, 16), 0x34770000u);
        QCOMPARE(be32(wrapped, 20), 0x34780000u);
        QVERIFY(writeFile(app.filePath("img"), wrapped));
        QCOMPARE(runTool("dumpimage", {"-T", "kernel", "-l", app.filePath("img")}).exitCode, 0);
    }

    void noStaleAppLinkFile()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures({m_pictures.filePath("boot.jpg"), {}, {}, {}});
        b.setLinks({"A", "", false, "P/"});
        b.setAppLinkFlags(true, true);
        b.dealWithLogo();
        QVERIFY(QFile::exists(app.path() + "/Logo/" + kAppLinkFileName));

        // The next batch has no link typed: the file of the earlier one must not ride along.
        b.setLinks({"", "", false, "P/"});
        b.setAppLinkFlags(false, true);
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW", "V", 0, 0, ""));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), 0);
        const Unpacked u = unpack(file, false);
        QCOMPARE(u.tree.keys(), QStringList({"h264dvr.jpg"}));

        // A link typed for a device too old for links is left out as well.
        b.setLinks({"A", "", false, "P/"});
        b.setAppLinkFlags(true, false);
        b.dealWithLogo();
        QVERIFY(!QFile::exists(app.path() + "/Logo/" + kAppLinkFileName));
    }

    void removedPicturesLeaveEmptyDirectories()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        b.dealWithLogo();
        b.setPictures({m_pictures.filePath("boot2.jpg"), {}, {}, {}});
        b.dealWithLogo();
        QCOMPARE(filesBelow(app.path() + "/Logo").keys(), QStringList({"h264dvr.jpg"}));
        QCOMPARE(readFile(app.path() + "/Logo/h264dvr.jpg"), QByteArray("another boot picture"));
        for (const char *dir : {"VideoLoss", "Colse", "VideoBlank"})
            QVERIFY(QDir(app.path() + "/Logo/" + dir).exists());
    }

    void squashfsPackage()
    {
        if (QStandardPaths::findExecutable("mksquashfs").isEmpty())
            QSKIP("mksquashfs is not installed");
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW2", "V", 0x100000, 0x200000, "squashfs"));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), 0);
        const Unpacked u = unpack(file, true);
        QCOMPARE(u.entries, QStringList({"InstallDesc", "logo-x.cramfs.img"}));
        QVERIFY(u.installDesc.contains("\"FileName\" : \"logo-x.cramfs.img\""));
        QCOMPARE(u.wrapped.mid(64, 4), QByteArray("hsqs"));
        QCOMPARE(be32(u.wrapped, 16), 0x100000u);
        QCOMPARE(be32(u.wrapped, 20), 0x200000u);
        QCOMPARE(u.tree.value("h264dvr.jpg"), m_boot);
        QCOMPARE(u.tree.value("VideoBlank/blind.gif"), m_blind);
    }

    void squashfsToolFailures()
    {
        if (QStandardPaths::findExecutable("mksquashfs").isEmpty())
            QSKIP("mksquashfs is not installed");
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        QVERIFY(!b.makeSquashfsImage(app.filePath("no-such-dir"), app.filePath("img")));
        QVERIFY(!QFile::exists(app.filePath("img")));

        // Stopped before it could finish: whatever it wrote is not accepted.
        QVERIFY(writeFile(app.filePath("src/a"), QByteArray(4096, 'a')));
        b.setSquashfsTimeoutMs(0);
        QVERIFY(!b.makeSquashfsImage(app.filePath("src"), app.filePath("img")));
        QVERIFY(!QFile::exists(app.filePath("img")));
    }

    void areaTooSmall()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW", "V", 0x1000, 0x1100, ""));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), -2);
        QVERIFY(file.isEmpty());
        QVERIFY(QDir(app.path() + "/LogoBinTmp").isEmpty());
    }

    void zipThatCannotBeWritten()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        b.setBurnMode(false);
        b.setProgramsDir(app.filePath("missing/dir"));
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW", "V", 0, 0, ""));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), -3);
        QVERIFY(file.isEmpty());
    }

    void programFileNames()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setBurnMode(false);
        b.setUpgradeInfo(info("HW-DVR/../x", "V", 0, 0, ""));
        DEV_INFO dev = makeEmptyDevInfo();
        copyField(dev.deviceInfo.softwareVersion, "V4.02.R11");
        dev.deviceInfo.buildYear = 2020;
        dev.deviceInfo.buildMonth = 1;
        dev.deviceInfo.buildDay = 13;
        // A device's names cannot lead the file out of its directory.
        QCOMPARE(b.upgradeFileName(&dev), app.path() + "/LogoBin/HW-DVR_.._x_V4.02.R11_2020-01-13_Logo.bin");
        QCOMPARE(b.upgradeFileName(nullptr), app.path() + "/LogoBin/HW-DVR_.._x___Logo.bin");
        b.setBurnMode(true);
        QCOMPARE(b.upgradeFileName(&dev), app.path() + "/LogoBinTmp/HW-DVR_.._x_Logo.bin");
    }

    void runningUploadKeepsItsFile()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures({m_pictures.filePath("boot.jpg"), {}, {}, {}});
        b.dealWithLogo();
        b.setUpgradeInfo(info("SAME", "V", 0, 0, ""));
        QString unused, first, second;
        QCOMPARE(b.makeUpgradeBin(unused, -1, first, true, nullptr), 0);
        QFile upload(first);  // an upload opens its file when it starts
        QVERIFY(upload.open(QIODevice::ReadOnly));
        const QByteArray before = readFile(first);

        // The next device of the batch has the same hardware name and another vendor.
        b.setUpgradeInfo(info("SAME", "OTHER", 0, 0, ""));
        QCOMPARE(b.makeUpgradeBin(unused, -1, second, true, nullptr), 0);
        QCOMPARE(second, first);
        QVERIFY(readFile(second) != before);
        QCOMPARE(upload.readAll(), before);
    }
};

QTEST_GUILESS_MAIN(TestLogoPackage)
#include "tst_logopackage.moc"
