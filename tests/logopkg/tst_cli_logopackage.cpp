// brevikctl logo-package and inspect: exit codes, refusals that keep an existing file, names
// that need escaping, the file-system choice, the area table, a missing tool, the file-size
// limit and what inspect finds in good, broken and unreadable files.
#include "common/packagemaker.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts program with args and env and waits up to 60 seconds. Run is filled only on a normal
// exit, so a timeout or a crash leaves exitCode at -1 and every comparison with 0, 1 or 2 fails.
// The program parameter lets fileSizeLimit start brevikctl through /bin/sh.
Run brevikctl(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
              const QString &program = QStringLiteral(BREVIK_BIN_DIR "/brevikctl"))
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit) {
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
    }
    return r;
}

// unzip -p writes the named entry's bytes to standard output. A missing entry, a missing unzip or
// the 30-second timeout gives an empty or short array here instead of a failure, so callers find
// out through their own comparisons.
QByteArray unzipEntry(const QString &zip, const QString &entry)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, entry});
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

// Reads four bytes starting at at as a big-endian number; bytes 10 00 00 00 give 0x10000000. Each
// byte is cast to quint8 first so that a char above 0x7F does not sign-extend into the higher
// bits. at + 3 must lie inside b.
quint32 be32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8
           | quint8(b[at + 3]);
}

} // namespace

// Every slot runs brevikctl as a separate process on files in one temporary folder that lives as
// long as the object. initTestCase writes boot.jpg there, and every build uses it as its boot
// picture.
class TestCliLogoPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // These are the minimal logo-package arguments, with OUT last. Tests append further options
    // after OUT with << or +.
    QStringList base(const QString &out) const
    {
        return {"logo-package", "--hardware", "HW", "--vendor", "VEN", "--boot", file("boot.jpg"), out};
    }

