// GIF logo decoding: block walk, LZW decoding, and the refusals that keep a broken
// picture out of a logo image.
#include "giffixtures.h"
#include "logo/gifdecoder.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace giffix;

namespace {

// The GIF trailer byte that closes a stream.
const QByteArray kTrailer(1, char(0x3B));

bool gifDecodes(const QByteArray &bytes)
{
    return decodeGifData(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
}

QByteArray halfRows(bool withEnd)
{
    // An 8x8 picture needs 64 pixels, but only the first 32, four rows, are encoded.
    const std::vector<std::uint8_t> all = pattern(8, 8);
    const std::vector<std::uint8_t> half(all.begin(), all.begin() + 32);
    // withEnd decides whether the LZW stream closes with an end code after those pixels or just
    // stops where the sub-blocks end.
    return header("GIF89a", 8, 8) + image(8, 8, 2) + subBlocks(lzwEncode(2, half, withEnd)) + kTrailer;
}

// Raw streams with 4-bit codes: minimum code size 3, clear 8, end 9, first free 10.
QByteArray rawImage(int width, int height, const std::vector<std::pair<int, int>> &codes)
{
    return header("GIF89a", width, height, 2) + image(width, height, 3) + subBlocks(packCodes(codes)) + kTrailer;
}

} // namespace

class TestGifDecoder : public QObject
{
    Q_OBJECT
private slots:
    void encoderFixturesAreRealGifs_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("tiny") << 3 << 2;
        QTest::newRow("table grows to 12 bits and clears") << 300 << 200;
    }
    // The fixtures must be pictures another GIF reader shows as intended, or the
    // decoder tests below would prove nothing.
    void encoderFixturesAreRealGifs()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const QImage decoded = QImage::fromData(simpleGif(width, height), "GIF");
        QCOMPARE(decoded.size(), QSize(width, height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The pixel at (x, y) uses colour index (x + y) % 4, and each pixel is compared
                // with the RGB expected for that index.
                const int i = (x + y) % 4;
                QCOMPARE(decoded.pixel(x, y), qRgb(i * 40, 255 - i * 40, i * 17));
            }
        }
    }

    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("passes");

        // body is one complete image block without header or trailer, so streams can be built
        // around it.
        const QByteArray gif = simpleGif(8, 8);
        const QByteArray body = image(8, 8, 2) + subBlocks(lzwEncode(2, pattern(8, 8)));
        QTest::newRow("plain 89a") << gif << true;
        // An image bigger than its 2x2 screen is accepted.
        QTest::newRow("87a, image larger than screen") << header("GIF87a", 2, 2) + body + kTrailer << true;
        QTest::newRow("large picture, 12-bit codes and clears") << simpleGif(300, 200) << true;
        QTest::newRow("interlaced") << header("GIF89a", 8, 8) + image(8, 8, 2, -1, true)
                + subBlocks(lzwEncode(2, pattern(8, 8))) + kTrailer << true;
        QTest::newRow("local table only") << header("GIF89a", 8, 8, -1) + image(8, 8, 2, 1)
                + subBlocks(lzwEncode(2, pattern(8, 8))) + kTrailer << true;
        QTest::newRow("two images") << header("GIF89a", 8, 8) + body + body + kTrailer << true;

        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("stops inside the signature") << QByteArray("GIF8") << false;
        QTest::newRow("other signature") << QByteArray("GIF90a") + gif.mid(6) << false;
        QTest::newRow("stops inside the screen descriptor") << gif.left(12) << false;
        // Data that simply ends after a complete part is accepted, while a stream cut inside the
        // signature or the screen descriptor is not.
        QTest::newRow("stops after the screen descriptor") << header("GIF89a", 8, 8, -1) << true;
        QTest::newRow("stops inside the colour table") << gif.left(16) << true;
        QTest::newRow("stops inside the image data") << gif.left(gif.size() - 6) << true;

        // An end code before all pixels are decoded is refused, but data that just runs out at the
        // same point passes.
        QTest::newRow("end code after half the rows") << halfRows(true) << false;
        QTest::newRow("sub-blocks stop after half the rows") << halfRows(false) << true;

        // Bytes after a decoded image are tolerated; a stray byte before any image is not.
        QTest::newRow("stray byte after the first image") << header("GIF89a", 8, 8) + body + QByteArray("\x00", 1)
                << true;
        QTest::newRow("stray byte before any image") << header("GIF89a", 8, 8) + QByteArray("\x00", 1) + body
                << false;
        QTest::newRow("no colour table at all") << header("GIF89a", 8, 8, -1) + body + kTrailer << false;

        QTest::newRow("NETSCAPE2.0 loop count") << header("GIF89a", 8, 8) + netscapeLoop(1) + body + kTrailer
                                                << true;
        QTest::newRow("NETSCAPE2.0 buffering sub-block") << header("GIF89a", 8, 8) + netscapeLoop(2) + body
                + kTrailer << true;
        // For NETSCAPE2.0 sub-block ids 1 and 2 pass and 3 is refused; ANIMEXTS1.0 gets the same
        // refusal, and other applications are not checked.
        QTest::newRow("NETSCAPE2.0 sub-block id 3") << header("GIF89a", 8, 8) + netscapeLoop(3) + body + kTrailer
                                                    << false;
        QByteArray animexts = netscapeLoop(3);
        animexts.replace("NETSCAPE2.0", "ANIMEXTS1.0");
        QTest::newRow("ANIMEXTS1.0 sub-block id 3") << header("GIF89a", 8, 8) + animexts + body + kTrailer << false;
        QByteArray otherApp = netscapeLoop(3);
        otherApp.replace("NETSCAPE2.0", "XMP DataXMP");
        QTest::newRow("other application, any sub-block") << header("GIF89a", 8, 8) + otherApp + body + kTrailer
                                                          << true;
        // A graphic control block, a comment, an extension with an unknown label and one with no
        // data sub-blocks are all skipped over.
        QTest::newRow("graphic control, comment, unknown label, empty extension")
            << header("GIF89a", 8, 8) + QByteArray("\x21\xF9\x04\x01\x0A\x00\x02\x00", 8)
                   + QByteArray("\x21\xFE\x03" "abc\x02xy\x00", 10) + QByteArray("\x21\x01\x02zz\x00", 6)
                   + QByteArray("\x21\x01\x00", 3) + body + kTrailer
            << true;

        const QByteArray screenSized = subBlocks(lzwEncode(2, pattern(4, 2)));
        // A 0x0 image is decoded at the screen's 4x2, so the 8 pixels of screenSized fill it; on a
        // 0x0 screen there is nothing to decode, so that row fails.
        QTest::newRow("zero-sized image takes the screen size")
            << header("GIF89a", 4, 2) + image(0, 0, 2) + screenSized + kTrailer << true;
        QTest::newRow("zero-sized image on a zero-sized screen")
            << header("GIF89a", 0, 0) + image(0, 0, 2) + screenSized + kTrailer << false;
        // For 87a a width of 0 is refused here even though the screen is 4x2.
        QTest::newRow("87a image of width 0 resets the screen")
            << header("GIF87a", 4, 2) + image(0, 2, 2) + screenSized + kTrailer << false;

        // Minimum code sizes above 12 are refused outright.
        QTest::newRow("minimum code size 13") << header("GIF89a", 8, 8) + image(8, 8, 13) + subBlocks("\x01")
                + kTrailer << false;
        // Minimum code size 12: clear 4096, end 4097, 13-bit codes; 5000 has no table entry.
        QTest::newRow("12-bit minimum, code beyond the tables")
            << header("GIF89a", 8, 8) + image(8, 8, 12) + subBlocks(packCodes({{4096, 13}, {7, 13}, {5000, 13}}))
                   + kTrailer
            << false;
        // The same stream shape, but 4000 is below the clear code 4096 and so is a root; with 7 it
        // makes the two pixels of a 2x1 image.
        QTest::newRow("12-bit minimum, roots only")
            << header("GIF89a", 2, 1) + image(2, 1, 12) + subBlocks(packCodes({{4096, 13}, {7, 13}, {4000, 13}}))
                   + kTrailer
            << true;
        // With 10 as the first free code, code 12 has no entry yet, so a stream may not open with
        // it.
        QTest::newRow("first code after clear is not a root") << rawImage(4, 4, {{8, 4}, {12, 4}}) << false;
        QTest::newRow("string longer than the table allows (prefix cycle)")
            << rawImage(100, 100, {{8, 4}, {0, 4}, {13, 4}, {1, 4}, {11, 4}, {2, 4}, {11, 4}}) << false;
        // 0, then 7 (beyond the next free code) twice: entry 7 gets itself as prefix.
        QTest::newRow("code whose prefix is itself")
            << header("GIF89a", 10, 10, 1) + image(10, 10, 2)
                   + subBlocks(packCodes({{4, 3}, {0, 3}, {7, 3}, {7, 3}, {7, 4}})) + kTrailer
            << false;
        // Trace: after the clear, 1 gives one pixel; 10 equals the next free code, so it means 1
        // followed by its own first value, two pixels; after the second clear, 2 and then 10 give
        // three more; six pixels fill the 3x2 image before the end code 9.
        QTest::newRow("code at the next free code (KwKwK) and clear mid-stream")
            << rawImage(3, 2, {{8, 4}, {1, 4}, {10, 4}, {8, 4}, {2, 4}, {10, 4}, {9, 4}}) << true;
    }
    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, passes);
        QCOMPARE(gifDecodes(bytes), passes);
    }

    void decodesFiles()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath("good.gif");
        const QString bad = dir.filePath("bad.gif");
        const QString empty = dir.filePath("empty.gif");
        for (const auto &[path, bytes] : {std::pair{good, simpleGif(6, 5)}, std::pair{bad, halfRows(true)},
                                          std::pair{empty, QByteArray()}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // Only the complete picture passes; an early end code, an empty file, a missing path and a
        // directory are all refused.
        QVERIFY(decodeGifLogo(good));
        QVERIFY(!decodeGifLogo(bad));
        QVERIFY(!decodeGifLogo(empty));
        QVERIFY(!decodeGifLogo(dir.filePath("missing.gif")));
        QVERIFY(!decodeGifLogo(dir.path()));
    }
};

QTEST_GUILESS_MAIN(TestGifDecoder)
#include "tst_gifdecoder.moc"
