// brevikctl logo-package and inspect: exit codes, refusals that leave no file, the
// file-system choice, the area table and what inspect finds in good and broken packages.
#include "common/packagemaker.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run brevikctl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(BREVIK_BIN_DIR "/brevikctl"), args);
    Run r;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit) {
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
    }
    return r;
}

QByteArray unzipEntry(const QString &zip, const QString &entry)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, entry});
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

quint32 be32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8
           | quint8(b[at + 3]);
}

} // namespace

class TestCliLogoPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }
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
    void fileSystemChoice()
    {
        QFETCH(QString, fs);
        QFETCH(QByteArray, magic);
        const QString out = file("fs.bin");
        QCOMPARE(brevikctl(base(out) << "--fs" << fs).exitCode, 0);
        QCOMPARE(unzipEntry(out, "logo-x.cramfs.img").mid(64, 4), magic);
        QCOMPARE(brevikctl({"inspect", out}).exitCode, 0);
    }

    void areaFromTheTable_data()
    {
        QTest::addColumn<QStringList>("area");
        QTest::addColumn<quint32>("load");
        QTest::addColumn<quint32>("entry");
        QTest::newRow("own") << QStringList{"--start", "0x10000000", "--end", "0x10100000"} << 0x10000000u << 0x10100000u;
        QTest::newRow("end zero") << QStringList{"--start", "0x10000000", "--end", "0"} << 0x34770000u << 0x34780000u;
        QTest::newRow("absent") << QStringList{} << 0x34770000u << 0x34780000u;
    }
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

    void refusalsLeaveNoFile_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("empty boot picture") << QStringList{"logo-package", "--hardware", "H", "--vendor", "V", "--boot", ""}
                                         << QByteArray("Please select logo first");
        QTest::newRow("area too small") << QStringList{"logo-package", "--hardware", "H", "--vendor", "V", "--start", "0x1000",
                                                       "--end", "0x1100", "--boot", "@boot.jpg"}
                                        << QByteArray("Make Program Failed");
    }
    void refusalsLeaveNoFile()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        const QString out = file("refused.bin");
        QFile stale(out);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        for (QString &a : args)
            if (a.startsWith('@'))
                a = file(a.mid(1));
        const Run r = brevikctl(args << out);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, message + '\n');
        QVERIFY(!QFile::exists(out));
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no hardware") << QStringList{"logo-package", "--vendor", "V", "--boot", "b.jpg", "o.bin"};
        QTest::newRow("no output") << QStringList{"logo-package", "--hardware", "H", "--vendor", "V", "--boot", "b.jpg"};
        QTest::newRow("bad address") << QStringList{"logo-package", "--hardware", "H", "--vendor", "V", "--start", "0xZZ",
                                                    "--boot", "b.jpg", "o.bin"};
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
        QVERIFY(r.err.contains("usage: brevikctl " + args.first().toLatin1()));
    }

    void inspectFindsDamage_data()
    {
        QTest::addColumn<int>("offset");  // into the wrapped image; -1: not a zip at all; -2: entries swapped
        QTest::addColumn<QByteArray>("problem");
        QTest::newRow("header field") << 20 << QByteArray("header CRC");
        QTest::newRow("data byte") << 200 << QByteArray("data CRC");
        QTest::newRow("not a zip") << -1 << QByteArray("not a zip archive");
        QTest::newRow("entries reversed") << -2 << QByteArray("exactly InstallDesc and logo-x.cramfs.img, in this order");
    }
    void inspectFindsDamage()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, problem);
        const QString good = file("good.bin");
        QCOMPARE(brevikctl(base(good)).exitCode, 0);
        const QString bad = file("bad.bin");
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
        QVERIFY(packagemaker::writeZip(pkg, {{"InstallDesc", packagemaker::installDesc("HW\x1b[2J", name)},
                                             {name, "x"}}));
        const Run i = brevikctl({"inspect", pkg});
        QCOMPARE(i.exitCode, 0);
        for (const char control : {'\x1b', '\x07'})
            QVERIFY2(!i.out.contains(control) && !i.err.contains(control), i.out.toHex().constData());
        QVERIFY2(i.out.contains("  logo?]0;owned?.img 1\n"), i.out.constData());
        QVERIFY2(i.out.contains("Hardware: HW?[2J\n"), i.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliLogoPackage)
#include "tst_cli_logopackage.moc"
