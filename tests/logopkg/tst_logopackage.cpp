// The logo package builder: exact bytes of the install description and the app-link file,
// the area table and fit, whole packages checked with the system's own tools, and a staging
// tree that holds links and stale entries.
#include "logo/logopackage.h"
#include "common/filebytes.h"
#include "logo/logopackagecache.h"
#include "logo/packagereport.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// Test suite for the logo package builder: it writes small picture files, drives
// LogoPackageBuilder through staging (dealWithLogo), upgrade info and makeUpgradeBin, then opens
// the results with external tools (unzip, unsquashfs, fsck.cramfs, dumpimage) to compare exact
// bytes. The free helpers in the anonymous namespace write files, run a tool and capture its
// standard output, fill an upgrade-info record, read big-endian words and snapshot a directory
// tree as a path-to-bytes map. Every test makes its own QTemporaryDir as the application folder,
// so the staging folders (Logo, LogoTmp, Image, LogoBin, LogoBinTmp) start empty unless a test
// plants entries first. Within a test the order is setPictures and link settings, then
// dealWithLogo, then setUpgradeInfo, then makeUpgradeBin; a later dealWithLogo restages for the
// next batch while the upgrade info is kept.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

struct Tool {
    // Stays -1 when the process does not finish within the wait, cannot start or crashes, so a
    // missing tool reads as a failure rather than as exit code 0.
    int exitCode = -1;
    // Only standard output is kept; the channels are separate, so diagnostics on standard error
    // never mix into the bytes compared.
    QByteArray out;
};

// Waits up to 60 seconds; output is read only after a normal exit, so a timed-out or crashed run
// returns exitCode -1 with empty output.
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

// Builds an upgrade-info record the way a device reply would fill it: the record is zeroed first,
// then each string is copied with at most size-1 bytes, so every field ends with a NUL even when
// the text is too long and is truncated.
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

// Reads four bytes at offset at as one big-endian word; each byte goes through quint8 first so a
// byte of 0x80 or more is not sign-extended into the upper bits. The caller must ensure at+3 lies
// inside b.
quint32 be32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8
           | quint8(b[at + 3]);
}

// Relative path -> content of every file below root.
QMap<QString, QByteArray> filesBelow(const QString &root)
{
    // Keys are paths relative to root, such as "VideoLoss/videoLoss.gif"; folders themselves are
    // not listed, so an empty folder leaves no trace and a tree with only empty folders compares
    // equal to an empty map.
    QMap<QString, QByteArray> out;
    // Hidden is included so dot files such as ".hidden" count as content too.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.insert(QDir(root).relativeFilePath(p), fileBytes(p));
    }
    return out;
}

} // namespace

// Each slot builds into its own temporary application folder; only the four source pictures are
// shared, written once in initTestCase into m_pictures.
class TestLogoPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_pictures;
    // Distinct short contents per picture, so a picture placed under the wrong name inside the
    // image shows up as a byte mismatch.
    QByteArray m_boot = "boot-jpeg-bytes", m_loss = "loss-gif", m_close = "close-jpeg", m_blind = "blind-gif";

    // The four pictures in LogoPaths order: boot, loss, close, blind.
    LogoPaths allPictures() const
    {
        return {m_pictures.filePath("boot.jpg"), m_pictures.filePath("loss.gif"), m_pictures.filePath("close.jpg"),
                m_pictures.filePath("blind.gif")};
    }

    // The zip's entries in order, and the image's file tree as the system's tools extract it.
    struct Unpacked {
        // Entry names as "unzip -Z1" lists them, one per line, in the order stored in the zip.
        QStringList entries;
        QByteArray installDesc;
        // The image entry as stored, header included; the file system data follows a 64-byte
        // header.
        QByteArray wrapped;
        // Stays empty when the extracting tool fails, so a broken image shows up as a tree
        // mismatch in the caller's comparison instead of aborting here.
        QMap<QString, QByteArray> tree;
    };
    Unpacked unpack(const QString &package, bool squashfs)
    {
        Unpacked u;
        QTemporaryDir work;
        // Empty lines are dropped, so the trailing line feed of the listing adds no empty entry.
        u.entries = QString::fromLatin1(runTool("unzip", {"-Z1", package}).out).split('\n', Qt::SkipEmptyParts);
        u.installDesc = runTool("unzip", {"-p", package, "InstallDesc"}).out;
        u.wrapped = runTool("unzip", {"-p", package, kLogoImageName}).out;
        const QString data = work.filePath("fs");
        // The 64-byte header is cut off so the extracting tool sees the bare file system.
        writeFile(data, u.wrapped.mid(64));
        const QString out = work.filePath("tree");
        // The squashfs flag picks the extractor, which must match the file system the builder
        // chose for the device.
        const Tool t = squashfs ? runTool("unsquashfs", {"-d", out, data})
                                : runTool("fsck.cramfs", {"--extract=" + out, data});
        if (t.exitCode == 0)
            u.tree = filesBelow(out);
        return u;
    }

