// Exact bytes of an upload (document, request) and the verdict on replies; the queue
// file operations that keep records appended during a run.
#include "oem/httpsclient.h"
#include "common/filebytes.h"
#include "oem/recordfiles.h"
#include "oem/recordformat.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Data-driven tests pair each _data slot with the slot of the same name; QFETCH reads the current
// row's columns in the order addColumn declared them.
class RecordFormatTest : public QObject
{
    Q_OBJECT
private slots:
    void splitLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QList<QByteArray>>("fields");
        // Six comma-separated fields give six entries, matching the six-field queue record that
        // uploadDocument takes below.
        QTest::newRow("six") << QByteArray("a,b,c,d,e,f") << QList<QByteArray>{"a", "b", "c", "d", "e", "f"};
        // Empty fields are kept as empty entries, not dropped, so field positions never shift.
        QTest::newRow("empty middle") << QByteArray("a,,c") << QList<QByteArray>{"a", "", "c"};
        // A trailing separator yields a final empty field, so "a,b," has three fields.
        QTest::newRow("empty last") << QByteArray("a,b,") << QList<QByteArray>{"a", "b", ""};
        QTest::newRow("no separator") << QByteArray("abc") << QList<QByteArray>{"abc"};
    }
    void splitLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QList<QByteArray>, fields);
        QCOMPARE(RecordFormat::splitLine(line, ','), fields);
    }

    void uploadDocument_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("document");
        // The six fields map to serialNumber, devMac, oemId, burnTime, pcMac, checkCode. The
        // document lists keys alphabetically, has no spaces, and ends with a newline.
        QTest::newRow("record")
            << QByteArray("SN1,0012ab34cd56,JUNO,2020-07-24 09-05-03,AABBCCDDEEFF,7673676330334733")
            << QByteArray("{\"burnTime\":\"2020-07-24 09-05-03\",\"checkCode\":\"7673676330334733\",\"devMac\":"
                          "\"0012ab34cd56\",\"oemId\":\"JUNO\",\"pcMac\":\"AABBCCDDEEFF\",\"serialNumber\":\"SN1\"}\n");
        // An empty fifth field becomes "pcMac":"" and the quote inside the serial is escaped as \"
        // in the JSON text.
        QTest::newRow("empty PC MAC, quote escaped")
            << QByteArray("S\"N,m,o,t,,c")
            << QByteArray("{\"burnTime\":\"t\",\"checkCode\":\"c\",\"devMac\":\"m\",\"oemId\":\"o\",\"pcMac\":\"\","
                          "\"serialNumber\":\"S\\\"N\"}\n");
    }
    void uploadDocument()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, document);
        QCOMPARE(RecordFormat::uploadDocument(RecordFormat::splitLine(line, ',')), document);
    }

    void request()
    {
        const QByteArray body = "{\"a\":\"b\"}\n";
        char out[512];
        // buildRequest fills out and returns the request length n, which excludes the terminating
        // zero checked below.
        const int n = HttpsClient::buildRequest("records.test", 8443, RecordFormat::kPath, body.constData(),
                                                int(body.size()), out, sizeof out);
        // The Content-Length of 10 is the body's byte count: {"a":"b"} is 9 bytes plus the
        // newline.
        const QByteArray expected = "POST /privateApi/putFactoryDeviceInfo HTTP/1.0\r\n"
                                    "Host: records.test:8443\r\n"
                                    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.01; Windows NT 5.0)\r\n"
                                    "Cache-Control: no-cache\r\n"
                                    "Accept: */*\r\n"
                                    "Content-Type: application/json;charset=UTF-8\r\n"
                                    "Content-Length: 10\r\n\r\n"
                                    "{\"a\":\"b\"}\n";
        QCOMPARE(QByteArray(out, n), expected);
        QCOMPARE(out[n], '\0');
        // The terminator must fit too.
        QCOMPARE(HttpsClient::buildRequest("records.test", 8443, RecordFormat::kPath, body.constData(),
                                           int(body.size()), out, int(expected.size())),
                 -2);
    }

    void verdict_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("verdict");
        const int accepted = int(RecordFormat::Verdict::Accepted);
        const int refused = int(RecordFormat::Verdict::Refused);
        const int noBrace = int(RecordFormat::Verdict::NoBrace);
        // Content-Length 22 matches only the first row's body, e.g. {"msg":"ok","ret":200} is 22
        // bytes. The other rows still reach Refused or Accepted, so the verdict does not rest on
        // that header.
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 22\r\n\r\n";
        QTest::newRow("ret 200") << head + "{\"msg\":\"ok\",\"ret\":200}" << accepted;
        // Only a JSON integer 200 in "ret" is Accepted. The text "200", the number 500 and the
        // real 200.0 are all Refused.
        QTest::newRow("ret as text") << head + "{\"msg\":\"ok\",\"ret\":\"200\"}" << refused;
        QTest::newRow("other number") << head + "{\"ret\":500}" << refused;
        QTest::newRow("real 200") << head + "{\"ret\":200.0}" << refused;
        QTest::newRow("no ret") << head + "{\"msg\":\"ok\"}" << refused;
        QTest::newRow("cut JSON") << head + "{\"ret\":20" << refused;
        QTest::newRow("array in braces") << head + "{[1,2]}" << refused;
        // Two thousand unclosed brackets must give Refused, so nesting depth alone cannot end the
        // evaluation any other way.
        QTest::newRow("deep nesting") << head + "{\"a\":" + QByteArray(2000, '[') << refused;
        // NoBrace is kept for replies with no '{' at all, whether headers alone or empty input.
        QTest::newRow("headers only") << head << noBrace;
        QTest::newRow("nothing") << QByteArray() << noBrace;
        // The first '{' is taken even inside a header, so the text from there, "{\r\n\r\n{...", is
        // not valid JSON and gives Refused.
        QTest::newRow("brace in a header counts") << QByteArray("X-A: {\r\n\r\n{\"ret\":200}") << refused;
    }
    void verdict()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, verdict);
        QCOMPARE(int(RecordFormat::evaluateResponse(reply.constData(), int(reply.size()))), verdict);
    }

    // Lines appended while a run was sending stay; the handled part goes.
    void retireKeepsWhatCameLater_data()
    {
        QTest::addColumn<QByteArray>("handled");
        QTest::addColumn<QByteArray>("later");
        QTest::addColumn<QList<QByteArray>>("replacement");
        QTest::addColumn<QByteArray>("after");  // "<missing>": removed
        // When nothing followed the handled bytes and no replacement is given, the whole file is
        // removed.
        QTest::newRow("unchanged: removed") << QByteArray("a\nb\n") << QByteArray() << QList<QByteArray>{}
                                            << QByteArray("<missing>");
        QTest::newRow("appended: kept") << QByteArray("a\nb\n") << QByteArray("c\n") << QList<QByteArray>{}
                                        << QByteArray("c\n");
        // Replacement lines come first, then the bytes appended after the handled part, giving
        // "b\nc\n".
        QTest::newRow("rewritten failed lines, appended kept")
            << QByteArray("a\nb\n") << QByteArray("c\n") << QList<QByteArray>{"b"} << QByteArray("b\nc\n");
    }
    void retireKeepsWhatCameLater()
    {
        QFETCH(QByteArray, handled);
        QFETCH(QByteArray, later);
        QFETCH(QList<QByteArray>, replacement);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.log");
        QVERIFY(writeFileBytes(path, handled));
        // appendLines adds its own newline, so the trailing one is chopped from later; an empty
        // later appends no line.
        QVERIFY(RecordFiles::appendLines(path, later.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{later.chopped(1)}));
        // handled.size() is the byte offset where the run's part ends, e.g. 4 for "a\nb\n"; only
        // bytes past it survive.
        QVERIFY(RecordFiles::retire(path, handled.size(), replacement));
        QCOMPARE(fileBytes(path, "<missing>"), after);
        // The ".part" file used during retire must not be left behind in any row.
        QVERIFY(!QFile::exists(path + ".part"));
    }

    // A line cut short (a full disk) does not swallow the next record.
    void appendAfterCutLine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("x.log");
        // The file ends in "half" with no newline, as a write cut short would leave it.
        QVERIFY(writeFileBytes(path, "a\nhalf"));
        QVERIFY(RecordFiles::appendLines(path, {"b"}));
        // appendLines first ends the cut line, so "b" lands on its own line instead of joining
        // "half".
        QCOMPARE(fileBytes(path, "<missing>"), QByteArray("a\nhalf\nb\n"));
    }

    void appendToMissingFolderFails()
    {
        QTemporaryDir dir;
        QString detail;
        // The folder "none" does not exist, so the append must fail and fill detail with a cause.
        QVERIFY(!RecordFiles::appendLines(dir.filePath("none/x.log"), {"a"}, &detail));
        QVERIFY(!detail.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(RecordFormatTest)
#include "tst_recordformat.moc"
