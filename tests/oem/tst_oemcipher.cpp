// The OEM cipher against vectors worked out independently: a bit-list DES written from the
// FIPS 46-3 tables (it gives 85e813540f0ab405 for the standard key 133457799bbcdff1 and
// block 0123456789abcdef, as any DES does), switched to least-significant-bit-first
// numbering, S-box outputs unpacked low bit first and no exchange after round 16.
#include "oem/oemcipher.h"
#include "oem/producerreply.h"

#include <QTest>

#include <vector>

namespace {

// Sizes the output to the input and calls desEncrypt over every byte. A refused call returns the 7
// bytes "refused", which matches none of the 8-, 24- or 32-byte vectors, so the comparison fails
// instead of matching a zeroed buffer.
QByteArray encrypt(const QByteArray &key, const QByteArray &data)
{
    QByteArray out(data.size(), '\0');
    if (!oem::desEncrypt(reinterpret_cast<uint8_t *>(out.data()), reinterpret_cast<const uint8_t *>(data.constData()),
                         std::size_t(data.size()), reinterpret_cast<const uint8_t *>(key.constData()),
                         std::size_t(key.size())))
        return "refused";
    return out;
}

// Appends zero bytes until the length is a multiple of 8. For example, 25 bytes become 32 by
// adding 7 zeros, while 24 and 0 stay as they are.
QByteArray padded(QByteArray text)
{
    while (text.size() % 8)
        text.append('\0');
    return text;
}

// Uses the array's own size, not a terminating NUL, so keys such as "e8a4c7\0\0" keep their
// trailing zeros. The view is valid only while b lives, so view(QByteArray(31, 'x')) may be used
// only within the same full expression.
std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), std::size_t(b.size()));
}

} // namespace

