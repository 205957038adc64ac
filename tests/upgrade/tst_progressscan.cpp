// Progress frames from a device: the body parser and the scan of one receive.
#include "upgrade/progresschannel.h"

#include <QTest>

#include <cstring>
#include <vector>

namespace {

// Builds one frame the way the scan reads it: a 20-byte header with 0xFF in byte 0, the id in
// bytes 14 and 15 (low byte first) and the body length as four host-order bytes at 16, then the
// body. A claimedLength of -2 means "use the body's own size"; any other value is written as is,
// so a header can claim a length its body does not have.
QByteArray frame(uint16_t id, const QByteArray &body, int32_t claimedLength = -2)
{
    QByteArray f(20, '\0');
    f[0] = char(0xFF);
    f[14] = char(id & 0xFF);
    f[15] = char(id >> 8);
    const int32_t len = claimedLength == -2 ? int32_t(body.size()) : claimedLength;
    std::memcpy(f.data() + 16, &len, 4);
    return f + body;
}

// A frame whose body carries Ret, under id 1524, the id the rows below expect the scan to read as
// progress (id 1000 is skipped).
QByteArray progress(int ret)
{
    return frame(1524, QStringLiteral(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":%1})").arg(ret).toLatin1());
}

// Copies at most kProgressReceiveSize bytes into a buffer one byte longer whose other bytes are
// 0xFE, so nothing after the received bytes is zero; the scan gets only n as the length.
ProgressScan scan(const QByteArray &received)
{
    std::vector<uint8_t> buffer(kProgressReceiveSize + 1, 0xFE);
    const int n = std::min<int>(received.size(), kProgressReceiveSize);
    std::memcpy(buffer.data(), received.constData(), size_t(n));
    return scanProgressBuffer(buffer.data(), n);
}

using Percents = std::vector<int>;

} // namespace

// Registers the vector type so QTest can hold it in a data column and QFETCH can take it out.
Q_DECLARE_METATYPE(Percents)

class TestProgressScan : public QObject
{
    Q_OBJECT
private slots:
    // Each body maps to the Ret the parser returns, or -1 when it rejects the body: another Name
    // (compared with case), invalid or non-object JSON, a Name or Ret of the wrong type, or
    // nesting deeper than the parser takes.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected");
        QTest::newRow("percent") << QByteArray(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":40})") << 40;
        QTest::newRow("success") << QByteArray(R"({"Type":"UpgradeProcess","Name":"OPSystemUpgrade","Ret":515})") << 515;
        // A missing Ret is not a rejection: the body reads as 0.
        QTest::newRow("missing Ret reads 0") << QByteArray(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess"})") << 0;
        QTest::newRow("comments accepted") << QByteArray("/* c */ {\"Name\":\"OPSystemUpgrade\",\"Type\":\"UpgradeProcess\",\"Ret\":7}") << 7;
        QTest::newRow("other operation") << QByteArray(R"({"Name":"OPTimeSetting","Type":"UpgradeProcess","Ret":40})") << -1;
        QTest::newRow("case differs") << QByteArray(R"({"Name":"opsystemupgrade","Type":"UpgradeProcess","Ret":40})") << -1;
        QTest::newRow("not json") << QByteArray("garbage{") << -1;
        QTest::newRow("empty") << QByteArray("") << -1;
        QTest::newRow("array root") << QByteArray("[1,2]") << -1;
        QTest::newRow("Name not a string") << QByteArray(R"({"Name":5,"Type":"UpgradeProcess","Ret":40})") << -1;
        // 1500 open brackets after Ret must come back as -1 rather than as a value.
        QTest::newRow("nested too deep") << QByteArray(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":)") + QByteArray(1500, '[') << -1;
        QTest::newRow("Ret a string") << QByteArray(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":"40"})") << -1;
    }
    void parse()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        // The parser gets only a pointer, so the body ends at the zero QByteArray keeps after its
        // data.
        QCOMPARE(parseUpgradeProcess(body.constData()), expected);
    }

    // Each receive maps to the percentages the scan reports, in order, and its result: 0 when no
    // end was seen, 1 at 515, -1 at 514.
    void scanReceive_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<Percents>("percents");
        QTest::addColumn<int>("result");
        QTest::newRow("two frames, second shown last") << progress(10) + progress(20) << Percents{10, 20} << 0;
        // The scan stops at 515: progress(30) after it is not reported.
        QTest::newRow("515 ends the scan") << progress(90) + progress(515) + progress(30) << Percents{90} << 1;
        QTest::newRow("514 ends the scan") << progress(514) << Percents{} << -1;
        // 300 is neither a percentage nor an end: it is dropped and the scan goes on to 50.
        QTest::newRow("300 changes nothing") << progress(300) + progress(50) << Percents{50} << 0;
        QTest::newRow("noise before a frame") << QByteArray("\x01\x02xyz") + progress(60) << Percents{60} << 0;
        // The outer frame's length covers the whole inner 515 frame, so skipping by that length
        // hides it and only 5 is seen.
        QTest::newRow("other id skipped by its length")
            << frame(1000, progress(515)) + progress(5)
            << Percents{5} << 0;
        // A negative length is not used to skip: the scan moves on one byte and finds the next
        // header.
        QTest::newRow("negative length advances one byte")
            << frame(1524, QByteArray(), -100) + progress(70) << Percents{70} << 0;
        // A body longer than what arrived is not read, and nothing is reported.
        QTest::newRow("length past the received bytes") << frame(1524, QByteArray("{}"), 100000) << Percents{} << 0;
        // Only 30 bytes arrive, the header and ten body bytes; the partial frame yields nothing.
        QTest::newRow("frame split over receives") << progress(45).left(30) << Percents{} << 0;
        QTest::newRow("hostile nesting is noise")
            << frame(1524, QByteArray(R"({"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":)") + QByteArray(1500, '['))
                   + progress(80)
            << Percents{80} << 0;
        QTest::newRow("nothing received") << QByteArray() << Percents{} << 0;
    }
    void scanReceive()
    {
        QFETCH(QByteArray, received);
        QFETCH(Percents, percents);
        QFETCH(int, result);
        const ProgressScan s = scan(received);
        QCOMPARE(s.percents, percents);
        QCOMPARE(s.result, result);
    }

    void scanNeverReadsPastTheBuffer()
    {
        // A header at the very end of a full buffer, with a huge body length.
        QByteArray received(kProgressReceiveSize - 20, 'a');
        // The header's 20 bytes end exactly at kProgressReceiveSize and claim 0x7FFFFFFF body
        // bytes.
        received += frame(1524, QByteArray(), 0x7FFFFFFF);
        QCOMPARE(received.size(), kProgressReceiveSize);
        const ProgressScan s = scan(received);
        QVERIFY(s.percents.empty());
        QCOMPARE(s.result, 0);
    }
};

QTEST_GUILESS_MAIN(TestProgressScan)
#include "tst_progressscan.moc"
