// SOAP envelopes of the device service: the UsernameToken, answers and faults, durations.
#include "onvif/deviceanswers.h"
#include "onvif/namespaces.h"
#include "onvif/soapenvelope.h"

#include <QtTest>

using namespace brevik::onvif;

namespace {

// Wraps body in a SOAP 1.2 envelope declaring the env and tds prefixes; extraNs adds more
// declarations to the root element, and an empty body leaves Body empty.
QByteArray answer(const QByteArray &body, const QByteArray &extraNs = QByteArray())
{
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" " + extraNs + "><env:Body>" + body
         + "</env:Body></env:Envelope>";
}

// Builds a Sender fault whose subcode and reason text come from the caller; extraNs must declare
// the subcode's prefix.
QByteArray fault(const QByteArray &subcode, const QByteArray &reason, const QByteArray &extraNs)
{
    return answer("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>" + subcode
                      + "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">" + reason
                      + "</env:Text></env:Reason></env:Fault>",
                  extraNs);
}

} // namespace

class TestOnvifSoap : public QObject
{
    Q_OBJECT
private slots:
    void passwordDigestOfTheProfile();
    void tokenIsFreshAndOnTheCameraClock();
    void answers_data();
    void answers();
    void answerCopiesOutliveTheOriginal();
    void durations_data();
    void durations();
};

// The worked example published with the ONVIF programmer's material.
void TestOnvifSoap::passwordDigestOfTheProfile()
{
    // The nonce, Created time and password must yield exactly this base64 digest.
    QCOMPARE(passwordDigest(QByteArray::fromBase64("LKcI3S/PgrHPNiW2alOIhk=="), "2010-09-16T07:50:45Z",
                            "userpassword"),
             QByteArray("tuOSpGlFlIXsozq4HFNeeGeFLEI="));
}

// The clock offset is added to now: 3600 moves 23:30:05 past midnight into the next day and month,
// and -86400 moves it back one day.
void TestOnvifSoap::tokenIsFreshAndOnTheCameraClock()
{
    const QDateTime now(QDate(2026, 3, 1), QTime(23, 30, 5), Qt::UTC);
    const UsernameToken a = makeUsernameToken("admin", "pw", 3600, now);
    const UsernameToken b = makeUsernameToken("admin", "pw", 3600, now);
    QCOMPARE(a.created, QStringLiteral("2026-03-02T00:30:05Z"));
    // A 16-byte nonce, fresh on each call, so two tokens made at the same moment still differ.
    QCOMPARE(a.nonce.size(), 16);
    QVERIFY(a.nonce != b.nonce);
    QCOMPARE(a.digest, passwordDigest(a.nonce, a.created, "pw"));
    QCOMPARE(makeUsernameToken("admin", "pw", -86400, now).created, QStringLiteral("2026-02-28T23:30:05Z"));

    // A user name with the XML characters <, & and " must be escaped when built and read back
    // unchanged after parsing.
    const UsernameToken odd = makeUsernameToken("a<&\"b", "pw", 0, now);
    const QByteArray env = buildEnvelope("<tds:GetDeviceInformation/>", &odd);
    const auto root = parseXml(env, XmlLimits());
    QVERIFY(root);
    const XmlElement *token = root->path({{ns::kSoapEnv, "Header"}, {ns::kSecurity, "Security"},
                                          {ns::kSecurity, "UsernameToken"}});
    QVERIFY(token);
    QCOMPARE(token->child(ns::kSecurity, "Username")->text, QStringLiteral("a<&\"b"));
    QCOMPARE(token->child(ns::kSecurity, "Nonce")->text.toLatin1(), odd.nonce.toBase64());
    QCOMPARE(token->child(ns::kUtility, "Created")->text, odd.created);
    QVERIFY(token->child(ns::kSecurity, "Password")->attribute("Type").endsWith("#PasswordDigest"));
    // Only the digest is sent, never the password itself.
    QVERIFY(!env.contains("pw<"));
    // With no token the envelope carries no Security header.
    QVERIFY(!buildEnvelope("<tds:GetSystemDateAndTime/>", nullptr).contains("Security"));
}

void TestOnvifSoap::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("payload");

    // Kinds are stored as ints so the table can hold them in a plain column.
    const int none = int(OnvifError::Kind::None), refused = int(OnvifError::Kind::NotAuthorized),
              fault_ = int(OnvifError::Kind::Fault), http = int(OnvifError::Kind::HttpStatus),
              bad = int(OnvifError::Kind::BadResponse);
    const QByteArray ter = "xmlns:ter=\"http://www.onvif.org/ver10/error\"";
    QTest::newRow("answer") << 200 << answer("<tds:SystemRebootResponse><tds:Message>ok</tds:Message></tds:SystemRebootResponse>")
                            << none << QString() << "SystemRebootResponse";
    // NotAuthorized is recognised by its namespace, not its prefix: under e: it is still refused,
    // but from another namespace it is a plain fault.
    QTest::newRow("NotAuthorized") << 400 << fault("ter:NotAuthorized", "Sender not Authorized", ter) << refused
                                   << "Sender not Authorized" << QString();
    QTest::newRow("NotAuthorized under another prefix")
        << 400 << fault("e:NotAuthorized", "no", "xmlns:e=\"http://www.onvif.org/ver10/error\"") << refused << "no"
        << QString();
    QTest::newRow("NotAuthorized of another namespace is a plain fault")
        << 400 << fault("x:NotAuthorized", "no", "xmlns:x=\"urn:other\"") << fault_ << "no" << QString();
    // The reason text is trimmed before it becomes the detail.
    QTest::newRow("fault reason is the text") << 500
        << fault("ter:ActionNotSupported", "  Optional Action Not Implemented ", ter) << fault_
        << "Optional Action Not Implemented" << QString();
    // A fault counts as a fault even with HTTP 200.
    QTest::newRow("fault in a 200") << 200 << fault("ter:InvalidArgVal", "bad", ter) << fault_ << "bad" << QString();
    // A 401 with no body still counts as refused.
    QTest::newRow("401 without body") << 401 << QByteArray() << refused << QString() << QString();
    QTest::newRow("500 HTML") << 500 << QByteArray("<html><body>oops</body></html>") << http << QString() << QString();
    QTest::newRow("200 empty") << 200 << QByteArray() << bad << "empty" << QString();
    QTest::newRow("200 not SOAP") << 200 << QByteArray("<a/>") << bad << "no SOAP body" << QString();
    QTest::newRow("200 empty body element") << 200 << answer("") << bad << "no SOAP body" << QString();
    // mid(21) drops the 21-character declaration <?xml version="1.0"?> from answer(), so the DTD
    // follows this row's own declaration; a document with a DTD is refused.
    QTest::newRow("200 with DTD") << 200
        << "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]>" + answer("<tds:X/>").mid(21) << bad
        << "document type declaration" << QString();
}

