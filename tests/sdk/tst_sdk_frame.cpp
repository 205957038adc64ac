// The frame codec shared by the library, the simulator and the progress channel.
#include "sdk/frame.h"

#include <QtTest>

using namespace brevik::sdk;

class TestSdkFrame : public QObject {
    Q_OBJECT

private slots:
    void headerBytes()
    {
        // encodeFrame takes the message ID, session, sequence and body, in that order.
        std::string f = encodeFrame(kMsgUpgradeProgress, 0x11223344, 0x55667788, "{}");
        // Session and sequence appear little-endian ("44332211" for 0x11223344), and so does the
        // body length 2 in the last four header bytes, followed by the body itself.
        const QByteArray expected = QByteArray::fromHex("ff010000" "44332211" "88776655" "0000" "f405" "02000000") + "{}";
        QCOMPARE(QByteArray(f.data(), qsizetype(f.size())), expected);
        FrameHeader h;
        QCOMPARE(decodeHeader(reinterpret_cast<const uint8_t *>(f.data()), h), HeaderStatus::Ok);
        QCOMPARE(h.session, 0x11223344u);
        QCOMPARE(h.sequence, 0x55667788u);
        QCOMPARE(h.messageId, kMsgUpgradeProgress);
        // Decoding returns each field the encoder was given.
        QCOMPARE(h.bodyLength, 2);
    }

