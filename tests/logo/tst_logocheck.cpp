// Logo picture check: the order of its refusals, the boot logo's size and resolution
// limits, and the JPEG wrapper's handling of broken files.
#include "giffixtures.h"
#include "treefixtures.h"

#include "logo/gifdecoder.h"
#include "logo/jpegdecoder.h"
#include "logo/logocheck.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Each expected message is compared in full with result.message read as Latin-1. kResolution
// therefore has to keep its trailing space.
const char *const kSelect = "Please select logo first";
const char *const kTooLarge = "Logo size cannot be greater than 120kb";
const char *const kBoot = "Boot logo is abnormal";
const char *const kResolution = "Logo cannot be used,please check whether the picture meets the requirements ";
const char *const kChannel = "Channel logo is abnormal";
const char *const kShutdown = "Shutdown logo is abnormal";
const char *const kBlind = "Blind logo is abnormal";
const char *const kMeets = "Logo meets requirements";

// Builds a width×height RGB32 picture and saves it as a quality-60 JPEG. The pixels are either a
// fixed gradient or noise from an mt19937 seeded with width*7+height (for 96×96 the seed is 768),
// so each size gives the same bytes on every run. Noise compresses badly, which gives the noisy
// picture a long scan that scan-cut.jpg can be cut inside.
QByteArray jpeg(int width, int height, bool noisy = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 rng(unsigned(width * 7 + height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, noisy ? QRgb(rng()) : qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 60);
    return bytes;
}

// Pads a JPEG to exactly totalSize bytes with comment segments after its SOI marker.
QByteArray padJpeg(const QByteArray &picture, int totalSize)
{
    // A comment segment is at least 4 bytes: the FFFE marker plus a length field that counts
    // itself. The most it can carry is length 65535, so 2+65535=65537 bytes. If a full segment
    // would leave 1 to 3 bytes, too few for another segment, this one shrinks by 4. For example,
    // needed 65539 gives 65533 and then a 6-byte segment.
    int needed = totalSize - int(picture.size());
    Q_ASSERT(needed >= 4);
    QByteArray segments;
    while (needed > 0) {
        int segment = std::min(needed, 65537);
        if (needed - segment > 0 && needed - segment < 4)
            segment -= 4;
        const int length = segment - 2;
        segments += QByteArray("\xFF\xFE", 2) + char(length >> 8) + char(length & 0xFF)
            + QByteArray(segment - 4, 'c');
        needed -= segment;
    }
    // The segments go right after the first two bytes, the SOI marker, so the picture data follows
    // them unchanged.
    return picture.left(2) + segments + picture.mid(2);
}

// A solid red PNG, used only to show that a non-JPEG file is refused as a boot logo.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestLogoCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // An empty column in a data row stays an empty path, which stands for a logo that was not
    // chosen.
    QString path(const QString &name) const { return name.isEmpty() ? QString() : m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Every fixture is written once, before any row runs. Rows only read them, so the file
        // contents are shared across all rows.
        const QByteArray noisy = jpeg(96, 96, true);
        const QMap<QString, QByteArray> files{
            {"boot.jpg", jpeg(320, 240)},
            {"120000.jpg", padJpeg(jpeg(320, 240), 120000)},
            {"120001.jpg", padJpeg(jpeg(320, 240), 120001)},
            {"120001-garbage.jpg", QByteArray(120001, 'g')},
            {"800x600.jpg", jpeg(800, 600)},
            {"800x601.jpg", jpeg(800, 601)},
            {"801x600.jpg", jpeg(801, 600)},
            {"802x600.jpg", jpeg(802, 600)},
            {"1x10.jpg", jpeg(1, 10)},
            {"2x1.jpg", jpeg(2, 1)},
            {"boot.png", png(64, 48)},
            {"empty.jpg", QByteArray()},
            {"header-cut.jpg", noisy.left(100)},
            {"scan-cut.jpg", noisy.left(noisy.size() * 3 / 4)},
            {"not-a-jpeg.jpg", QByteArray("\xFF\xD8\xFF\xE0 not really", 16) + QByteArray(200, 'x')},
            {"close-large.jpg", padJpeg(jpeg(1000, 700), 130000)},
            {"good.gif", giffix::simpleGif(16, 8)},
            {"bad.gif", QByteArray("GIF89a") + QByteArray(7, '\0') + QByteArray(1, '\x01')},
        };
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY(writeTreeFile(m_dir.filePath(it.key()), it.value()));
        // The 120000/120001 rows test the boundary itself, so padJpeg must hit these exact byte
        // counts.
        QCOMPARE(QFileInfo(m_dir.filePath("120000.jpg")).size(), 120000);
        QCOMPARE(QFileInfo(m_dir.filePath("120001.jpg")).size(), 120001);
        // Three quarters of the noisy picture, so the cut lands in scan data rather than in the
        // header.
        QVERIFY(QFileInfo(m_dir.filePath("scan-cut.jpg")).size() > 2000);  // cut inside the entropy data

        // A pipe would block a reader for good; sparse files claim sizes cheaply.
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath("pipe.jpg")).constData(), 0600), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath("pipe.gif")).constData(), 0600), 0);
        // Both files hold a valid GIF and are then resized to the limit and to one byte past it,
        // so only the size differs. The checkLogos rows spell these sizes as 33554368 and 33554369
        // bytes.
        for (const auto &[name, size] : {std::pair{"limit.gif", kMaxGifLogoBytes}, {"past-limit.gif", kMaxGifLogoBytes + 1}}) {
            QVERIFY(writeTreeFile(m_dir.filePath(name), giffix::simpleGif(16, 8)));
            QFile f(m_dir.filePath(name));
            QVERIFY(f.resize(size));
        }
    }

    void decodeJpegLogo_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("800x600") << "800x600.jpg" << true << 800 << 600;
        // The decoded width is rounded down to an even number: 801 gives 800, and 1 gives 0 in the
        // next row.
        QTest::newRow("odd width rounds down") << "801x600.jpg" << true << 800 << 600;
        QTest::newRow("1 pixel wide") << "1x10.jpg" << true << 0 << 10;
        QTest::newRow("padded with comments") << "120001.jpg" << true << 320 << 240;
        // Data ending early inside the scan still decodes with full dimensions. Data ending inside
        // the header or segment data fails.
        QTest::newRow("premature end in scan data is a warning") << "scan-cut.jpg" << true << 96 << 96;
        QTest::newRow("cut inside the header") << "header-cut.jpg" << false << 0 << 0;
        QTest::newRow("empty file") << "empty.jpg" << false << 0 << 0;
        QTest::newRow("broken segments") << "not-a-jpeg.jpg" << false << 0 << 0;
        QTest::newRow("PNG") << "boot.png" << false << 0 << 0;
        QTest::newRow("GIF") << "good.gif" << false << 0 << 0;
        QTest::newRow("missing") << "missing.jpg" << false << 0 << 0;
    }
    void decodeJpegLogo()
    {
        QFETCH(QString, file);
        QFETCH(bool, ok);
        QFETCH(int, width);
        QFETCH(int, height);
        const JpegLogoInfo info = ::decodeJpegLogo(path(file));
        QCOMPARE(info.ok, ok);
        // A failed decode promises no width or height, so they are compared only when ok.
        if (ok) {
            QCOMPARE(info.width, width);
            QCOMPARE(info.height, height);
        }
    }

    void checkLogos_data()
    {
        QTest::addColumn<QString>("boot");
        QTest::addColumn<QString>("loss");
        QTest::addColumn<QString>("close");
        QTest::addColumn<QString>("blind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");  // the measured reason that follows the message

        // Without a boot logo the check stops at kSelect, even though the other three files are
        // valid.
        QTest::newRow("no boot logo") << "" << "good.gif" << "boot.jpg" << "good.gif" << false << kSelect << QString();
        QTest::newRow("boot logo only") << "boot.jpg" << "" << "" << "" << true << kMeets << QString();
        QTest::newRow("all four") << "boot.jpg" << "good.gif" << "boot.jpg" << "good.gif" << true << kMeets << QString();
        // The boot logo's size limit is inclusive: 120000 bytes passes and 120001 is refused with
        // the byte counts as the reason.
        QTest::newRow("120000 bytes") << "120000.jpg" << "" << "" << "" << true << kMeets << QString();
        QTest::newRow("120001 bytes") << "120001.jpg" << "" << "" << "" << false << kTooLarge << QStringLiteral("120001 bytes, more than 120000 bytes");
        // The file is garbage that cannot decode, yet it gets kTooLarge rather than kBoot. The
        // size is therefore checked before decoding.
        QTest::newRow("size before decoding") << "120001-garbage.jpg" << "" << "" << "" << false << kTooLarge << QStringLiteral("120001 bytes, more than 120000 bytes");
        QTest::newRow("800x600") << "800x600.jpg" << "" << "" << "" << true << kMeets << QString();
        // The boot resolution is checked after width rounding, within 2×1 to 800×600. So 801 wide
        // passes as 800, 802 fails, and 1 wide becomes 0 and fails the minimum.
        QTest::newRow("800x601") << "800x601.jpg" << "" << "" << "" << false << kResolution << QStringLiteral("800 × 601, more than 800 × 600");
        QTest::newRow("801x600") << "801x600.jpg" << "" << "" << "" << true << kMeets << QString();
        QTest::newRow("802x600") << "802x600.jpg" << "" << "" << "" << false << kResolution << QStringLiteral("802 × 600, more than 800 × 600");
        QTest::newRow("1 pixel wide") << "1x10.jpg" << "" << "" << "" << false << kResolution << QStringLiteral("0 × 10, less than 2 × 1");
        QTest::newRow("2x1") << "2x1.jpg" << "" << "" << "" << true << kMeets << QString();
        QTest::newRow("PNG as boot logo") << "boot.png" << "" << "" << "" << false << kBoot << QStringLiteral("not a JPEG file");
        QTest::newRow("missing boot logo") << "missing.jpg" << "" << "" << "" << false << kBoot << QStringLiteral("the file cannot be read");
        QTest::newRow("boot logo cut in its header") << "header-cut.jpg" << "" << "" << "" << false << kBoot << QStringLiteral("the JPEG data is damaged");
        QTest::newRow("boot logo cut in its scan") << "scan-cut.jpg" << "" << "" << "" << true << kMeets << QString();
        // Refusals follow the order boot, video-loss, close, blind. Only the first failing logo is
        // reported, here the boot logo, while the others are also bad.
        QTest::newRow("bad boot before bad others") << "boot.png" << "bad.gif" << "boot.png" << "bad.gif" << false
                                                    << kBoot << QStringLiteral("not a JPEG file");
        QTest::newRow("bad video-loss logo") << "boot.jpg" << "bad.gif" << "boot.png" << "bad.gif" << false
                                             << kChannel << QStringLiteral("the GIF data is damaged");
        // The video-loss and blind logos must be GIFs, and the close logo a JPEG.
        QTest::newRow("JPEG as video-loss logo") << "boot.jpg" << "boot.jpg" << "" << "" << false << kChannel << QStringLiteral("not a GIF file");
        QTest::newRow("bad close logo") << "boot.jpg" << "good.gif" << "boot.png" << "bad.gif" << false
                                        << kShutdown << QStringLiteral("not a JPEG file");
        // The close logo is 130000 bytes and 1000×700, yet passes, so the boot logo's size and
        // resolution limits do not apply to it.
        QTest::newRow("large close logo") << "boot.jpg" << "" << "close-large.jpg" << "" << true << kMeets << QString();
        QTest::newRow("bad blind logo") << "boot.jpg" << "good.gif" << "boot.jpg" << "bad.gif" << false << kBlind << QStringLiteral("the GIF data is damaged");
        QTest::newRow("missing blind logo") << "boot.jpg" << "" << "" << "missing.gif" << false << kBlind << QStringLiteral("the file cannot be read");
        // A pipe must be refused as unreadable rather than block the check. This holds in each of
        // the three slots tried.
        QTest::newRow("pipe as boot logo") << "pipe.jpg" << "" << "" << "" << false << kBoot << QStringLiteral("the file cannot be read");
        QTest::newRow("pipe as video-loss logo") << "boot.jpg" << "pipe.gif" << "" << "" << false << kChannel << QStringLiteral("the file cannot be read");
        QTest::newRow("pipe as close logo") << "boot.jpg" << "" << "pipe.jpg" << "" << false << kShutdown << QStringLiteral("the file cannot be read");
        QTest::newRow("blind logo at the size limit") << "boot.jpg" << "" << "" << "limit.gif" << true << kMeets << QString();
        QTest::newRow("blind logo past the size limit") << "boot.jpg" << "" << "" << "past-limit.gif" << false
                                                        << kBlind << QStringLiteral("33554369 bytes, more than 33554368 bytes");
    }
    void checkLogos()
    {
        QFETCH(QString, boot);
        QFETCH(QString, loss);
        QFETCH(QString, close);
        QFETCH(QString, blind);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        // The four paths are passed in the order boot, video-loss, close, blind, the same order in
        // which refusals are checked.
        const LogoCheckResult result = ::checkLogos({path(boot), path(loss), path(close), path(blind)});
        QCOMPARE(result.ok, ok);
        QCOMPARE(QString::fromLatin1(result.message), message);
        QCOMPARE(logoCheckReasonText(result), reason);
    }
};

QTEST_GUILESS_MAIN(TestLogoCheck)
#include "tst_logocheck.moc"
