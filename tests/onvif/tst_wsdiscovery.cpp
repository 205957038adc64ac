// WS-Discovery: the Probe we send and which answers list a camera.
#include "common/timebounds.h"
#include "onvif/namespaces.h"
#include "onvif/wsdiscovery.h"
#include "onvif/wsdsearch.h"
#include "onvif/xmltree.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace brevik::onvif;

namespace {

const QByteArray kRelates = "urn:uuid:11111111-2222-3333-4444-555555555555";

// Wraps ProbeMatch elements in a SOAP 1.2 envelope whose header relates to `relatesTo`; `extraNs`
// is spliced into the root tag so a row can declare the prefixes its types use. The XML
// declaration is exactly 38 bytes long, which is why the DTD rows drop it with mid(38) before
// putting their own prolog in front.
QByteArray envelope(const QByteArray &relatesTo, const QByteArray &body,
                    const QByteArray &extraNs = QByteArray())
{
    // The prefixes wsa, d and dn are declared on the root, so match() bodies and types like
    // dn:NetworkVideoTransmitter resolve without declarations of their own; any other prefix must
    // come through extraNs or be declared on the element.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" " + extraNs + ">"
           "<SOAP-ENV:Header><wsa:MessageID>urn:uuid:aa</wsa:MessageID>"
           "<wsa:RelatesTo>" + relatesTo + "</wsa:RelatesTo>"
           "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
           "</SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches>" + body + "</d:ProbeMatches>"
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The default scopes carry a percent-encoded name and hardware, which matches() expects back
// decoded as "Front Door" and "IPC-3/2".
QByteArray match(const QByteArray &endpoint, const QByteArray &types, const QByteArray &xaddrs,
                 const QByteArray &scopes = "onvif://www.onvif.org/name/Front%20Door "
                                            "onvif://www.onvif.org/hardware/IPC-3%2F2")
{
    // Types, Scopes and XAddrs are space-separated lists inside single elements, so a row can pass
    // several values in one string.
    return "<d:ProbeMatch><wsa:EndpointReference><wsa:Address>" + endpoint
         + "</wsa:Address></wsa:EndpointReference><d:Types>" + types + "</d:Types>"
           "<d:Scopes>" + scopes + "</d:Scopes><d:XAddrs>" + xaddrs + "</d:XAddrs>"
           "<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>";
}

// The baseline camera: a transmitter in the dn namespace with one plain http IPv4 XAddr, reused by
// most rows and by the loopback responder.
const QByteArray kGood = match("urn:uuid:cam-1", "dn:NetworkVideoTransmitter",
                               "http://192.168.1.20/onvif/device_service");

// A stand-in for the cameras' discovery address: a UDP socket bound on `ip`, which the
// search is pointed at; -1 when it cannot be bound.
int bindResponder(const char *ip)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    socklen_t len = sizeof sa;
    // The port in sa is zero from the value-initialisation, so bind takes a free port; getsockname
    // then reads the chosen port back into sa. On any failure the socket is closed before
    // returning -1.
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    // The search reads its target from this variable as ip:port; each test that binds unsets it
    // once done, so later tests start without it.
    qputenv("BREVIK_WSD_ADDRESS", QByteArray(ip) + ':' + QByteArray::number(ntohs(sa.sin_port)));
    return s;
}

// The search's probe as the responder received it: where to answer, and its MessageID
// ("none" when it has none).
struct ReceivedProbe {
    // Filled by recvfrom with the sender's address, so the answers go back to the search's own
    // socket rather than to the discovery address.
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    QByteArray messageId;
};

std::optional<ReceivedProbe> receiveProbe(int s)
{
    char buf[4096];
    ReceivedProbe probe;
    // Blocks until the search sends its probe, which is why callers run this on a separate thread.
    const ssize_t n = ::recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&probe.from), &probe.fromLength);
    if (n <= 0)
        return std::nullopt;
    // A probe that does not parse or lacks a MessageID gets "none", so the responder still
    // answers, but with a RelatesTo the search never sent.
    const auto xml = parseXml(QByteArrayView(buf, n), XmlLimits());
    const XmlElement *mid = xml ? xml->path({{ns::kSoapEnv, "Header"}, {ns::kAddressing, "MessageID"}}) : nullptr;
    probe.messageId = mid ? mid->text.toUtf8() : QByteArray("none");
    return probe;
}

} // namespace

class TestWsDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void probeIsSoap12ProbeForTransmitters();
    void matches_data();
    void matches();
    void searchOnLoopback();
    void searchEndsDespiteFlood_data();
    void searchEndsDespiteFlood();
    void badWsdAddressIsAnError();
};

void TestWsDiscovery::probeIsSoap12ProbeForTransmitters()
{
    // Answers are matched to the probe by this ID, so it must be a urn:uuid and differ on each
    // call.
    const QString id = newMessageId();
    QVERIFY(id.startsWith(QLatin1String("urn:uuid:")));
    QVERIFY(id != newMessageId());
    const auto root = parseXml(buildProbe(id), XmlLimits());
    QVERIFY(root);
    QCOMPARE(root->ns, ns::kSoapEnv);
    const XmlElement *mid = root->path({{ns::kSoapEnv, "Header"}, {ns::kAddressing, "MessageID"}});
    QVERIFY(mid);
    QCOMPARE(mid->text, id);
    const XmlElement *action = root->path({{ns::kSoapEnv, "Header"}, {ns::kAddressing, "Action"}});
    QVERIFY(action);
    QCOMPARE(action->text, QStringLiteral("http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe"));
    // The probe asks for NetworkVideoTransmitter; the check resolves the QName through the
    // element's namespace declarations instead of comparing the prefix text.
    const XmlElement *types = root->path({{ns::kSoapEnv, "Body"}, {ns::kDiscovery, "Probe"},
                                          {ns::kDiscovery, "Types"}});
    QVERIFY(types);
    const auto q = resolveQName(*types, types->text);
    QVERIFY(q);
    QCOMPARE(q->first, ns::kNetwork);
    QCOMPARE(q->second, QStringLiteral("NetworkVideoTransmitter"));
}