private slots:
    // boot2.jpg is not in allPictures; removedPicturesLeaveEmptyDirectories stages it as a
    // replacement boot picture.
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
        // Empty names must still give the full 50-line layout, with empty strings in the Hardware
        // and Vendor values.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void installDescBytes()
    {
        QFETCH(QByteArray, hardware);
        QFETCH(QByteArray, vendor);
        // The expected text is built byte for byte, tabs and odd indents included, because the
        // description is compared exactly, not parsed.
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
        // The ten flash IDs after the first share one three-line block with the same leading tab
        // run; the list closes with the SkipCheck entry, which has no trailing comma.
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
        // The text ends with a line feed, so splitting yields one more element than there are
        // lines, the last one empty.
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 51);  // 50 lines, each ended by a line feed
        // Counting from 0: "{", the UpgradeCommand opener, four lines of the Burn command and
        // "\t]," fill elements 0 to 6, so the Hardware line is element 7.
        QCOMPARE(lines[7], "\t\"Hardware\" : \"" + hardware + "\",");
        // Elements 8 to 11 open the flash list with its first ID, the ten further IDs take three
        // lines each (12 to 41), SkipCheck takes 42 to 44 and "\t]," is 45, so Vendor is element
        // 46.
        QCOMPARE(lines[46], "\t\"Vendor\" : \"" + vendor + "\",");
    }

    // Names come from the operator or a device: one with a quote or a backslash stays one
    // JSON string in the same 50 lines and reads back as it was.
    void installDescEscapesNames_data()
    {
        QTest::addColumn<QByteArray>("hardware");
        QTest::addColumn<QByteArray>("vendor");
        QTest::addColumn<QByteArray>("hardwareLine");
        QTest::addColumn<QByteArray>("vendorLine");
        // The hardware name tries to close its string and add a member; each quote must come out
        // as backslash-quote, so the whole name stays one value.
        QTest::newRow("members injected") << QByteArray("HW\", \"Evil\": \"1") << QByteArray("V")
                                          << QByteArray("\t\"Hardware\" : \"HW\\\", \\\"Evil\\\": \\\"1\",")
                                          << QByteArray("\t\"Vendor\" : \"V\",");
        QTest::newRow("quote in the vendor") << QByteArray("HW") << QByteArray("ACME \"Pro\"")
                                             << QByteArray("\t\"Hardware\" : \"HW\",")
                                             << QByteArray("\t\"Vendor\" : \"ACME \\\"Pro\\\"\",");
        // Each backslash is doubled, so the two characters backslash and n stay literal and do not
        // become a line feed when parsed.
        QTest::newRow("backslashes") << QByteArray("HW\\n\\") << QByteArray("\\")
                                     << QByteArray("\t\"Hardware\" : \"HW\\\\n\\\\\",")
                                     << QByteArray("\t\"Vendor\" : \"\\\\\",");
        // Bytes of multi-byte UTF-8 characters pass through unescaped, and the Vendor line still
        // reads back to the same bytes.
        QTest::newRow("UTF-8 unchanged") << QByteArray("HW-\xc3\x84") << QByteArray("V\xe2\x82\xac")
                                         << QByteArray("\t\"Hardware\" : \"HW-\xc3\x84\",")
                                         << QByteArray("\t\"Vendor\" : \"V\xe2\x82\xac\",");
    }
    void installDescEscapesNames()
    {
        QFETCH(QByteArray, hardware);
        QFETCH(QByteArray, vendor);
        QFETCH(QByteArray, hardwareLine);
        QFETCH(QByteArray, vendorLine);
        const QByteArray text = installDescText(hardware, vendor);
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 51);
        QCOMPARE(lines[7], hardwareLine);
        QCOMPARE(lines[46], vendorLine);
        // Every other line is the one plain names give.
        const QList<QByteArray> plain = installDescText("H", "V").split('\n');
        // Only the two name lines may differ from a description made with plain names; escaping
        // must not shift or add lines.
        for (int i = 0; i < lines.size(); ++i)
            if (i != 7 && i != 46)
                QCOMPARE(lines[i], plain[i]);
        QJsonParseError error;
        const QJsonObject desc = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // QJsonObject::keys() returns the keys sorted, so exactly these six keys prove no injected
        // member such as "Evil" appeared.
        QCOMPARE(desc.keys(), QStringList({"CompatibleVersion", "HardWareVersion", "Hardware", "SupportFlashType",
                                           "UpgradeCommand", "Vendor"}));
        // Reading back through the parser and converting to UTF-8 must reproduce the exact input
        // bytes, escapes undone.
        QCOMPARE(desc["Hardware"].toString().toUtf8(), hardware);
        QCOMPARE(desc["Vendor"].toString().toUtf8(), vendor);
    }

    // A control character has no place in a name: no description is made, and the build
    // that would carry it fails without leaving a package.
    void installDescRefusesControlCharacters_data()
    {
        QTest::addColumn<QByteArray>("hardware");
        QTest::addColumn<QByteArray>("vendor");
        // A line feed would split the Hardware line and could start a new member on the next line.
        QTest::newRow("line feed in the hardware") << QByteArray("HW\n\t\"Evil\" : 1,") << QByteArray("V");
        QTest::newRow("tab in the vendor") << QByteArray("HW") << QByteArray("V\tX");
        QTest::newRow("escape") << QByteArray("HW\x1b[2J") << QByteArray("V");
        // DEL (0x7f) is refused as well as the characters below space.
        QTest::newRow("DEL") << QByteArray("HW") << QByteArray("V\x7f");
    }
    void installDescRefusesControlCharacters()
    {
        QFETCH(QByteArray, hardware);
        QFETCH(QByteArray, vendor);
        // Only one of the two names is bad in each row, so the check requires that at least one is
        // rejected.
        QVERIFY(!fitsInstallDesc(hardware) || !fitsInstallDesc(vendor));
        QVERIFY(installDescText(hardware, vendor).isEmpty());

        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        // One picture is enough; the build must stop on the names, not on missing pictures.
        b.setPictures({m_pictures.filePath("boot.jpg"), {}, {}, {}});
        b.dealWithLogo();
        b.setUpgradeInfo(info(hardware.constData(), vendor.constData(), 0, 0, ""));
        QString unused, file;
        // A failed build returns a negative code, leaves the output path empty and must not leave
        // a partial package in LogoBinTmp.
        QVERIFY(b.makeUpgradeBin(unused, -1, file, true, nullptr) < 0);
        QVERIFY(file.isEmpty());
        QVERIFY(QDir(app.path() + "/LogoBinTmp").isEmpty());
    }

    void appLinkFile_data()
    {
        QTest::addColumn<QString>("android");
        QTest::addColumn<QString>("ios");
        QTest::addColumn<bool>("iosShown");
        QTest::addColumn<bool>("hasLink");
        QTest::addColumn<QByteArray>("expected");
        // Every row ends with the same two fixed members; only the Android and iOS parts vary.
        const QByteArray tail = "   \"OtherEnable\" : false,\n   \"SNEnable\" : true\n}\n";
        // AndroidEnable is true in every row; AndroidLink appears only when an Android link was
        // typed; IOSEnable follows iosShown; IOSLink appears only when iOS is shown and a link was
        // typed, and is the store prefix plus the typed text.
        QTest::newRow("both") << "A" << "I" << true << true
                              << "{\n   \"AndroidEnable\" : true,\n   \"AndroidLink\" : \"A\",\n   \"IOSEnable\" : true,\n"
                                 "   \"IOSLink\" : \"https://store.test/app/I\",\n" + tail;
        QTest::newRow("android only, no iOS offered")
            << "A" << "" << false << true
            << "{\n   \"AndroidEnable\" : true,\n   \"AndroidLink\" : \"A\",\n   \"IOSEnable\" : false,\n" + tail;
        // With iOS not offered, a typed iOS link is dropped and, with no Android link, hasAppLink
        // is false.
        QTest::newRow("iOS typed but not offered")
            << "" << "I" << false << false << "{\n   \"AndroidEnable\" : true,\n   \"IOSEnable\" : false,\n" + tail;
        QTest::newRow("iOS only") << "" << "I" << true << true
                                  << "{\n   \"AndroidEnable\" : true,\n   \"IOSEnable\" : true,\n"
                                     "   \"IOSLink\" : \"https://store.test/app/I\",\n" + tail;
        // iOS offered but empty writes IOSEnable true without IOSLink; the Android link alone
        // makes hasAppLink true.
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
        // Only the exact lower-case text selects squashfs; case differences, trailing space, a
        // longer name or an empty field all fall back.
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
        // Both bounds set: the device's own area is used, and room is end minus start, 0x10100000
        // - 0x10000000 = 1048576.
        QTest::newRow("own area") << QByteArray("HI3511-IPC") << 0x10000000u << 0x10100000u << 0x10000000u
                                  << qint64(1048576);
        // When either bound is 0 the area comes from the hardware name: HI3511 names get
        // 0x34770000 with 65536 bytes, as do the BB1.0 and AB1.0 rows where only one bound is 0.
        QTest::newRow("HI3511-IPC") << QByteArray("HI3511-IPC") << 0u << 0u << 0x34770000u << qint64(65536);
        QTest::newRow("HI3511-BB1.0") << QByteArray("HI3511-BB1.0") << 0u << 0x100u << 0x34770000u << qint64(65536);
        QTest::newRow("HI3511-AB1.0") << QByteArray("HI3511-AB1.0") << 0x100u << 0u << 0x34770000u << qint64(65536);
        // Any other hardware name gets 0x349E0000 with 131072 bytes.
        QTest::newRow("other") << QByteArray("HW-DVR-V3") << 0u << 0u << 0x349E0000u << qint64(131072);
        // Reversed bounds are kept as given; room is computed signed, 0x100 - 0x200 = -256, rather
        // than wrapping to a huge unsigned size, so nothing can fit.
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
        // The HI3511 default area has 65536 bytes of room, yet an image of exactly 65536 bytes
        // does not fit; only sizes below the room pass.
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
        // A file that cannot be found never fits, whatever the area.
        QVERIFY(!logoImageFits(dir.filePath("missing"), area));
    }

    void cramfsPackage()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        // "P/" is the store prefix; with iOS shown, the app-link file carries "P/I" as the iOS
        // link.
        const LogoLinks links{"A", "I", true, "P/"};
        b.setLinks(links);
        b.setAppLinkFlags(true, true);
        b.setBurnMode(true);
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW1", "VEN", 0, 0, "cramfs"));
        QString unused, file;
        // Burn mode puts the package in LogoBinTmp under the hardware name alone; 0 means success.
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), 0);
        QCOMPARE(file, app.path() + "/LogoBinTmp/HW1_Logo.bin");

        const Unpacked u = unpack(file, false);
        // The description must come first in the zip, followed by the image under the fixed name.
        QCOMPARE(u.entries, QStringList({"InstallDesc", "logo-x.cramfs.img"}));
        QCOMPARE(u.installDesc, installDescText("HW1", "VEN"));
        // The first header word must hold this fixed value.
        QCOMPARE(be32(u.wrapped, 0), 0x27051956u);
        // Header words at 16 and 20 carry the area start and end: for hardware "HW1" with both
        // bounds 0 the default area starts at 0x349E0000, and 0x349E0000 + 131072 (0x20000) =
        // 0x34A00000.
        QCOMPARE(be32(u.wrapped, 16), 0x349E0000u);
        QCOMPARE(be32(u.wrapped, 20), 0x34A00000u);
        // Pictures are renamed into the image layout: boot becomes h264dvr.jpg at the top, the
        // others go into their own folders, and the app-link file sits at the top next to them.
        QMap<QString, QByteArray> expected{{"h264dvr.jpg", m_boot},
                                           {"VideoLoss/videoLoss.gif", m_loss},
                                           {"Colse/close.jpg", m_close},
                                           {"VideoBlank/blind.gif", m_blind},
                                           {kAppLinkFileName, appLinkFileText(links)}};
        QCOMPARE(u.tree, expected);
        // Image and LogoTmp are working folders; after a build both are left empty.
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
        // For HI3511-IPC with both bounds 0 the header carries the default area: 0x34770000 and
        // 0x34770000 + 65536 = 0x34780000.
        QCOMPARE(be32(wrapped, 16), 0x34770000u);
        QCOMPARE(be32(wrapped, 20), 0x34780000u);
        QVERIFY(writeFile(app.filePath("img"), wrapped));
        // dumpimage must list the wrapped image as a kernel image without error, so the header
        // layout and checksums match what that tool expects.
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
        // The first staging writes the app-link file next to the pictures in Logo.
        QVERIFY(QFile::exists(app.path() + "/Logo/" + kAppLinkFileName));

        // The next batch has no link typed: the file of the earlier one must not ride along.
        b.setLinks({"", "", false, "P/"});
        // With the first flag false and the second true, restaging must remove the file left by
        // the previous batch.
        b.setAppLinkFlags(false, true);
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW", "V", 0, 0, ""));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), 0);
        const Unpacked u = unpack(file, false);
        // The package now holds only the boot picture; the app-link file from the first batch is
        // gone.
        QCOMPARE(u.tree.keys(), QStringList({"h264dvr.jpg"}));

        // A link typed for a device too old for links is left out as well.
        b.setLinks({"A", "", false, "P/"});
        // With the first flag true and the second false, no app-link file is staged either.
        b.setAppLinkFlags(true, false);
        b.dealWithLogo();
        QVERIFY(!QFile::exists(app.path() + "/Logo/" + kAppLinkFileName));
    }

    // A staging that failed leaves the tree as an earlier build had it: its app-link file is
    // not this build's, so no content is named for the batch's shared packages.
    void failedStagingNamesNoContent()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures({m_pictures.filePath("boot.jpg"), {}, {}, {}});
        const LogoLinks links{"A", "", false, "P/"};
        b.setLinks(links);
        b.setAppLinkFlags(true, true);
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW", "V", 0, 0, ""));
        // After a successful staging the content names the app-link bytes staged for this batch.
        std::optional<LogoPackageContent> content = logoPackageContent(b);
        QVERIFY(content);
        QCOMPARE(content->appLink, std::optional<QByteArray>(appLinkFileText(links)));

        // A picture path that does not exist makes staging fail.
        b.setPictures({m_pictures.filePath("no-such-picture"), {}, {}, {}});
        b.setAppLinkFlags(false, true);
        b.dealWithLogo();
        QVERIFY(!b.stagingOk());
        // The earlier batch's app-link file is still on disk, which is why the content must not be
        // taken from the tree now.
        QVERIFY(QFile::exists(app.path() + "/Logo/" + kAppLinkFileName));
        // No content at all is returned while the last staging failed.
        QVERIFY(!logoPackageContent(b));
    }

    void removedPicturesLeaveEmptyDirectories()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        b.dealWithLogo();
        // The second batch has only a boot picture, taken from another file.
        b.setPictures({m_pictures.filePath("boot2.jpg"), {}, {}, {}});
        b.dealWithLogo();
        // Only the new boot picture remains as a file; the three pictures of the first batch are
        // removed.
        QCOMPARE(filesBelow(app.path() + "/Logo").keys(), QStringList({"h264dvr.jpg"}));
        QCOMPARE(fileBytes(app.path() + "/Logo/h264dvr.jpg"), QByteArray("another boot picture"));
        // Their folders stay, empty; they add no files to the image.
        for (const char *dir : {"VideoLoss", "Colse", "VideoBlank"})
            QVERIFY(QDir(app.path() + "/Logo/" + dir).exists());
    }

    // A staging folder that is a link (to a folder elsewhere) is refused: the folder it
    // points to keeps what it holds, and no package is built from a tree that was not made.
    void symlinkedStagingFolderIsRefused_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("programsDirSet");
        QTest::newRow("LogoBin") << "LogoBin" << false;
        QTest::newRow("LogoBinTmp") << "LogoBinTmp" << false;
        QTest::newRow("Image") << "Image" << false;
        QTest::newRow("LogoTmp") << "LogoTmp" << false;
        QTest::newRow("Logo") << "Logo" << false;
        // A link at a nested picture folder is refused like one at a top-level staging folder.
        QTest::newRow("Logo/Colse") << "Logo/Colse" << false;
        QTest::newRow("Logo/VideoLoss") << "Logo/VideoLoss" << false;
        // With a programs folder of the operator's own, LogoBin is not used and not emptied.
        QTest::newRow("unused LogoBin") << "LogoBin" << true;
    }
    void symlinkedStagingFolderIsRefused()
    {
        QFETCH(QString, folder);
        QFETCH(bool, programsDirSet);
        QTemporaryDir app, elsewhere;
        QVERIFY(writeFile(elsewhere.filePath("precious.txt"), "keep"));
        QVERIFY(writeFile(elsewhere.filePath("sub/deep.txt"), "keep too"));
        // Creates the parent of a nested row such as Logo/Colse, so the link can be placed inside
        // it.
        QVERIFY(QDir().mkpath(QFileInfo(app.filePath(folder)).path()));
        // The staging folder itself becomes a link to a folder outside the application folder.
        QVERIFY(QFile::link(elsewhere.path(), app.filePath(folder)));
        LogoPackageBuilder b(app.path());
        if (programsDirSet)
            b.setProgramsDir(app.filePath("programs"));
        b.setPictures(allPictures());
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW", "V", 0, 0, ""));
        QString unused, file;
        // Every other row must fail with -1 and leave no file path.
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), programsDirSet ? 0 : -1);
        QCOMPARE(file.isEmpty(), !programsDirSet);
        // In every row the folder the link points to keeps both files with their contents,
        // including the one in a subfolder.
        QCOMPARE(filesBelow(elsewhere.path()), (QMap<QString, QByteArray>{{"precious.txt", "keep"},
                                                                           {"sub/deep.txt", "keep too"}}));
    }

    // Links planted inside the staging folders go as links; what they point to stays.
    void linksInsideStagingAreRemovedNotFollowed()
    {
        QTemporaryDir app, elsewhere;
        QVERIFY(writeFile(elsewhere.filePath("precious.txt"), "keep"));
        // The staging folders exist beforehand so links can be planted inside them.
        for (const char *dir : {"/Image", "/LogoTmp", "/LogoBinTmp", "/LogoBin", "/Logo/Colse"})
            QVERIFY(QDir().mkpath(app.path() + dir));
        QVERIFY(QFile::link(elsewhere.path(), app.path() + "/Image/dir-link"));
        QVERIFY(QFile::link(elsewhere.filePath("precious.txt"), app.path() + "/LogoBin/file-link"));
        QVERIFY(QFile::link(elsewhere.path(), app.path() + "/Logo/Colse/dir-link"));
        // A link sits where the boot picture goes; staging must replace the link itself, not write
        // through it.
        QVERIFY(QFile::link(elsewhere.path(), app.path() + "/Logo/h264dvr.jpg"));
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW", "V", 0, 0, ""));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), 0);
        // Cleaning removed the links, not the files they point to.
        QCOMPARE(filesBelow(elsewhere.path()), (QMap<QString, QByteArray>{{"precious.txt", "keep"}}));
        // The boot picture is now a regular file holding the chosen picture's bytes.
        QVERIFY(!QFileInfo(app.path() + "/Logo/h264dvr.jpg").isSymLink());
        QCOMPARE(fileBytes(app.path() + "/Logo/h264dvr.jpg"), m_boot);
        // LogoBin is emptied by the build; the file link in it is gone.
        QVERIFY(QDir(app.path() + "/LogoBin").isEmpty());
    }

    // Stale entries where the pictures go (a folder named like a picture, a file named like
    // a folder) are cleared, so the package holds exactly the chosen pictures.
    void staleEntriesAreCleared_data()
    {
        QTest::addColumn<QStringList>("staleFiles");  // below <app>/Logo
        // A folder in the place of a picture must go before the picture can be copied there.
        QTest::newRow("folder named h264dvr.jpg") << QStringList{"h264dvr.jpg/stale.jpg"};
        QTest::newRow("folder named videoLoss.gif") << QStringList{"VideoLoss/videoLoss.gif/stale.gif"};
        // A plain file named like the Colse picture folder blocks creating the folder and must be
        // removed.
        QTest::newRow("file named Colse") << QStringList{"Colse"};
        QTest::newRow("folder named like the app-link file") << QStringList{QString(kAppLinkFileName) + "/x"};
        // Nested folders and a hidden file inside a picture folder must be cleared too.
        QTest::newRow("deep stale tree in VideoBlank") << QStringList{"VideoBlank/a/b/c/d.gif", "VideoBlank/.hidden"};
    }
    void staleEntriesAreCleared()
    {
        QFETCH(QStringList, staleFiles);
        QTemporaryDir app;
        for (const QString &stale : staleFiles)
            QVERIFY(writeFile(app.path() + "/Logo/" + stale, "stale"));
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW", "V", 0, 0, ""));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), 0);
        const Unpacked u = unpack(file, false);
        // The exact map proves no stale file reached the image and no app-link file appears, since
        // no links were set.
        QCOMPARE(u.tree, (QMap<QString, QByteArray>{{"h264dvr.jpg", m_boot},
                                                   {"VideoLoss/videoLoss.gif", m_loss},
                                                   {"Colse/close.jpg", m_close},
                                                   {"VideoBlank/blind.gif", m_blind}}));
    }

    // A picture that cannot be placed ends every build of the batch: a package without it
    // would be burnt as if it were whole.
    void failedCopyEndsTheBuild_data()
    {
        QTest::addColumn<int>("missing");  // index into the four pictures
        QTest::newRow("boot") << 0;
        QTest::newRow("loss") << 1;
        QTest::newRow("close") << 2;
        QTest::newRow("blind") << 3;
    }
    void failedCopyEndsTheBuild()
    {
        QFETCH(int, missing);
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        LogoPaths pictures = allPictures();
        // Pointers into the four path fields let the row's index pick which picture is replaced by
        // a missing file.
        QString *picture[] = {&pictures.boot, &pictures.loss, &pictures.close, &pictures.blind};
        *picture[missing] = m_pictures.filePath("no-such-picture");
        b.setPictures(pictures);
        b.dealWithLogo();
        b.setUpgradeInfo(info("HW", "V", 0, 0, ""));
        QString unused, file;
        // Any missing picture stops the build with -1 and leaves LogoBinTmp empty.
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), -1);
        QVERIFY(file.isEmpty());
        QVERIFY(QDir(app.path() + "/LogoBinTmp").isEmpty());

        // The next batch with every picture in place builds again.
        b.setPictures(allPictures());
        // Upgrade info from before stays set; restaging with all pictures is enough for the next
        // build to succeed, so the failure does not persist across batches.
        b.dealWithLogo();
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), 0);
    }

    void squashfsPackage()
    {
        // The test is skipped, not failed, where the squashfs tool is absent.
        if (QStandardPaths::findExecutable("mksquashfs").isEmpty())
            QSKIP("mksquashfs is not installed");
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        b.dealWithLogo();
        // Both bounds set, so the header carries the device's own area, 0x100000 to 0x200000.
        b.setUpgradeInfo(info("HW2", "V", 0x100000, 0x200000, "squashfs"));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), 0);
        const Unpacked u = unpack(file, true);
        QCOMPARE(u.entries, QStringList({"InstallDesc", "logo-x.cramfs.img"}));
        // The image keeps the cramfs file name even when it holds squashfs, and the description
        // names that same file.
        QVERIFY(u.installDesc.contains("\"FileName\" : \"logo-x.cramfs.img\""));
        // The file system after the 64-byte header starts with the squashfs magic text.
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
        // A source folder that does not exist fails and leaves no output file.
        QVERIFY(!b.makeSquashfsImage(app.filePath("no-such-dir"), app.filePath("img")));
        QVERIFY(!QFile::exists(app.filePath("img")));

        // Stopped before it could finish: whatever it wrote is not accepted.
        QVERIFY(writeFile(app.filePath("src/a"), QByteArray(4096, 'a')));
        // A timeout of 0 stops the tool before it can finish.
        b.setSquashfsTimeoutMs(0);
        QVERIFY(!b.makeSquashfsImage(app.filePath("src"), app.filePath("img")));
        // The partial output of the stopped tool is removed, not left as an image.
        QVERIFY(!QFile::exists(app.filePath("img")));
    }

    // The squashfs listing runs as every tool does: no input to wait for, its output bound.
    // A lister that reads its input first must not hang the inspection.
    void squashfsListerGetsNoInput()
    {
        QTemporaryDir tools;
        QVERIFY(writeFile(tools.filePath("unsquashfs"),
                          "#!/bin/sh\ncat >/dev/null\necho '-rw-r--r-- root/root 15 2020-01-13 00:00 squashfs-root/h264dvr.jpg'\n"));
        // Owner read and execute are enough for the shell to run the script.
        QVERIFY(QFile::setPermissions(tools.filePath("unsquashfs"), QFile::ReadOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // The fake folder comes first in PATH, so it is found before any installed unsquashfs.
        qputenv("PATH", QFile::encodeName(tools.path()) + ':' + path);
        // PATH is restored when the scope ends, including when a failing check returns early.
        const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
        QByteArray image(64, '\0');
        // A 64-byte header of zeros followed by the squashfs magic text and padding is enough for
        // the inspector to treat the data as squashfs and call the lister.
        image += "hsqs" + QByteArray(200, '\0');
        PackageReport report;
        inspectWrappedImage(image, report, true);
        // The report prefixes each listing line with two spaces.
        QVERIFY2(report.lines.contains("  -rw-r--r-- root/root 15 2020-01-13 00:00 squashfs-root/h264dvr.jpg"),
                 qPrintable(report.lines.join('\n')));
        // No problem entry may name the lister, so a hang that ended in a timeout or failure also
        // fails this check.
        for (const QString &problem : report.problems)
            QVERIFY2(!problem.contains("unsquashfs"), qPrintable(problem));
    }

    void areaTooSmall()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        b.dealWithLogo();
        // Own area of 0x1100 - 0x1000 = 256 bytes, too small for the image of four pictures;
        // makeUpgradeBin returns -2 for this case.
        b.setUpgradeInfo(info("HW", "V", 0x1000, 0x1100, ""));
        QString unused, file;
        QCOMPARE(b.makeUpgradeBin(unused, -1, file, true, nullptr), -2);
        QVERIFY(file.isEmpty());
        // A package that would not fit is not left in LogoBinTmp.
        QVERIFY(QDir(app.path() + "/LogoBinTmp").isEmpty());
    }

    void zipThatCannotBeWritten()
    {
        QTemporaryDir app;
        LogoPackageBuilder b(app.path());
        b.setPictures(allPictures());
        b.setBurnMode(false);
        // Outside burn mode the zip goes to the programs folder; this one does not exist, and
        // writing fails with -3.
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
        // The hardware name holds slashes and dot segments, as a device may report.
        b.setUpgradeInfo(info("HW-DVR/../x", "V", 0, 0, ""));
        DEV_INFO dev = makeEmptyDevInfo();
        copyField(dev.deviceInfo.softwareVersion, "V4.02.R11");
        dev.deviceInfo.buildYear = 2020;
        dev.deviceInfo.buildMonth = 1;
        dev.deviceInfo.buildDay = 13;
        // A device's names cannot lead the file out of its directory.
        QCOMPARE(b.upgradeFileName(&dev), app.path() + "/LogoBin/HW-DVR_.._x_V4.02.R11_2020-01-13_Logo.bin");
        // Without a device the version and date fields are empty, leaving three underscores in a
        // row.
        QCOMPARE(b.upgradeFileName(nullptr), app.path() + "/LogoBin/HW-DVR_.._x___Logo.bin");
        b.setBurnMode(true);
        // Burn mode uses LogoBinTmp and only the hardware name; the device's version and date are
        // ignored.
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
        // The handle is opened before the second build and not read yet.
        QFile upload(first);  // an upload opens its file when it starts
        QVERIFY(upload.open(QIODevice::ReadOnly));
        const QByteArray before = fileBytes(first);

        // The next device of the batch has the same hardware name and another vendor.
        b.setUpgradeInfo(info("SAME", "OTHER", 0, 0, ""));
        QCOMPARE(b.makeUpgradeBin(unused, -1, second, true, nullptr), 0);
        // Same hardware name, so the second package gets the same path.
        QCOMPARE(second, first);
        QVERIFY(fileBytes(second) != before);
        // The open handle still reads the first package's bytes while the path holds new ones, so
        // the second build must put a new file in place of the old one rather than rewriting it.
        QCOMPARE(upload.readAll(), before);
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestLogoPackage)
#include "tst_logopackage.moc"