private slots:
    void initTestCase()
    {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QVERIFY(picture.save(file("boot.jpg"), "JPG"));
    }

    // The build is checked only through inspect. InstallDesc is listed first, and the names are
    // echoed from the description. The load address and entry point are the ones for hardware HW
    // when no area is given. The image holds the link file, because --android was given, and the
    // boot picture under the name h264dvr.jpg.
    void writesAPackageThatInspectAccepts()
    {
        const QString out = file("ok.bin");
        const Run r = brevikctl(base(out) << "--android" << "A");
        QCOMPARE(r.exitCode, 0);
        const Run i = brevikctl({"inspect", out});
        QCOMPARE(i.exitCode, 0);
        QVERIFY(i.out.contains("entries:\n  InstallDesc "));
        QVERIFY(i.out.contains("Hardware: HW\nVendor: VEN\n"));
        QVERIFY(i.out.contains("load address 0x349E0000"));
        QVERIFY(i.out.contains("entry point 0x34A00000"));
        QVERIFY(i.out.contains("  /AppDowloadLink.custom "));
        QVERIFY(i.out.contains("  /h264dvr.jpg "));
        QVERIFY(i.out.endsWith("result: ok\n"));
    }

    // Only the exact lower-case value selects the format whose image has "hsqs" at offset 64. A
    // different case, a trailing space, another name or a 72-character value all fall back to the
    // other format and its magic bytes.
    void fileSystemChoice_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("squashfs") << "squashfs" << QByteArray("hsqs");
        QTest::newRow("SquashFS") << "SquashFS" << QByteArray("\x45\x3d\xcd\x28");
        QTest::newRow("squashfs with a space") << "squashfs " << QByteArray("\x45\x3d\xcd\x28");
        QTest::newRow("anything") << "ext4" << QByteArray("\x45\x3d\xcd\x28");
        QTest::newRow("longer than a device field") << QString("squashfs").repeated(9) << QByteArray("\x45\x3d\xcd\x28");
    }
    // Every value builds with exit 0, and inspect accepts each result, fallbacks included.
    void fileSystemChoice()
    {
        QFETCH(QString, fs);
        QFETCH(QByteArray, magic);
        const QString out = file("fs.bin");
        QCOMPARE(brevikctl(base(out) << "--fs" << fs).exitCode, 0);
        QCOMPARE(unzipEntry(out, "logo-x.cramfs.img").mid(64, 4), magic);
        QCOMPARE(brevikctl({"inspect", out}).exitCode, 0);
    }

    // With hardware HI3511-IPC, an own --start/--end pair is written unchanged as load address and
    // entry point. An --end of 0 discards the given start, so it yields the same table pair as
    // giving no area at all.
    void areaFromTheTable_data()
    {
        QTest::addColumn<QStringList>("area");
        QTest::addColumn<quint32>("load");
        QTest::addColumn<quint32>("entry");
        QTest::newRow("own") << QStringList{"--start", "0x10000000", "--end", "0x10100000"} << 0x10000000u << 0x10100000u;
        QTest::newRow("end zero") << QStringList{"--start", "0x10000000", "--end", "0"} << 0x34770000u << 0x34780000u;
        QTest::newRow("absent") << QStringList{} << 0x34770000u << 0x34780000u;
    }
    // The image header holds the load address at byte 16 and the entry point at byte 20, both
    // big-endian.
    void areaFromTheTable()
    {
        QFETCH(QStringList, area);
        QFETCH(quint32, load);
        QFETCH(quint32, entry);
        const QString out = file("area.bin");
        QStringList args{"logo-package", "--hardware", "HI3511-IPC", "--vendor", "V", "--boot", file("boot.jpg"), out};
        QCOMPARE(brevikctl(args + area).exitCode, 0);
        const QByteArray image = unzipEntry(out, "logo-x.cramfs.img");
        QCOMPARE(be32(image, 16), load);
        QCOMPARE(be32(image, 20), entry);
    }

    // Either link alone is enough to add the link file to the image; with neither link, the file
    // is left out.
    void appLinkFile_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<bool>("present");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("iOS alone") << QStringList{"--ios", "id1"} << true;
        QTest::newRow("Android alone") << QStringList{"--android", "A"} << true;
    }
    void appLinkFile()
    {
        QFETCH(QStringList, links);
        QFETCH(bool, present);
        const QString out = file("links.bin");
        QCOMPARE(brevikctl(base(out) + links).exitCode, 0);
        const Run i = brevikctl({"inspect", out});
        QCOMPARE(i.exitCode, 0);
        QCOMPARE(i.out.contains("/AppDowloadLink.custom"), present);
    }

    // A refusal leaves an existing OUT as it was: it is not this run's file.
    void refusalsKeepAnExistingOut_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("empty boot picture") << QStringList{"logo-package", "--hardware", "H", "--vendor", "V", "--boot", ""}
                                         << QByteArray("Please select logo first");
        QTest::newRow("missing boot picture") << QStringList{"logo-package", "--hardware", "H", "--vendor", "V", "--boot",
                                                             "@no-such.jpg"}
                                              << QByteArray("Boot logo is abnormal");
        // Start and end are 0x100 bytes apart, 256 bytes, which cannot hold the image, so the
        // build fails after its arguments were accepted.
        QTest::newRow("area too small") << QStringList{"logo-package", "--hardware", "H", "--vendor", "V", "--start", "0x1000",
                                                       "--end", "0x1100", "--boot", "@boot.jpg"}
                                        << QByteArray("Make Program Failed");
    }
    // OUT is seeded with known text, and "@name" arguments are resolved into the temporary folder,
    // so "@no-such.jpg" names a missing file there. Each row must exit 1 with exactly its message
    // on standard error. OUT must keep its old content, and no hidden file matching .*.part may
    // remain in the folder.
    void refusalsKeepAnExistingOut()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        const QString out = file("precious.txt");
        QFile precious(out);
        QVERIFY(precious.open(QIODevice::WriteOnly | QIODevice::Truncate));
        precious.write("precious");
        precious.close();
        for (QString &a : args)
            if (a.startsWith('@'))
                a = file(a.mid(1));
        const Run r = brevikctl(args << out);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, message + '\n');
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("precious"));
        QCOMPARE(QDir(m_dir.path()).entryList({".*.part"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Names with quotes stay single JSON strings that inspect reads back as they were.
    void namesAreEscaped_data()
    {
        QTest::addColumn<QString>("hardware");
        QTest::addColumn<QString>("vendor");
        // Pasted into JSON unescaped, this text would close the Hardware string and add an Evil
        // member. The check that the description has exactly 6 members catches that.
        QTest::newRow("members injected through the hardware") << "HW\", \"Evil\": \"1" << "V";
        QTest::newRow("quote in the vendor") << "HW" << "ACME \"Pro\"";
        QTest::newRow("backslash") << "HW\\" << "V\\u0041";
    }
    // Each name is checked twice: in inspect's echoed text and in a direct parse of the
    // InstallDesc entry. QVERIFY2 prints inspect's output when the text is missing.
    void namesAreEscaped()
    {
        QFETCH(QString, hardware);
        QFETCH(QString, vendor);
        const QString out = file("escaped.bin");
        const Run r = brevikctl({"logo-package", "--hardware", hardware, "--vendor", vendor, "--boot", file("boot.jpg"), out});
        QCOMPARE(r.exitCode, 0);
        const Run i = brevikctl({"inspect", out});
        QCOMPARE(i.exitCode, 0);
        QVERIFY2(i.out.contains(("Hardware: " + hardware + "\nVendor: " + vendor + "\n").toUtf8()), i.out.constData());
        const QJsonObject desc = QJsonDocument::fromJson(unzipEntry(out, "InstallDesc")).object();
        QCOMPARE(desc.size(), 6);
        QCOMPARE(desc["Hardware"].toString(), hardware);
        QCOMPARE(desc["Vendor"].toString(), vendor);
    }

    void controlCharactersInNamesAreRefused_data()
    {
        QTest::addColumn<QString>("hardware");
        QTest::addColumn<QString>("vendor");
        QTest::newRow("line feed") << "HW\nX" << "V";
        QTest::newRow("escape in the vendor") << "HW" << "V\x1b[2J";
    }
    // Control characters count as an argument error, exit 2 as in badArguments, and no OUT is
    // created. OUT is removed first so the existence check proves this run wrote nothing.
    void controlCharactersInNamesAreRefused()
    {
        QFETCH(QString, hardware);
        QFETCH(QString, vendor);
        const QString out = file("control.bin");
        QFile::remove(out);
        const Run r = brevikctl({"logo-package", "--hardware", hardware, "--vendor", vendor, "--boot", file("boot.jpg"), out});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("must not hold control characters"), r.err.constData());
        QVERIFY(!QFile::exists(out));
    }

    // The file is written aside under a short name, so any name the file system takes for
    // OUT works.
    void longestOutName()
    {
        // 250 letters plus ".bin" make 254 bytes, one below the 255-byte name limit of common
        // Linux file systems. Any longer name derived from OUT would not fit.
        const QString out = file(QString(250, 'n') + ".bin");
        QCOMPARE(QFileInfo(out).fileName().toUtf8().size(), 254);
        const Run r = brevikctl(base(out));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(brevikctl({"inspect", out}).exitCode, 0);
        QVERIFY(QFile::remove(out));
    }

    // Without the squashfs tool the refusal names it and its package, on standard error and
    // in the log.
    void missingSquashfsToolIsNamed()
    {
        // PATH points at a folder that does not exist, so mksquashfs cannot be found.
        // BREVIK_APP_DIR moves the app folder into this temporary folder, where the log is then
        // read from Logs/brevikctl.log.
        QTemporaryDir app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", app.filePath("no-tools-here"));
        env.insert("BREVIK_APP_DIR", app.path());
        const QString out = file("nosquash.bin");
        QFile::remove(out);
        const Run r = brevikctl(base(out) << "--fs" << "squashfs", env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("mksquashfs") && r.err.contains("squashfs-tools"), r.err.constData());
        QFile log(app.filePath("Logs/brevikctl.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY2(logged.contains("mksquashfs") && logged.contains("squashfs-tools"), logged.constData());
        QVERIFY(!QFile::exists(out));
    }

    // Over the file-size limit the run fails like any failed write and cleans up after
    // itself: no staging folder left in the temporary folder, no half-written OUT.
    void fileSizeLimit()
    {
        // TMPDIR starts out as an empty folder, so any staging folder left behind shows up in its
        // listing.
        QTemporaryDir tmp, app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp.path());
        env.insert("BREVIK_APP_DIR", app.path());
        const QString out = file("limited.bin");
        QFile::remove(out);
        // One 512-byte block: the boot picture alone is larger.
        const Run r = brevikctl(QStringList{"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", BREVIK_BIN_DIR "/brevikctl"}
                                    + base(out),
                                env, QStringLiteral("/bin/sh"));
        // sh runs ulimit -f 1 and then execs brevikctl in its own place, with $0 as the brevikctl
        // path and $@ as the package arguments, so the limit binds brevikctl itself. The result
        // must be exit 1 and the same message as the too-small area.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("Make Program Failed\n"));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY(!QFile::exists(out));
    }

    // What cannot be a package is said plainly, and a pipe never blocks the reader.
    void inspectUnreadableFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("problem");
        QTest::newRow("missing") << "no-such.bin" << QByteArray("error: the file does not exist\n");
        QTest::newRow("pipe") << "pipe.bin" << QByteArray("error: not a regular file\n");
        QTest::newRow("folder") << "folder.bin" << QByteArray("error: not a regular file\n");
    }
    // Every row creates both the folder and the FIFO; mkfifo runs only once because it fails on an
    // existing path. If inspect opened the FIFO for reading, it would wait for a writer, the
    // 60-second limit would pass and exitCode would stay -1.
    void inspectUnreadableFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, problem);
        QDir().mkpath(file("folder.bin"));
        if (!QFileInfo::exists(file("pipe.bin")))
            QCOMPARE(::mkfifo(QFile::encodeName(file("pipe.bin")).constData(), 0600), 0);
        const Run i = brevikctl({"inspect", file(name)});
        QCOMPARE(i.exitCode, 1);
        QCOMPARE(i.out, problem + "result: failed\n");
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no hardware") << QStringList{"logo-package", "--vendor", "V", "--boot", "b.jpg", "o.bin"};
        QTest::newRow("no output") << QStringList{"logo-package", "--hardware", "H", "--vendor", "V", "--boot", "b.jpg"};
        QTest::newRow("bad address") << QStringList{"logo-package", "--hardware", "H", "--vendor", "V", "--start", "0xZZ",
                                                    "--boot", "b.jpg", "o.bin"};
        // Sixty-four characters are already too many for a hardware name.
        QTest::newRow("hardware too long") << QStringList{"logo-package", "--hardware", QString(64, 'H'), "--vendor", "V",
                                                          "--boot", "b.jpg", "o.bin"};
        QTest::newRow("unknown option") << QStringList{"logo-package", "--colour", "red"};
        QTest::newRow("inspect without file") << QStringList{"inspect"};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        const Run r = brevikctl(args);
        QCOMPARE(r.exitCode, 2);
        // The usage line names the subcommand given first, so each row checks the usage of the
        // subcommand it called.
        QVERIFY(r.err.contains("usage: brevikctl " + args.first().toLatin1()));
    }

    // XOR with 0x5A flips four bits of the chosen byte. Byte 20 lies in the image header and
    // breaks its checksum, while byte 200 breaks the data checksum. The JPEG is not a zip at all,
    // and reversing the entries breaks only their order.
    void inspectFindsDamage_data()
    {
        QTest::addColumn<int>("offset");  // into the wrapped image; -1: not a zip at all; -2: entries swapped
        QTest::addColumn<QByteArray>("problem");
        QTest::newRow("header field") << 20 << QByteArray("header CRC");
        QTest::newRow("data byte") << 200 << QByteArray("data CRC");
        QTest::newRow("not a zip") << -1 << QByteArray("not a zip archive");
        QTest::newRow("entries reversed") << -2 << QByteArray("exactly InstallDesc and logo-x.cramfs.img, in this order");
    }
    // Each row builds a good package, then either copies the JPEG in its place or rebuilds the zip
    // from the two extracted entries with zip -q: in the original order with one byte flipped, or
    // reversed and untouched. The test is skipped when zip is missing or fails.
    void inspectFindsDamage()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, problem);
        const QString good = file("good.bin");
        QCOMPARE(brevikctl(base(good)).exitCode, 0);
        const QString bad = file("bad.bin");
        // This removal matters because zip would add to an archive left by an earlier row and
        // QFile::copy refuses an existing target.
        QFile::remove(bad);
        if (offset == -1) {
            QVERIFY(QFile::copy(file("boot.jpg"), bad));
        } else {
            QByteArray image = unzipEntry(good, "logo-x.cramfs.img");
            if (offset >= 0)
                image[offset] = char(image[offset] ^ 0x5A);
            const QString dir = file("bad");
            QDir().mkpath(dir);
            QFile img(dir + "/logo-x.cramfs.img");
            QVERIFY(img.open(QIODevice::WriteOnly));
            img.write(image);
            img.close();
            QFile desc(dir + "/InstallDesc");
            QVERIFY(desc.open(QIODevice::WriteOnly));
            desc.write(unzipEntry(good, "InstallDesc"));
            desc.close();
            QProcess zip;
            zip.setWorkingDirectory(dir);
            const QStringList order = offset >= 0 ? QStringList{"InstallDesc", "logo-x.cramfs.img"}
                                                  : QStringList{"logo-x.cramfs.img", "InstallDesc"};
            zip.start("zip", QStringList{"-q", bad} + order);
            if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
                QSKIP("zip is not installed");
        }
        const Run i = brevikctl({"inspect", bad});
        QCOMPARE(i.exitCode, 1);
        QVERIFY2(i.out.contains(problem), i.out.constData());
        QVERIFY(i.out.endsWith("result: failed\n"));
    }

    // Entry names and description texts come from whoever made the file: a terminal sees
    // their control characters as "?", never acts on them.
    void inspectEscapesPackageTexts()
    {
        const QString pkg = file("hostile.bin");
        QFile::remove(pkg);
        const QByteArray name = "logo\x1b]0;owned\x07.img";
        // This package is written directly with packagemaker, so its hardware name and its image
        // entry's name carry ESC and BEL, which brevikctl itself would refuse.
        QVERIFY(packagemaker::writeZip(pkg, {{"InstallDesc", packagemaker::installDesc("HW\x1b[2J", name)},
                                             {name, "x"}}));
        const Run i = brevikctl({"inspect", pkg});
        QCOMPARE(i.exitCode, 0);
        for (const char control : {'\x1b', '\x07'})
            QVERIFY2(!i.out.contains(control) && !i.err.contains(control), i.out.toHex().constData());
        // Each control byte shows as "?", and the line ends with the entry's size, 1 for the
        // one-byte content "x". The package still counts as valid, exit 0.
        QVERIFY2(i.out.contains("  logo?]0;owned?.img 1\n"), i.out.constData());
        QVERIFY2(i.out.contains("Hardware: HW?[2J\n"), i.out.constData());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCliLogoPackage)
#include "tst_cli_logopackage.moc"