// Qt Test runs every private slot, and a slot X with a slot X_data runs once for each row that
// X_data adds.
class TestOemCipher : public QObject
{
    Q_OBJECT
private slots:
    // Each row's cipher is both the expected output of encryption and the input that blocks()
    // decrypts back to plain.
    void blocks_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("zero key, zero block") << QByteArray(8, '\0') << QByteArray(8, '\0')
                                              << QByteArray::fromHex("acec93d9a7c03c98");
        QTest::newRow("ones key, zero block") << QByteArray(8, '\xff') << QByteArray(8, '\0')
                                              << QByteArray::fromHex("450541a40b168780");
        // The standard's worked example gives another result here: bit order, S-box
        // output order and the missing exchange all change it.
        QTest::newRow("standard example key and block")
            << QByteArray::fromHex("133457799bbcdff1") << QByteArray::fromHex("0123456789abcdef")
            << QByteArray::fromHex("d172a2135bdccb97");
        // 24 bytes, line feed included: three blocks, no padding.
        QTest::newRow("24-byte plaintext") << QByteArray("e8a4c7\0\0", 8) << QByteArray("{\"MAC\":\"\",\"OEMID\":\"AB\"}\n")
                                           << QByteArray::fromHex("8dffad3e1097c94b7b03a0a9fb625bd11f435ec9e6542a47");
        // 25 bytes padded to 32; the first two blocks equal the 24-byte case (codebook).
        QTest::newRow("25-byte plaintext padded") << QByteArray("e8a4c7\0\0", 8)
                                                  << padded("{\"MAC\":\"\",\"OEMID\":\"ABC\"}\n")
                                                  << QByteArray::fromHex("8dffad3e1097c94b7b03a0a9fb625bd1"
                                                                         "b7189ba8193d899019587dc23c026e98");
    }
    // The key "e8a4c7\0\0" in the last two rows is the one keyFromCloudId derives from cloud ID
    // "3f8e2c1a9b7d6e54", which the envelope rows use. The padded row round-trips its padded text,
    // zeros included.
    void blocks()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        // Comparing in hex makes a failure print readable bytes.
        QCOMPARE(encrypt(key, plain).toHex(), cipher.toHex());
        QByteArray back(cipher.size(), '\0');
        // The key length is passed as a literal 8, which holds because every key in the rows is 8
        // bytes.
        QVERIFY(oem::desDecrypt(reinterpret_cast<uint8_t *>(back.data()), reinterpret_cast<const uint8_t *>(cipher.constData()),
                                std::size_t(cipher.size()), reinterpret_cast<const uint8_t *>(key.constData()), 8));
        QCOMPARE(back, plain);
    }

    void refusesNothingToDo()
    {
        // These sentinel bytes show that a refused call leaves the output untouched. The checks
        // below inspect the first and the last byte.
        uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const uint8_t in[8] = {};
        const uint8_t key[8] = {};
        // A zero length is refused, as is a null output, input or key on the lines that follow.
        QVERIFY(!oem::desEncrypt(out, in, 0, key, 8));
        QCOMPARE(out[0], uint8_t(1));
        QCOMPARE(out[7], uint8_t(8));
        QVERIFY(!oem::desEncrypt(nullptr, in, 8, key, 8));
        QVERIFY(!oem::desEncrypt(out, nullptr, 8, key, 8));
        QVERIFY(!oem::desEncrypt(out, in, 8, nullptr, 8));
    }

    // Each key byte is the identifier character at one position, and the last two bytes are always
    // zero. Tracing "3f8e2c1a9b7d6e54", position 13 is 'e', 2 is '8', 7 is 'a', 15 is '4', 5 is
    // 'c' and 10 is '7', which gives "e8a4c7".
    void keyFromCloudId_data()
    {
        QTest::addColumn<QByteArray>("cloudId");
        QTest::addColumn<QByteArray>("key");
        // Default positions 13, 2, 7, 15, 5, 10.
        QTest::newRow("16 characters") << QByteArray("3f8e2c1a9b7d6e54") << QByteArray("e8a4c7\0\0", 8);
        // Positions 13, 2, 7, 15, 5 and 10 read 'd', '2', '7', 'f', '5' and 'a', so "XYZ" past
        // index 15 is never reached.
        QTest::newRow("longer: only the first 16 count") << QByteArray("0123456789abcdefXYZ")
                                                         << QByteArray("d27f5a\0\0", 8);
        // Positions 13, 2, 7, 5 and 10 give '1', '0', 'f', '0' and '6' (31 30 66 30 36). Position
        // 15 lies past the 14 characters and yields 00 in the fourth byte.
        QTest::newRow("14 characters: zero where it ends") << QByteArray("SN02007f006401")
                                                           << QByteArray::fromHex("3130660030360000");
        // With no characters, all eight key bytes are zero.
        QTest::newRow("empty") << QByteArray() << QByteArray(8, '\0');
    }
    void keyFromCloudId()
    {
        QFETCH(QByteArray, cloudId);
        QFETCH(QByteArray, key);
        const auto k = oem::cipherKey(view(cloudId), oem::kDefaultKeyPositions);
        // Only the first 8 bytes of the returned key are compared.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(k.data()), 8).toHex(), key.toHex());
    }

    // The rows accept exactly six comma-separated integers in 0..15, with spaces around items
    // allowed. Fewer or more items, an out-of-range value, an empty item and non-digits are all
    // rejected.
    void keyPositionsSetting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("default") << oem::kDefaultKeyPositionsText << true;
        QTest::newRow("spaces") << " 0, 1,2 ,3,4, 15" << true;
        QTest::newRow("five") << "0,1,2,3,4" << false;
        QTest::newRow("seven") << "0,1,2,3,4,5,6" << false;
        QTest::newRow("16 is past the identifier's part") << "0,1,2,3,4,16" << false;
        QTest::newRow("negative") << "0,1,2,3,4,-1" << false;
        QTest::newRow("empty item") << "0,1,,3,4,5" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("words") << "a,b,c,d,e,f" << false;
    }
    void keyPositionsSetting()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // Every row text is ASCII, so the Latin-1 conversion keeps it unchanged.
        const QByteArray t = text.toLatin1();
        const auto p = oem::parseKeyPositions(view(t));
        QCOMPARE(p.has_value(), valid);
        // QCOMPARE returns from the slot on failure, so the dereference runs only after
        // has_value() has matched true, which the default row requires.
        if (text == oem::kDefaultKeyPositionsText)
            QVERIFY(*p == oem::kDefaultKeyPositions);
    }

    void documents()
    {
        // The fixed text around the two values is 22 bytes: `{"MAC":"` is 8, `","OEMID":"` is 11
        // and `"}\n` is 3.
        QCOMPARE(oem::oemPlaintext("", "ABC"), std::string("{\"MAC\":\"\",\"OEMID\":\"ABC\"}\n"));
        QCOMPARE(oem::oemPlaintext("a0b1c2d3e4f5", "JUNO"), std::string("{\"MAC\":\"a0b1c2d3e4f5\",\"OEMID\":\"JUNO\"}\n"));
        // Quotes and backslashes inside a value are escaped with a backslash.
        QCOMPARE(oem::oemPlaintext("", "a\"b\\c"), std::string("{\"MAC\":\"\",\"OEMID\":\"a\\\"b\\\\c\"}\n"));
        QCOMPARE(oem::h265xSwitchDocument(), std::string("{\"ShowH265X\":false}\n"));
    }

    // The envelope is `{"Data":"…"}\n` holding Base64 text. The first two rows use the same cloud
    // ID and plaintexts as the 24- and 25-byte block rows, so their Data fields share their first
    // 21 characters, just as those cipher blocks share the first two blocks.
    void envelopes_data()
    {
        QTest::addColumn<QByteArray>("pcMac");
        QTest::addColumn<QByteArray>("oemId");
        QTest::addColumn<QByteArray>("cloudId");
        QTest::addColumn<QByteArray>("envelope");
        QTest::newRow("24 bytes") << QByteArray() << QByteArray("AB") << QByteArray("3f8e2c1a9b7d6e54")
                                  << QByteArray("{\"Data\":\"jf+tPhCXyUt7A6Cp+2Jb0R9DXsnmVCpH\"}\n");
        // The 32 ciphertext bytes give 44 Base64 characters ending in one '=', because 32 is
        // 10·3+2.
        QTest::newRow("25 bytes") << QByteArray() << QByteArray("ABC") << QByteArray("3f8e2c1a9b7d6e54")
                                  << QByteArray("{\"Data\":\"jf+tPhCXyUt7A6Cp+2Jb0bcYm6gZPYmQGVh9wjwCbpg=\"}\n");
        // The plaintext is 22+12+4 = 38 bytes, padded to 40, which gives 56 characters ending in
        // "==" because 40 is 13·3+1.
        QTest::newRow("PC MAC, short cloud ID")
            << QByteArray("a0b1c2d3e4f5") << QByteArray("JUNO") << QByteArray("SN02007f006401")
            << QByteArray("{\"Data\":\"GcqZ3NUc/F5w/dUUD/QN72mTmn+5tlNAOOFWiMImxpjUnX7xvbE1Hg==\"}\n");
        // The 22-byte plaintext is padded to 24 bytes and gives 32 characters with no '='.
        QTest::newRow("all empty") << QByteArray() << QByteArray() << QByteArray()
                                   << QByteArray("{\"Data\":\"QQJMXRinnAKX+e8NB1ZIXFFuCNGWKSgB\"}\n");
    }
    // The opened text equals the unpadded plaintext, so the zero padding does not come back from
    // openOemEnvelope.
    void envelopes()
    {
        QFETCH(QByteArray, pcMac);
        QFETCH(QByteArray, oemId);
        QFETCH(QByteArray, cloudId);
        QFETCH(QByteArray, envelope);
        const auto e = oem::oemEnvelope(view(pcMac), view(oemId), view(cloudId), oem::kDefaultKeyPositions);
        QVERIFY(e);
        QCOMPARE(QByteArray::fromStdString(*e), envelope);
        const auto opened = oem::openOemEnvelope(*e, view(cloudId), oem::kDefaultKeyPositions);
        QVERIFY(opened);
        QCOMPARE(*opened, oem::oemPlaintext(view(pcMac), view(oemId)));
    }

    // Plaintext 22 bytes + MAC + OEM ID, padded to 8: 88 bytes give 120 Base64 characters,
    // 96 bytes would give 128, past the 127 a device accepts.
    void envelopeLengthBound()
    {
        const QByteArray mac(31, 'm');
        // 22+31+31 = 84 bytes are padded to 88, which gives 120 characters.
        QVERIFY(oem::oemEnvelope(view(mac), view(QByteArray(31, 'x')), "", oem::kDefaultKeyPositions));
        // 22+31+35 = 88 bytes need no padding, which is the largest accepted size with this MAC.
        QVERIFY(oem::oemEnvelope(view(mac), view(QByteArray(35, 'x')), "", oem::kDefaultKeyPositions));
        // 22+31+36 = 89 bytes are padded to 96, which gives 128 characters and is refused.
        QVERIFY(!oem::oemEnvelope(view(mac), view(QByteArray(36, 'x')), "", oem::kDefaultKeyPositions));
        // 22+12+63 = 97 bytes are padded to 104, which gives 140 characters and is refused.
        QVERIFY(!oem::oemEnvelope("a0b1c2d3e4f5", view(QByteArray(63, 'x')), "", oem::kDefaultKeyPositions));
        // 22+0+63 = 85 bytes are padded to 88, which gives 120 characters and is accepted.
        QVERIFY(oem::oemEnvelope("", view(QByteArray(63, 'x')), "", oem::kDefaultKeyPositions));
    }

    // Either outcome passes: the opener may refuse, or it may return text that differs from the
    // plaintext.
    void wrongKeyDoesNotOpen()
    {
        const auto e = oem::oemEnvelope("", "JUNO", "3f8e2c1a9b7d6e54", oem::kDefaultKeyPositions);
        QVERIFY(e);
        // Only the last character changes, and position 15 is a default position, so the fourth
        // key byte becomes '5' instead of '4'.
        const auto opened = oem::openOemEnvelope(*e, "3f8e2c1a9b7d6e55", oem::kDefaultKeyPositions);
        QVERIFY(!opened || *opened != oem::oemPlaintext("", "JUNO"));
        // Positions 0 to 5 take "3f8e2c" from the same identifier instead of "e8a4c7".
        const auto other = oem::openOemEnvelope(*e, "3f8e2c1a9b7d6e54", oem::KeyPositions{0, 1, 2, 3, 4, 5});
        QVERIFY(!other || *other != oem::oemPlaintext("", "JUNO"));
    }

    // The rows use the standard alphabet with '=' padding. One byte gives two characters and "==",
    // two bytes give three characters and "=", and 0xfb 0xff 0x00 reach indices 62 and 63, which
    // are '+' and '/'.
    void base64_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("one") << QByteArray("f") << QByteArray("Zg==");
        QTest::newRow("two") << QByteArray("fo") << QByteArray("Zm8=");
        QTest::newRow("three") << QByteArray("foo") << QByteArray("Zm9v");
        QTest::newRow("high bytes") << QByteArray::fromHex("fbff00") << QByteArray("+/8A");
    }
    void base64()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        QCOMPARE(QByteArray::fromStdString(
                     oem::base64Encode(reinterpret_cast<const uint8_t *>(bytes.constData()), std::size_t(bytes.size()))),
                 text);
        const auto back = oem::base64Decode(view(text));
        QVERIFY(back);
        QCOMPARE(QByteArray::fromStdString(*back), bytes);
    }

    // The rows refuse a length that is not a multiple of 4, padding before the end, three pad
    // characters, and any character outside the alphabet, including a space.
    void base64RefusesMalformed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("length") << QByteArray("Zm9");
        QTest::newRow("padding inside") << QByteArray("Zg==Zm9v");
        QTest::newRow("three pads") << QByteArray("Z===");
        QTest::newRow("foreign character") << QByteArray("Zm9*");
        QTest::newRow("space") << QByteArray("Zm 9");
    }
    void base64RefusesMalformed()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!oem::base64Decode(view(text)));
    }

    // A reply is unreadable only in the rows where a field has the wrong type. Non-JSON, empty
    // input, an array and 5000 open brackets are all readable with both fields empty.
    void producerReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("ret");
        QTest::addColumn<QString>("oemId");
        QTest::newRow("text Ret") << QByteArray("{\"Ret\":\"100\",\"ProducerInfo\":{\"OEMID\":\"JUNO\"}}") << true << "100" << "JUNO";
        // A numeric Ret is reported as its decimal text, the same as the quoted "100".
        QTest::newRow("number Ret") << QByteArray("{\"Ret\":100,\"ProducerInfo\":{\"OEMID\":\"ABC\"}}") << true << "100" << "ABC";
        QTest::newRow("no ID") << QByteArray("{\"Ret\":109}") << true << "109" << "";
        QTest::newRow("not JSON") << QByteArray("garbage") << true << "" << "";
        QTest::newRow("empty") << QByteArray() << true << "" << "";
        QTest::newRow("array") << QByteArray("[1,2]") << true << "" << "";
        QTest::newRow("object Ret") << QByteArray("{\"Ret\":{}}") << false << "" << "";
        QTest::newRow("ProducerInfo text") << QByteArray("{\"Ret\":100,\"ProducerInfo\":\"x\"}") << false << "" << "";
        // "Ret" is judged before the body: a refusal or "no ID" stays readable whatever follows.
        QTest::newRow("Ret 101, ProducerInfo text") << QByteArray("{\"Ret\":101,\"ProducerInfo\":\"x\"}") << true << "101"
                                                    << "";
        QTest::newRow("Ret 109, ProducerInfo text") << QByteArray("{\"Ret\":109,\"ProducerInfo\":\"x\"}") << true << "109"
                                                    << "";
        // The OEMID that is present is not reported when Ret is 103.
        QTest::newRow("Ret 103 with an ID") << QByteArray("{\"Ret\":103,\"ProducerInfo\":{\"OEMID\":\"OLD\"}}") << true
                                            << "103" << "";
        // An OEMID that is not text makes the reply unreadable when Ret is 100.
        QTest::newRow("OEMID list") << QByteArray("{\"Ret\":100,\"ProducerInfo\":{\"OEMID\":[]}}") << false << "" << "";
        QTest::newRow("deep nesting") << QByteArray(5000, '[') << true << "" << "";
    }
    void producerReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, readable);
        QFETCH(QString, ret);
        QFETCH(QString, oemId);
        // The length comes from the array, so the empty row passes 0.
        const auto r = parseProducerReply(reply.constData(), std::size_t(reply.size()));
        QCOMPARE(r.has_value(), readable);
        if (r) {
            QCOMPARE(QString::fromStdString(r->ret), ret);
            QCOMPARE(QString::fromStdString(r->oemId), oemId);
        }
    }

    // The read-back takes the ID whatever "Ret" says.
    void producerReadBack_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("oemId");
        QTest::newRow("Ret 100") << QByteArray("{\"Ret\":100,\"ProducerInfo\":{\"OEMID\":\"NEW\"}}") << true << "NEW";
        QTest::newRow("Ret 103") << QByteArray("{\"Ret\":103,\"ProducerInfo\":{\"OEMID\":\"NEW\"}}") << true << "NEW";
        QTest::newRow("Ret object") << QByteArray("{\"Ret\":{},\"ProducerInfo\":{\"OEMID\":\"NEW\"}}") << true << "NEW";
        QTest::newRow("no ProducerInfo") << QByteArray("{\"Ret\":109}") << true << "";
        QTest::newRow("ProducerInfo text") << QByteArray("{\"Ret\":101,\"ProducerInfo\":\"x\"}") << false << "";
        QTest::newRow("OEMID object") << QByteArray("{\"ProducerInfo\":{\"OEMID\":{}}}") << false << "";
    }
    // Unlike parseProducerReply, this parser reads the ID even when Ret is an object. It reports
    // no ID without ProducerInfo, and it finds the reply unreadable when ProducerInfo or OEMID has
    // the wrong type.
    void producerReadBack()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, readable);
        QFETCH(QString, oemId);
        const auto r = parseProducerOemId(reply.constData(), std::size_t(reply.size()));
        QCOMPARE(r.has_value(), readable);
        if (r)
            QCOMPARE(QString::fromStdString(*r), oemId);
    }
};

// Uses a QCoreApplication, because no slot here creates widgets.
QTEST_GUILESS_MAIN(TestOemCipher)
#include "tst_oemcipher.moc"
