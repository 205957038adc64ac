// brevikctl's logo commands: exit codes, printed messages and argument handling.
#include "giffixtures.h"
#include "common/filebytes.h"
#include "treefixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Result of one brevikctl run; exitCode stays -1 when the process does not finish normally within
// the timeout, and -1 matches no expected code.
struct Run {
    int exitCode = -1;
    QByteArray out;
};

Run brevikctl(const QStringList &args)
{
    QProcess p;
    // BREVIK_BIN_DIR is a string literal pasted in front of the program name at compile time.
    p.start(QStringLiteral(BREVIK_BIN_DIR "/brevikctl"), args);
    Run r;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit) {
        r.exitCode = p.exitCode();
        // Only standard output is captured, and the rows compare it exactly, the trailing newline
        // included.
        r.out = p.readAllStandardOutput();
    }
    return r;
}

} // namespace

class TestCliLogo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // "@name" stands for a file in the fixture directory.
    QStringList resolve(QStringList args) const
    {
        // Arguments without a leading '@' pass through unchanged, including the empty string that
        // one row uses.
        for (QString &a : args)
            if (a.startsWith('@'))
                a = m_dir.filePath(a.mid(1));
        return args;
    }

private slots:
    // Every fixture lives in m_dir, which all slots share, so the images written by commands() can
    // be read back later by outputs().
    void initTestCase()
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(m_dir.filePath("boot.jpg"), "JPG"));
        QVERIFY(picture.save(m_dir.filePath("boot.png"), "PNG"));
        QVERIFY(writeTreeFile(m_dir.filePath("good.gif"), giffix::simpleGif(8, 4)));
        // Just the signature with nothing after it, which the check-logo rows expect to be
        // reported as abnormal.
        QVERIFY(writeTreeFile(m_dir.filePath("bad.gif"), "GIF89a"));
        // A copy of the JPEG inside src gives the cramfs rows a source directory that is not
        // empty.
        QVERIFY(writeTreeFile(m_dir.filePath("src/h264dvr.jpg"), fileBytes(m_dir.filePath("boot.jpg"))));
        QVERIFY(writeTreeFile(m_dir.filePath("data"), "payload"));
    }

    void commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");

        // Exit codes as these rows use them: 0 on success, 1 when an input is refused, 2 for wrong
        // or malformed arguments; every row that expects printed text is a check-logo row with
        // exit code 0 or 1.
        QTest::newRow("cramfs") << QStringList{"cramfs", "@src", "@img"} << 0 << QByteArray();
        // The run still leaves an empty img2 behind, which outputs() checks.
        QTest::newRow("cramfs, missing source") << QStringList{"cramfs", "@nothing", "@img2"} << 1 << QByteArray();
        QTest::newRow("cramfs, one argument") << QStringList{"cramfs", "@src"} << 2 << QByteArray();
        // The first address is given in hex and the second in decimal; outputs() reads both back
        // from u1.
        QTest::newRow("uimage") << QStringList{"uimage", "@data", "@u1", "0x349E0000", "885653504"} << 0
                                << QByteArray();
        QTest::newRow("uimage, missing data") << QStringList{"uimage", "@nothing", "@u2", "0", "0"} << 1
                                              << QByteArray();
        // 0x100000000 is 2^32, one more than 32 bits can hold, so it counts as an argument error
        // instead of being cut down.
        QTest::newRow("uimage, address over 32 bits") << QStringList{"uimage", "@data", "@u3", "0x100000000", "0"}
                                                      << 2 << QByteArray();
        QTest::newRow("uimage, not a number") << QStringList{"uimage", "@data", "@u3", "12abc", "0"} << 2
                                              << QByteArray();
        QTest::newRow("uimage, negative") << QStringList{"uimage", "@data", "@u3", "-1", "0"} << 2 << QByteArray();
        QTest::newRow("uimage, three arguments") << QStringList{"uimage", "@data", "@u3", "0"} << 2 << QByteArray();

        QTest::newRow("check-logo passes") << QStringList{"check-logo", "--boot", "@boot.jpg", "--loss", "@good.gif",
                                                          "--close", "@boot.jpg", "--blind", "@good.gif"}
                                           << 0 << QByteArray("Logo meets requirements\n");
        QTest::newRow("check-logo, PNG boot logo") << QStringList{"check-logo", "--boot", "@boot.png"} << 1
                                                   << QByteArray("Boot logo is abnormal\n");
        QTest::newRow("check-logo, empty boot path") << QStringList{"check-logo", "--boot", ""} << 1
                                                     << QByteArray("Please select logo first\n");
        // --blind comes before --boot and boot.jpg is valid, so the message must name the blind
        // logo.
        QTest::newRow("check-logo, bad blind logo")
            << QStringList{"check-logo", "--blind", "@bad.gif", "--boot", "@boot.jpg"} << 1
            << QByteArray("Blind logo is abnormal\n");
        // --boot is required even when other logos are given.
        QTest::newRow("check-logo without --boot") << QStringList{"check-logo", "--loss", "@good.gif"} << 2
                                                   << QByteArray();
        QTest::newRow("check-logo, option twice")
            << QStringList{"check-logo", "--boot", "@boot.jpg", "--boot", "@boot.jpg"} << 2 << QByteArray();
        QTest::newRow("check-logo, unknown option") << QStringList{"check-logo", "--boot", "@boot.jpg", "--x", "y"}
                                                    << 2 << QByteArray();
        QTest::newRow("check-logo, missing value") << QStringList{"check-logo", "--boot"} << 2 << QByteArray();
    }
    void commands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        const Run r = brevikctl(resolve(args));
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, out);
    }

    // Data that cannot be read is refused before OUT is touched: an existing OUT keeps its bytes.
    void uimageRefusalKeepsOut_data()
    {
        QTest::addColumn<QString>("data");
        QTest::newRow("pipe") << "@pipe";
        QTest::newRow("folder") << "@src";
        QTest::newRow("missing") << "@nothing";
    }
    void uimageRefusalKeepsOut()
    {
        QFETCH(QString, data);
        // The data rows share one directory, so the fifo is created only by the first row that
        // finds it missing; out.img is rewritten for each row so every refusal is checked against
        // fresh bytes.
        if (!QFileInfo::exists(m_dir.filePath("pipe")))
            QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath("pipe")).constData(), 0600), 0);
        QVERIFY(writeTreeFile(m_dir.filePath("out.img"), "precious"));
        const Run r = brevikctl(resolve({"uimage", data, "@out.img", "0", "0"}));
        QCOMPARE(r.exitCode, 1);
        // Exit code 1 alone is not enough: OUT must still hold exactly the bytes written before
        // the run.
        QCOMPARE(fileBytes(m_dir.filePath("out.img")), QByteArray("precious"));
    }

    // The files the successful rows above wrote.
    void outputs()
    {
        // This relies on commands() having run first, since QtTest calls the slots in declaration
        // order; img comes from the cramfs row and is at least one 4096-byte page.
        const QByteArray image = fileBytes(m_dir.filePath("img"));
        QVERIFY(image.size() >= 4096);
        // These are the bytes of 0x28CD3D45 written little-endian, the same first word the
        // empty-source cramfs test expects at offset 0.
        QCOMPARE(image.left(4).toHex(), QByteArray("453dcd28"));
        const QByteArray wrapped = fileBytes(m_dir.filePath("u1"));
        // Bytes 16 to 23 hold the two addresses big-endian: 0x349E0000 as given, then 885653504,
        // which is 0x34CA0000.
        QCOMPARE(wrapped.mid(16, 8).toHex(), QByteArray("349e000034ca0000"));
        // The payload follows a 64-byte header, unchanged.
        QCOMPARE(wrapped.mid(64), QByteArray("payload"));
        // The failed cramfs run left img2 in place but wrote nothing into it.
        QCOMPARE(QFileInfo(m_dir.filePath("img2")).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCliLogo)
#include "tst_cli_logo.moc"