void TestOnvifSoap::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(QString, detail);
    QFETCH(QString, payload);
    // Reads the status and body together; the checks below compare the error kind, its detail and
    // the payload element's name.
    const SoapAnswer a = readSoapAnswer(status, body);
    QCOMPARE(int(a.error.kind), kind);
    QCOMPARE(a.error.detail, detail);
    QCOMPARE(a.payload ? a.payload->name : QString(), payload);
    // The status is kept only for HttpStatus errors, so only those rows compare it.
    if (kind == int(OnvifError::Kind::HttpStatus))
        QCOMPARE(a.error.status, status);
}

// A copy's payload is its own: reading it after the original is gone reads no freed memory
// (ASan reports a use after free otherwise) and still resolves the envelope's prefixes.
void TestOnvifSoap::answerCopiesOutliveTheOriginal()
{
    auto original = std::make_unique<SoapAnswer>(readSoapAnswer(
        200, answer("<tds:GetDeviceInformationResponse><tds:Manufacturer>Nordlys</tds:Manufacturer>"
                    "<tds:Model>NVT-4K</tds:Model><tds:FirmwareVersion>V5.7.3</tds:FirmwareVersion>"
                    "<tds:SerialNumber>NS-42</tds:SerialNumber><tds:HardwareId>rev C</tds:HardwareId>"
                    "</tds:GetDeviceInformationResponse>")));
    QVERIFY(original->payload);
    const SoapAnswer copied(*original);
    SoapAnswer assigned;
    assigned = *original;
    // The vector starts with one copy; the 64 pushes below copy its front element.
    std::vector<SoapAnswer> grown(1, *original);
    for (int i = 0; i < 64; ++i)  // reallocates, moving the answers
        grown.push_back(grown.front());
    // The original is freed before any copy is read.
    original.reset();

    const std::initializer_list<const SoapAnswer *> answers{&copied, &assigned, &grown.front(), &grown.back()};
    for (const SoapAnswer *a : answers) {
        QVERIFY(!a->error);
        QVERIFY(a->payload);
        QCOMPARE(a->payload->name, QStringLiteral("GetDeviceInformationResponse"));
        const auto info = readDeviceInformation(*a->payload);
        QVERIFY(info);
        QCOMPARE(info->manufacturer, QStringLiteral("Nordlys"));
        QCOMPARE(info->model, QStringLiteral("NVT-4K"));
        QCOMPARE(info->firmware, QStringLiteral("V5.7.3"));
        QCOMPARE(info->serial, QStringLiteral("NS-42"));
        QCOMPARE(info->hardwareId, QStringLiteral("rev C"));
        // "tds:Any" resolves through the envelope's own prefix declaration to the device
        // namespace, which shows each copy still holds those prefixes.
        const auto qname = resolveQName(*a->payload, "tds:Any");
        QVERIFY(qname);
        QCOMPARE(qname->first, ns::kDevice);
    }
}

void TestOnvifSoap::durations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("secs"); // -1: refused
    // Durations are ISO 8601 strings; surrounding spaces are accepted, and a fraction of a second
    // is cut off, so PT2.5S gives 2.
    QTest::newRow("seconds") << "PT30S" << qint64(30);
    QTest::newRow("zero") << "PT0S" << qint64(0);
    QTest::newRow("minutes and seconds") << " PT1M30S " << qint64(90);
    QTest::newRow("fraction") << "PT2.5S" << qint64(2);
    // One day plus two hours: 86400 + 7200 = 93600.
    QTest::newRow("days and hours") << "P1DT2H" << qint64(93600);
    // M before T is months (zero here), after T minutes, so only 3 × 60 = 180 counts.
    QTest::newRow("every field") << "P0Y0M0DT0H3M0S" << qint64(180);
    // Negative, empty, number-less and overflowing texts are all refused.
    QTest::newRow("negative") << "-PT5S" << qint64(-1);
    QTest::newRow("bare P") << "P" << qint64(-1);
    QTest::newRow("T without time") << "P1DT" << qint64(-1);
    QTest::newRow("number") << "30" << qint64(-1);
    QTest::newRow("huge") << "PT99999999999999S" << qint64(-1);
}

void TestOnvifSoap::durations()
{
    QFETCH(QString, text);
    QFETCH(qint64, secs);
    // A refused text gives no value; value_or(-1) turns that into -1 so one column covers both
    // outcomes.
    QCOMPARE(parseDurationSecs(text).value_or(-1), secs);
}

QTEST_GUILESS_MAIN(TestOnvifSoap)
#include "tst_onvifsoap.moc"