void TestWsDiscovery::matches_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("endpoints");
    QTest::addColumn<QString>("xaddr");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hardware");

    const QString xa = QStringLiteral("http://192.168.1.20/onvif/device_service");
    QTest::newRow("good match") << envelope(kRelates, kGood) << QStringList{"urn:uuid:cam-1"}
                                << xa << "Front Door" << "IPC-3/2";
    // The type's prefix is whatever the camera declares; the namespace decides.
    QTest::newRow("other prefix, declared on Types")
        << envelope(kRelates, match("urn:uuid:cam-2", "x:NetworkVideoTransmitter",
                                    "http://10.0.0.7:8080/onvif/device_service")
                                  .replace("<d:Types>", "<d:Types xmlns:x=\"http://www.onvif.org/ver10/network/wsdl\">"))
        << QStringList{"urn:uuid:cam-2"} << "http://10.0.0.7:8080/onvif/device_service"
        << "Front Door" << "IPC-3/2";
    // A type of the ONVIF device namespace also counts as a camera; its prefix is declared through
    // extraNs.
    QTest::newRow("device type of the device namespace")
        << envelope(kRelates, match("urn:uuid:cam-3", "tds:Device", "http://10.0.0.8/onvif/device_service"),
                    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"")
        << QStringList{"urn:uuid:cam-3"} << "http://10.0.0.8/onvif/device_service" << "Front Door" << "IPC-3/2";
    // A Windows PC answering the same probe lists no camera type, so it is dropped.
    QTest::newRow("a PC: wsdp:Device pub:Computer")
        << envelope(kRelates, match("urn:uuid:pc", "wsdp:Device pub:Computer", "http://192.168.1.30:5357/x"),
                    "xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\" "
                    "xmlns:pub=\"http://schemas.microsoft.com/windows/pub/2005/07\"")
        << QStringList() << QString() << QString() << QString();
    QTest::newRow("right local name, wrong namespace")
        << envelope(kRelates, match("urn:uuid:fake", "z:NetworkVideoTransmitter", "http://10.0.0.9/x"),
                    "xmlns:z=\"urn:something-else\"")
        << QStringList() << QString() << QString() << QString();
    // q is declared nowhere, so the type cannot be resolved and the answer is dropped.
    QTest::newRow("undeclared prefix")
        << envelope(kRelates, match("urn:uuid:fake", "q:NetworkVideoTransmitter", "http://10.0.0.9/x"))
        << QStringList() << QString() << QString() << QString();
    // A RelatesTo that is not among the IDs given to the parser drops the whole answer.
    QTest::newRow("stale RelatesTo")
        << envelope("urn:uuid:00000000-0000-0000-0000-000000000000", kGood)
        << QStringList() << QString() << QString() << QString();
    QTest::newRow("no RelatesTo")
        << envelope(kRelates, kGood).replace("<wsa:RelatesTo>" + kRelates + "</wsa:RelatesTo>", "")
        << QStringList() << QString() << QString() << QString();
    QTest::newRow("SOAP 1.1 envelope")
        << envelope(kRelates, kGood).replace("http://www.w3.org/2003/05/soap-envelope",
                                             "http://schemas.xmlsoap.org/soap/envelope/")
        << QStringList() << QString() << QString() << QString();
    // Cutting at 600 bytes ends the document mid-body, so it cannot parse.
    QTest::newRow("malformed: cut short") << envelope(kRelates, kGood).left(600)
        << QStringList() << QString() << QString() << QString();
    QTest::newRow("malformed: not XML") << QByteArray("\x00\xff garbage <<", 14)
        << QStringList() << QString() << QString() << QString();
    QTest::newRow("empty") << QByteArray() << QStringList() << QString() << QString() << QString();
    // kGood appears twice but cam-1 is listed once; order of first appearance is kept, then cam-9.
    QTest::newRow("duplicates in one answer")
        << envelope(kRelates, kGood + kGood + match("urn:uuid:cam-9", "dn:NetworkVideoTransmitter",
                                                    "http://192.168.1.21/onvif/device_service"))
        << QStringList{"urn:uuid:cam-1", "urn:uuid:cam-9"} << xa << "Front Door" << "IPC-3/2";
    QTest::newRow("first http IPv4 XAddr of several")
        << envelope(kRelates, match("urn:uuid:cam-4", "dn:NetworkVideoTransmitter",
                                    "https://192.168.1.40/x http://[fe80::1]/x http://cam.local/x "
                                    "http://192.168.1.040/x http://192.168.1.40/onvif/device_service "
                                    "http://192.168.1.41/y"))
        << QStringList{"urn:uuid:cam-4"} << "http://192.168.1.40/onvif/device_service"
        << "Front Door" << "IPC-3/2";
    // A camera with only an https XAddr has no usable address and is not listed.
    QTest::newRow("no usable XAddr")
        << envelope(kRelates, match("urn:uuid:cam-5", "dn:NetworkVideoTransmitter", "https://192.168.1.40/x"))
        << QStringList() << QString() << QString() << QString();
    // Without name or hardware scopes the camera is still listed, with both fields empty.
    QTest::newRow("no name or hardware scope")
        << envelope(kRelates, match("urn:uuid:cam-6", "dn:NetworkVideoTransmitter",
                                    "http://192.168.1.42/onvif/device_service", "onvif://www.onvif.org/type/video_encoder"))
        << QStringList{"urn:uuid:cam-6"} << "http://192.168.1.42/onvif/device_service" << "" << "";
    // The scope key "Name" is matched with a capital N too; the name's escapes decode as UTF-8
    // bytes, while the invalid escape "%zz" is left as written.
    QTest::newRow("percent-decoded UTF-8 name")
        << envelope(kRelates, match("urn:uuid:cam-7", "dn:NetworkVideoTransmitter",
                                    "http://192.168.1.43/onvif/device_service",
                                    "onvif://www.onvif.org/Name/%E5%A4%A7%E9%97%A8 onvif://www.onvif.org/hardware/X%zz"))
        << QStringList{"urn:uuid:cam-7"} << "http://192.168.1.43/onvif/device_service"
        << QString::fromUtf8("\xE5\xA4\xA7\xE9\x97\xA8") << "X%zz";
    // Any DTD refuses the whole datagram, even though the entity is never used.
    QTest::newRow("DTD refused")
        << "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"urn:uuid:cam-1\">]>"
           + envelope(kRelates, kGood).mid(38)
        << QStringList() << QString() << QString() << QString();
    // Each level repeats the one below ten times: a is 10 characters, b is 100 and c would expand
    // to 1000.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
    QTest::newRow("entity expansion refused")
        << bomb + envelope(kRelates, match("urn:uuid:&c;", "dn:NetworkVideoTransmitter", "http://1.2.3.4/x")).mid(38)
        << QStringList() << QString() << QString() << QString();
    // Without a DTD, &c; is an undefined entity and the parse fails.
    QTest::newRow("undeclared entity without DTD")
        << envelope(kRelates, match("urn:uuid:&c;", "dn:NetworkVideoTransmitter", "http://1.2.3.4/x"))
        << QStringList() << QString() << QString() << QString();
    // A comment of kMaxProbeMatchBytes padding keeps the XML well-formed while pushing the
    // datagram past the size limit.
    const QByteArray padded = envelope(kRelates, kGood + "<!--" + QByteArray(kMaxProbeMatchBytes, 'p') + "-->");
    QTest::newRow("oversize") << padded << QStringList() << QString() << QString() << QString();
    // Two hundred nested elements inside MetadataVersion exceed the parser's depth limit, so the
    // otherwise valid match is refused.
    QByteArray deep = envelope(kRelates, kGood);
    deep.replace("<d:MetadataVersion>1</d:MetadataVersion>",
                 "<d:MetadataVersion>" + QByteArray("<x>").repeated(200) + QByteArray("</x>").repeated(200)
                     + "</d:MetadataVersion>");
    QTest::newRow("nested too deeply") << deep << QStringList() << QString() << QString() << QString();
}