    void headerChecks_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("status");
        // 16 header bytes with a zero session and sequence; each row appends a 4-byte
        // little-endian body length to make the 20-byte header.
        const QByteArray base = QByteArray::fromHex("ff01000000000000000000000000f405");
        QTest::newRow("empty body") << base + QByteArray::fromHex("00000000") << int(HeaderStatus::Ok);
        // 00004000 is 0x400000, exactly kMaxBodyLength (4 MiB), and is still accepted; the next
        // row is 0x400001.
        QTest::newRow("largest body") << base + QByteArray::fromHex("00004000") << int(HeaderStatus::Ok);
        QTest::newRow("one past the cap") << base + QByteArray::fromHex("01004000") << int(HeaderStatus::BadLength);
        // All-ones reads as -1, which the length check rejects.
        QTest::newRow("negative") << base + QByteArray::fromHex("ffffffff") << int(HeaderStatus::BadLength);
        // Changes the first byte from ff to fe and keeps a zero length, so only the head byte is
        // wrong.
        QTest::newRow("no head byte") << QByteArray::fromHex("fe") + base.mid(1) + QByteArray(4, '\0') << int(HeaderStatus::BadHead);
    }

    void headerChecks()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, status);
        QCOMPARE(int(kFrameHeaderSize), 20);
        QCOMPARE(kMaxBodyLength, 4 * 1024 * 1024);
        FrameHeader h;
        QCOMPARE(int(decodeHeader(reinterpret_cast<const uint8_t *>(header.constData()), h)), status);
    }

    // However the stream is cut into pieces, the same frames come out.
    void reassembly_data()
    {
        QTest::addColumn<int>("piece");
        // Piece sizes just around the 20-byte header (19, 20, 21), small ones that split every
        // field, and 100000, which is larger than the 70065-byte stream so the stream arrives in
        // one feed.
        for (int p : {1, 3, 19, 20, 21, 64, 100000})
            QTest::newRow(qPrintable(QString("pieces of %1").arg(p))) << p;
    }

    void reassembly()
    {
        QFETCH(int, piece);
        // Bytes that differ along the body, so a piece lost or moved while the buffer grows shows.
        std::string large(70000, '\0');
        for (size_t i = 0; i < large.size(); ++i)
            large[i] = char(i % 251);
        // Three frames in one stream: a short body, an empty body, and a 70000-byte body that
        // makes the reader's buffer grow.
        std::string stream = encodeFrame(1, 1, 1, "first") + encodeFrame(2, 1, 2, "")
                             + encodeFrame(3, 1, 3, large);
        FrameReader reader;
        std::vector<Frame> frames;
        // After each feed, every complete frame is drained, since one piece can finish several
        // frames or none.
        for (size_t off = 0; off < stream.size(); off += size_t(piece)) {
            reader.feed(stream.data() + off, std::min(size_t(piece), stream.size() - off));
            Frame f;
            while (reader.next(f) == FrameReader::Status::Frame)
                frames.push_back(f);
        }
        QCOMPARE(frames.size(), size_t(3));
        QCOMPARE(frames[0].body, std::string("first"));
        QCOMPARE(frames[1].body, std::string());
        QCOMPARE(frames[2].header.messageId, uint16_t(3));
        QVERIFY(frames[2].body == large);
        // Nothing is left buffered once the last frame has come out.
        QCOMPARE(reader.buffered(), size_t(0));
    }

    // An empty datagram reaches a reader that has no buffer yet (found by fuzz_search:
    // a copy to its null buffer); empty pieces change nothing.
    void emptyPieces()
    {
        FrameReader reader;
        const char none[1] = {};
        // A zero-length feed before any data must leave the reader asking for more.
        reader.feed(none, 0);
        Frame f;
        QCOMPARE(reader.next(f), FrameReader::Status::NeedMore);
        const std::string frame = encodeFrame(7, 0, 0, "body");
        // Ten bytes is half a header, and the empty feed between the two halves must not disturb
        // the partial frame.
        reader.feed(frame.data(), 10);
        reader.feed(none, 0);
        reader.feed(frame.data() + 10, frame.size() - 10);
        QCOMPARE(reader.next(f), FrameReader::Status::Frame);
        QCOMPARE(f.body, std::string("body"));
        QCOMPARE(reader.buffered(), size_t(0));
    }

    void streamErrorIsFinal()
    {
        FrameReader reader;
        std::string good = encodeFrame(1, 0, 0, "ok");
        reader.feed(good.data(), good.size());
        // Passes 26 of the literal's 27 bytes; the leading NUL is not the head byte, so the next
        // header read fails.
        reader.feed("\x00garbage-after-a-good-frame", 26);
        Frame f;
        QCOMPARE(reader.next(f), FrameReader::Status::Frame);
        QCOMPARE(reader.next(f), FrameReader::Status::Error);
        // Once failed, the reader stays failed: even a valid frame fed afterwards yields Error.
        reader.feed(good.data(), good.size());
        QCOMPARE(reader.next(f), FrameReader::Status::Error);
        QVERIFY(reader.failed());
    }

    void missingBytes()
    {
        FrameReader reader;
        // An empty reader first needs the 20-byte header.
        QCOMPARE(reader.missing(), size_t(20));
        std::string f = encodeFrame(1, 0, 0, std::string(1000, 'a'));
        reader.feed(f.data(), 25);
        // The 25 bytes fed are the 20-byte header plus 5 body bytes, leaving 1000 - 5 = 995.
        QCOMPARE(reader.missing(), size_t(995));
    }

    void progressBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("ret"); // -1000: not a progress report
        QTest::newRow("percent") << QByteArray(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":40})") << 40;
        // NUL padding after the JSON is ignored.
        QTest::newRow("NUL padded") << QByteArray(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":515})") + QByteArray(8, '\0') << 515;
        QTest::newRow("our own writer") << QByteArray::fromStdString(progressBody(514)) << 514;
        // A missing or null Ret counts as 0, whereas a Ret given as text does not count as a
        // report at all.
        QTest::newRow("missing Ret reads 0") << QByteArray(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess"})") << 0;
        QTest::newRow("Ret null reads 0") << QByteArray(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":null})") << 0;
        QTest::newRow("comments accepted") << QByteArray("/* c */ {\"Name\":\"OPSystemUpgrade\",\"Type\":\"UpgradeProcess\",\"Ret\":7}") << 7;
        QTest::newRow("other name") << QByteArray(R"({"Name":"OPOther","Type":"UpgradeProcess","Ret":40})") << -1000;
        QTest::newRow("other type") << QByteArray(R"({"Name":"OPSystemUpgrade","Type":"x","Ret":40})") << -1000;
        QTest::newRow("Ret as text") << QByteArray(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":"40"})") << -1000;
        QTest::newRow("not JSON") << QByteArray("Ret=40") << -1000;
        QTest::newRow("array root") << QByteArray("[1,2]") << -1000;
        // 50000 opening brackets must come back as not a report rather than be parsed.
        QTest::newRow("nested too deep") << QByteArray(50000, '[') << -1000;
    }

    void progressBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, ret);
        auto v = parseProgressBody(std::string_view(body.constData(), size_t(body.size())));
        // value_or maps "not a report" to -1000, so both outcomes fit one int column.
        QCOMPARE(v.value_or(-1000), ret);
    }
};

QTEST_GUILESS_MAIN(TestSdkFrame)
#include "tst_sdk_frame.moc"