void TestWsDiscovery::matches()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, endpoints);
    QFETCH(QString, xaddr);
    QFETCH(QString, name);
    QFETCH(QString, hardware);
    // kRelates is the second of the two accepted IDs, so these rows pass only if matching looks
    // through the whole list, not just its first entry.
    const auto found = parseProbeMatches(datagram, {QStringLiteral("urn:uuid:other"), QString::fromLatin1(kRelates)});
    QStringList got;
    for (const ProbeMatch &m : found)
        got << m.endpoint;
    QCOMPARE(got, endpoints);
    if (found.empty())
        return;
    // Only the first match's details are compared; its ip must be the host part of its XAddr.
    QCOMPARE(found[0].xaddr, xaddr);
    QCOMPARE(found[0].ip, QUrl(xaddr).host());
    QCOMPARE(found[0].name, name);
    QCOMPARE(found[0].hardware, hardware);
    QVERIFY(!found[0].types.isEmpty());
}

// The search end to end on loopback: a responder of the test's own answers the probe with
// the camera, a stale answer, a PC, noise and the camera again.
void TestWsDiscovery::searchOnLoopback()
{
    const int s = bindResponder("127.0.177.1");
    QVERIFY(s >= 0);

    std::atomic<bool> answered{false};
    // The responder answers a single probe, on its own thread because receiveProbe blocks until
    // the search has sent.
    std::thread responder([s, &answered] {
        std::optional<ReceivedProbe> probe = receiveProbe(s);
        if (!probe)
            return;
        const QByteArray &id = probe->messageId;
        // Of these five answers only the two kGood ones relate to the probe's ID, and both carry
        // cam-1: the stale RelatesTo, the junk and the PC are dropped and the repeat is merged,
        // leaving one camera.
        const QList<QByteArray> answers{
            envelope("urn:uuid:stale", match("urn:uuid:old", "dn:NetworkVideoTransmitter", "http://127.0.177.9/x")),
            QByteArray("junk"),
            envelope(id, match("urn:uuid:pc", "pub:Computer", "http://127.0.177.8/x"),
                     "xmlns:pub=\"http://schemas.microsoft.com/windows/pub/2005/07\""),
            envelope(id, kGood),
            envelope(id, kGood),
        };
        for (const QByteArray &a : answers)
            ::sendto(s, a.constData(), size_t(a.size()), 0, reinterpret_cast<sockaddr *>(&probe->from),
                     probe->fromLength);
        // Set only after the last sendto, so the stop condition cannot end the search before every
        // answer is queued.
        answered = true;
    });
    // Loopback datagrams are queued by the time sendto returns, so the search may stop as
    // soon as the responder is through; the long wait only bounds a lost probe.
    const auto result = searchOnvif(20000, [&answered] { return answered.load(); });
    // Joined before close so the thread is done with the socket.
    responder.join();
    ::close(s);
    qunsetenv("BREVIK_WSD_ADDRESS");
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.cameras.size(), size_t(1));
    QCOMPARE(result.cameras[0].endpoint, QStringLiteral("urn:uuid:cam-1"));
    QCOMPARE(result.cameras[0].ip, QStringLiteral("192.168.1.20"));
}

void TestWsDiscovery::searchEndsDespiteFlood_data()
{
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("stopAfterMs"); // -1: no stop
    QTest::addColumn<QByteArray>("answer");
    // A large answer takes the search longer to read than the responder to send, so the
    // queue never runs dry.
    QByteArray many;
    // Sixty distinct endpoints sharing one XAddr; all 60 must be listed, so matches with the same
    // address are kept apart.
    for (int i = 0; i < 60; ++i)
        many += match("urn:uuid:cam-" + QByteArray::number(i), "dn:NetworkVideoTransmitter",
                      "http://192.168.1.20/onvif/device_service");
    // Rows: a 600 ms wait with no stop, a 60 s wait cut by a stop at 300 ms, and non-XML noise
    // ended by the wait.
    QTest::newRow("wait ends it") << 600 << -1 << many;
    QTest::newRow("stop ends it") << 60000 << 300 << many;
    QTest::newRow("noise, wait ends it") << 600 << -1 << QByteArray(4000, 'x');
}

// A sender that never pauses keeps datagrams queued; the search still ends by its wait or
// soon after its stop.
void TestWsDiscovery::searchEndsDespiteFlood()
{
    QFETCH(int, waitMs);
    QFETCH(int, stopAfterMs);
    QFETCH(QByteArray, answer);
    const int s = bindResponder("127.0.169.1");
    QVERIFY(s >= 0);

    // The search must return within the bound timebounds::endsBy gives for whichever of the wait
    // or the stop should end it.
    const qint64 bound = timebounds::endsBy(stopAfterMs < 0 ? waitMs : stopAfterMs);
    std::atomic<bool> searched{false};
    std::thread responder([s, &searched, &answer, bound] {
        std::optional<ReceivedProbe> probe = receiveProbe(s);
        if (!probe)
            return;
        // XML answers are wrapped with the probe's own ID so they count; noise is sent as it is.
        const QByteArray datagram = answer.startsWith('<') ? envelope(probe->messageId, answer) : answer;
        // Flood until the search is back; a search that never ends is let go well past its
        // bound so the test fails instead of hanging.
        QElapsedTimer flooding;
        flooding.start();
        // Capped at four times the bound so a search that never returns fails the test instead of
        // hanging it.
        while (!searched && flooding.elapsed() < 4 * bound)
            ::sendto(s, datagram.constData(), size_t(datagram.size()), 0,
                     reinterpret_cast<sockaddr *>(&probe->from), probe->fromLength);
    });
    QElapsedTimer timer;
    timer.start();
    const auto result = stopAfterMs < 0
        ? searchOnvif(waitMs)
        : searchOnvif(waitMs, [&timer, stopAfterMs] { return timer.elapsed() >= stopAfterMs; });
    const qint64 took = timer.elapsed();
    // Set only after the search has returned and been timed, so the flood lasts the whole search.
    searched = true;
    responder.join();
    ::close(s);
    qunsetenv("BREVIK_WSD_ADDRESS");
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QVERIFY2(took <= bound, qPrintable(QStringLiteral("took %1 ms, bound %2 ms").arg(took).arg(bound)));
    // The same 60 endpoints arrive again and again across datagrams yet are counted once each, so
    // duplicates are merged across answers too.
    if (answer.startsWith('<'))
        QCOMPARE(result.cameras.size(), size_t(60));
    else
        QVERIFY(result.cameras.empty());
}

void TestWsDiscovery::badWsdAddressIsAnError()
{
    // An address without a port is refused: no cameras, and an error naming the variable; the 50
    // ms wait keeps the test short.
    qputenv("BREVIK_WSD_ADDRESS", "127.0.177.1");
    const auto result = searchOnvif(50);
    qunsetenv("BREVIK_WSD_ADDRESS");
    QVERIFY(result.cameras.empty());
    QVERIFY(result.error.contains(QLatin1String("BREVIK_WSD_ADDRESS")));
}

// No widgets are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestWsDiscovery)
#include "tst_wsdiscovery.moc"
