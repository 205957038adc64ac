// brevikctl onvif-* against simulated cameras: the search among noise, both credential
// kinds, a camera whose clock is off, every ending of an upgrade, reboot and the factory
// default's confirmation.
#include "common/brevikctlrun.h"
#include "common/devsimfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

namespace {

QJsonObject camera(const QString &name, const QString &ip, const QString &password = "secret")
{
    return QJsonObject{{"name", name}, {"ip", ip}, {"port", 8080}, {"manufacturer", "Maker " + name},
                       {"model", "M-" + name}, {"firmware", "1.2"}, {"firmwareAfter", "1.3"},
                       {"serial", "SN-" + name}, {"hardwareId", "HW-" + name},
                       {"mac", "02:0a:00:00:00:" + ip.section('.', 3).rightJustified(2, '0')},
                       {"password", password}, {"scopeName", "Cam " + name}, {"scopeHardware", "HW " + name},
                       {"oldAnswerMs", 200}, {"downMs", 600}, {"expectedDownTime", 1}};
}

// Takes the object by value and returns the changed copy, so with(with(base, ...), ...) nests
// without altering base, which later rows reuse.
QJsonObject with(QJsonObject o, const QString &key, const QJsonValue &v)
{
    o[key] = v;
    return o;
}

// Adds to the existing "faults" sub-object instead of replacing it, so several faults can stack on
// one camera; when "faults" is absent, toObject() starts from an empty object.
QJsonObject faulty(QJsonObject o, const QString &fault, const QJsonValue &v)
{
    QJsonObject f = o["faults"].toObject();
    f[fault] = v;
    o["faults"] = f;
    return o;
}

// Parses brevikctl's stdout as one JSON document; output that is not JSON, or has no "devices"
// key, yields an empty array, so callers see no devices rather than crashing.
QJsonArray devicesOf(const CtlRun &r)
{
    return QJsonDocument::fromJson(r.out.toUtf8()).object()["devices"].toArray();
}

// Returns the first device with this IP, or an empty object, whose fields then read as empty
// strings and false in the comparisons.
QJsonObject deviceAt(const CtlRun &r, const QString &ip)
{
    for (const QJsonValue &v : devicesOf(r))
        if (v.toObject()["ip"].toString() == ip)
            return v.toObject();
    return {};
}

// Holds only the password variable, so the password travels in the environment and never on the
// command line.
QProcessEnvironment password(const QString &pw)
{
    QProcessEnvironment e;
    e.insert("BREVIK_PASSWORD", pw);
    return e;
}

// Answers every probe on the test's WS-Discovery port with what a busy LAN sends besides
// cameras: a PC, a stale answer, garbage, and one simulated camera's answer twice.
class NoiseResponder {
public:
    // The socket is bound to the port on any local address (sa is zeroed), and the thread starts
    // last, after m_fd and m_bound are set.
    explicit NoiseResponder(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
        m_thread = std::thread([this] { loop(); });
    }
    // Setting m_stop lets loop() leave within one 50 ms poll, so join() returns quickly; the
    // socket is closed only after the thread no longer reads it.
    ~NoiseResponder()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    bool bound() const { return m_bound; }
    int answered() const { return m_answered; }

private:
    // Builds one ProbeMatches reply; relatesTo goes into RelatesTo, so passing the probe's own
    // MessageID makes the reply answer that probe, and any other value makes it answer some other
    // probe.
    static QByteArray envelope(const QByteArray &relatesTo, const QByteArray &types, const QByteArray &endpoint,
                               const QByteArray &xaddr)
    {
        return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
               "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
               "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
               "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
               "xmlns:pub=\"http://schemas.microsoft.com/windows/pub/2005/07\" "
               "xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\"><e:Header><a:RelatesTo>"
             + relatesTo + "</a:RelatesTo></e:Header><e:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference>"
               "<a:Address>" + endpoint + "</a:Address></a:EndpointReference><d:Types>" + types
             + "</d:Types><d:XAddrs>" + xaddr + "</d:XAddrs></d:ProbeMatch></d:ProbeMatches></e:Body></e:Envelope>";
    }
    // Runs on its own thread until m_stop, answering each datagram that carries a MessageID.
    void loop()
    {
        // A datagram longer than 8192 bytes is cut short by recvfrom, and the search below looks
        // only at the n bytes received.
        char buf[8192];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 50 ms timeout makes the loop check m_stop again even when no probe arrives.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n <= 0)
                continue;
            std::cmatch m;
            // Compiled once for all iterations; it captures the text between "MessageID>" and the
            // next '<'. A probe without it gets no answer and is not counted.
            static const std::regex id("MessageID>([^<]+)<");
            const char *begin = buf;
            if (!std::regex_search(begin, begin + n, m, id))
                continue;
            const QByteArray relates = QByteArray::fromStdString(m[1].str());
            // Five datagrams per probe. The first and the two last answer this probe; the stale
            // one answers another; the garbage is not XML. The two last both name camera a at its
            // real address, so the search must merge them with camera a's own answer.
            const QList<QByteArray> answers{
                envelope(relates, "wsdp:Device pub:Computer", "urn:uuid:pc", "http://127.0.177.99:5357/pc"),
                envelope("urn:uuid:stale", "dn:NetworkVideoTransmitter", "urn:uuid:old", "http://127.0.177.98/x"),
                QByteArray("\x01\x02 not xml <<<"),
                envelope(relates, "dn:NetworkVideoTransmitter", "urn:devsim:camera:a",
                         "http://127.0.177.20:8080/onvif/device_service"),
                envelope(relates, "dn:NetworkVideoTransmitter", "urn:devsim:camera:a",
                         "http://127.0.177.20:8080/onvif/device_service"),
            };
            for (const QByteArray &a : answers)
                ::sendto(m_fd, a.constData(), size_t(a.size()), 0, reinterpret_cast<sockaddr *>(&from), fl);
            // Counts probes answered, not datagrams sent.
            ++m_answered;
        }
    }
    int m_fd = -1;
    bool m_bound = false;
    // Atomic because the destructor writes it on another thread while loop() reads it.
    std::atomic<bool> m_stop{false};
    // Written by loop() and read by the test thread through answered().
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

// Takes the port after the colon of BREVIK_WSD_ADDRESS, so "host:3702" gives 3702; with no colon,
// section() is empty and toUInt() gives 0.
quint16 wsdPort()
{
    return quint16(qEnvironmentVariable("BREVIK_WSD_ADDRESS").section(':', 1).toUInt());
}

} // namespace

class TestCliOnvif : public QObject
{
    Q_OBJECT
private slots:
    // A temporary directory that could not be created fails the whole test before any row runs.
    void initTestCase() { QVERIFY(m_app.isValid()); }
    void searchListsOnlyCamerasOnceEach();
    void credentialsAndClock_data();
    void credentialsAndClock();
    void upgradeEndings_data();
    void upgradeEndings();
    void upgradeSideBySide();
    void rebootAndReset();

private:
    // Every run gets the same temporary directory as its application path.
    CtlRun ctl(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment())
    {
        return runBrevikctl(args, m_app.path(), env);
    }
    QTemporaryDir m_app;
};

void TestCliOnvif::searchListsOnlyCamerasOnceEach()
{
    DevSimFixture sim;
    // The simulator starts cameras a and b only; the noise thread answers as well, on the same
    // WS-Discovery port.
    QVERIFY2(sim.start({}, 15000, {camera("a", "127.0.177.20"), camera("b", "127.0.177.21")}), qPrintable(sim.error()));
    NoiseResponder noise(wsdPort());
    QVERIFY(noise.bound());
    const CtlRun r = ctl({"onvif-search", "--wait", "1500", "--json"});
    QCOMPARE(r.exitCode, 0);
    // Checks that the noise was actually sent, so a pass shows it was filtered out, not just
    // absent.
    QVERIFY(noise.answered() > 0);
    const QJsonArray devices = devicesOf(r);
    QStringList endpoints;
    for (const QJsonValue &v : devices)
        endpoints << v.toObject()["endpoint"].toString();
    // Sorted because the order in which answers arrive is not fixed.
    endpoints.sort();
    // Exactly two endpoints: the PC, the stale answer, the garbage and the duplicates of camera a
    // add none.
    QCOMPARE(endpoints, (QStringList{"urn:devsim:camera:a", "urn:devsim:camera:b"}));
    // Name and hardware come from the camera's scopeName and scopeHardware set by camera().
    const QJsonObject b = deviceAt(r, "127.0.177.21");
    QCOMPARE(b["name"].toString(), QStringLiteral("Cam b"));
    QCOMPARE(b["hardware"].toString(), QStringLiteral("HW b"));
    QCOMPARE(b["xaddr"].toString(), QStringLiteral("http://127.0.177.21:8080/onvif/device_service"));
    QVERIFY(b["types"].toArray().contains(QJsonValue("dn:NetworkVideoTransmitter")));

    const CtlRun lines = ctl({"onvif-search", "--wait", "1500"});
    QCOMPARE(lines.exitCode, 0);
    // One line per camera, so two newlines in all.
    QCOMPARE(lines.out.count('\n'), 2);
    // Text output has tab-separated fields in this order: IP, name, hardware, XAddr, endpoint.
    QVERIFY(lines.out.contains("127.0.177.21\tCam b\tHW b\thttp://127.0.177.21:8080/onvif/device_service\t"
                               "urn:devsim:camera:b\n"));
}

void TestCliOnvif::credentialsAndClock_data()
{
    QTest::addColumn<QJsonObject>("cam");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("counter"); // the state's count of accepted requests by kind

    // Rows without an "auth" key use the WS-Security UsernameToken and count tokenRequests; rows
    // with "auth":"digest" count digestRequests.
    const QJsonObject base = camera("c", "127.0.177.30");
    QTest::newRow("WS-Security") << base << "secret" << true << "tokenRequests";
    QTest::newRow("WS-Security, wrong password") << base << "wrong" << false << "tokenRequests";
    // The camera's clock is off by clockOffset seconds, an hour ahead here and a day behind in the
    // next row; both must still be accepted with the right password.
    QTest::newRow("WS-Security, clock an hour ahead") << with(base, "clockOffset", 3600) << "secret" << true
                                                      << "tokenRequests";
    QTest::newRow("WS-Security, clock a day behind") << with(base, "clockOffset", -86400) << "secret" << true
                                                     << "tokenRequests";
    QTest::newRow("HTTP Digest MD5") << with(base, "auth", "digest") << "secret" << true << "digestRequests";
    QTest::newRow("HTTP Digest SHA-256") << with(with(base, "auth", "digest"), "digestAlgorithm", "SHA-256")
                                         << "secret" << true << "digestRequests";
    QTest::newRow("HTTP Digest, wrong password") << with(base, "auth", "digest") << "wrong" << false
                                                 << "digestRequests";
    // A password of 101 characters ending in a non-ASCII letter, set both on the camera and in the
    // environment.
    QTest::newRow("its own long password")
        << with(base, "password", QString(100, 'p') + "\u00e9") << QString(100, 'p') + "\u00e9" << true
        << "tokenRequests";
}

void TestCliOnvif::credentialsAndClock()
{
    QFETCH(QJsonObject, cam);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(QString, counter);
    DevSimFixture sim;
    QVERIFY2(sim.start({}, 15000, {cam}), qPrintable(sim.error()));
    // The leading :: picks the namespace's password() helper, because the fetched QString named
    // password hides it inside this function.
    const CtlRun r = ctl({"onvif-info", "--wait", "1000", "--json"}, ::password(password));
    // Exit code 1 means the camera refused; a full success exits 0.
    QCOMPARE(r.exitCode, ok ? 0 : 1);
    const QJsonObject d = deviceAt(r, "127.0.177.30");
    QCOMPARE(d["ok"].toBool(), ok);
    if (ok) {
        QCOMPARE(d["error"].toString(), QString());
        QCOMPARE(d["manufacturer"].toString(), QStringLiteral("Maker c"));
        QCOMPARE(d["model"].toString(), QStringLiteral("M-c"));
        QCOMPARE(d["firmware"].toString(), QStringLiteral("1.2"));
        QCOMPARE(d["serial"].toString(), QStringLiteral("SN-c"));
        QCOMPARE(d["hardwareId"].toString(), QStringLiteral("HW-c"));
        QCOMPARE(d["mac"].toString(), QStringLiteral("02:0a:00:00:00:30"));
        // A successful onvif-info leaves exactly two accepted requests of the row's credential
        // kind.
        QCOMPARE(sim.state("c")[counter].toInt(), 2);
    } else {
        QCOMPARE(d["error"].toString(), QStringLiteral("The camera refused the user name or password"));
        // A refusal leaves no accepted request of that kind, and at least one refused one.
        QCOMPARE(sim.state("c")[counter].toInt(), 0);
        QVERIFY(sim.state("c")["refused"].toInt() > 0);
    }
    // The password never reaches the output.
    QVERIFY(!r.out.contains(password) && !r.err.contains(password));
}

void TestCliOnvif::upgradeEndings_data()
{
    QTest::addColumn<QJsonObject>("cam");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");       // empty: it succeeds
    QTest::addColumn<int>("uploads");         // uploads the camera received in full

    const QJsonObject base = camera("u", "127.0.177.40");
    // Rows with no error expect firmwareAfter "1.3" and one full upload; the ones that fail before
    // or during the upload expect none.
    QTest::newRow("upgraded") << base << QStringList{"--reboot-wait", "20"} << QString() << 1;
    QTest::newRow("upgraded over HTTP Digest SHA-256")
        << with(with(base, "auth", "digest"), "digestAlgorithm", "SHA-256") << QStringList{"--reboot-wait", "20"}
        << QString() << 1;
    QTest::newRow("after its upload delay") << with(base, "uploadDelay", 1) << QStringList{"--reboot-wait", "20"}
                                            << QString() << 1;
    QTest::newRow("refused upload") << faulty(base, "refuseUpload", 415) << QStringList{"--reboot-wait", "20"}
        << "The camera refused the firmware (HTTP 415): Firmware image not valid for this model" << 0;
    // The upload completes (one full upload), but with only a one-second reboot wait the camera is
    // never seen again.
    QTest::newRow("never back") << faulty(base, "neverBack", true) << QStringList{"--reboot-wait", "1"}
                                << "The camera did not come back" << 1;
    QTest::newRow("no HTTP upgrade") << faulty(base, "noHttpUpgrade", true) << QStringList{"--reboot-wait", "20"}
                                     << "The camera offers no HTTP firmware upgrade; nothing uploaded" << 0;
    // The camera's password differs from the "secret" the test always passes, so it is refused
    // before the firmware version is read and before anything is uploaded.
    QTest::newRow("wrong credentials") << with(base, "password", "other") << QStringList{"--reboot-wait", "20"}
                                       << "The camera refused the user name or password" << 0;
    // Down longer than it announced: the reboot wait decides.
    QTest::newRow("slow flashing, waited for") << faulty(base, "slowFlash", true) << QStringList{"--reboot-wait", "20"}
                                               << QString() << 1;
    // Same slow camera as the row above, but --reboot-wait 0 gives no extra time past what it
    // announced.
    QTest::newRow("slow flashing, not waited for") << faulty(base, "slowFlash", true) << QStringList{"--reboot-wait", "0"}
                                                   << "The camera did not come back" << 1;
}

void TestCliOnvif::upgradeEndings()
{
    QFETCH(QJsonObject, cam);
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    QFETCH(int, uploads);
    DevSimFixture sim;
    QVERIFY2(sim.start({}, 15000, {cam}), qPrintable(sim.error()));
    // The firmware file lives in the simulator's scratch directory, so each row starts with a
    // fresh one.
    QFile fw(sim.scratchPath("fw.bin"));
    QVERIFY(fw.open(QIODevice::WriteOnly));
    // An odd size, 3145728 + 17 = 3145745 bytes, so only an upload of the whole file matches the
    // byte count checked below.
    fw.write(QByteArray(3 * 1024 * 1024 + 17, 'f'));
    fw.close();
    const CtlRun r = ctl(QStringList{"onvif-upgrade", "--wait", "1000", "--json", "--file", fw.fileName(),
                                     "--report", sim.scratchPath("report.json")} + options,
                         password("secret"));
    const QJsonObject d = deviceAt(r, "127.0.177.40");
    QCOMPARE(d["error"].toString(), error);
    QCOMPARE(r.exitCode, error.isEmpty() ? 0 : 1);
    QCOMPARE(d["ok"].toBool(), error.isEmpty());
    // firmwareBefore is empty only when the credentials were refused; every other ending read
    // "1.2" first.
    QCOMPARE(d["firmwareBefore"].toString(), error.contains("refused the user") ? QString() : QStringLiteral("1.2"));
    QCOMPARE(d["firmwareAfter"].toString(), error.isEmpty() ? QStringLiteral("1.3") : QString());
    // Counts uploads whose byte count equals the whole file; partial uploads add nothing, and each
    // match adds the bool 1.
    int full = 0;
    for (const QJsonValue &u : sim.state("u")["uploads"].toArray())
        full += u.toObject()["bytes"].toInt() == 3 * 1024 * 1024 + 17;
    QCOMPARE(full, uploads);
    QFile report(sim.scratchPath("report.json"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    // The --report file must hold the same devices array as stdout.
    QCOMPARE(QJsonDocument::fromJson(report.readAll()).object()["devices"].toArray(), devicesOf(r));
}

// Three cameras, two at a time, one of them failing: each ends on its own.
void TestCliOnvif::upgradeSideBySide()
{
    DevSimFixture sim;
    QVERIFY2(sim.start({}, 15000,
                       {camera("s1", "127.0.177.50"), with(camera("s2", "127.0.177.51"), "auth", "digest"),
                        faulty(camera("s3", "127.0.177.52"), "refuseUpload", 403)}),
             qPrintable(sim.error()));
    QFile fw(sim.scratchPath("fw.bin"));
    QVERIFY(fw.open(QIODevice::WriteOnly));
    fw.write(QByteArray(1024 * 1024, 'x'));
    fw.close();
    // --parallel 2 runs at most two cameras at a time; .53 is in --only but has no camera, so it
    // must end with its own error.
    const CtlRun r = ctl({"onvif-upgrade", "--wait", "1000", "--file", fw.fileName(), "--parallel", "2",
                          "--only", "127.0.177.50,127.0.177.51,127.0.177.52,127.0.177.53"},
                         password("secret"));
    // Exits 1 because at least one of the listed cameras failed, even though two were upgraded.
    QCOMPARE(r.exitCode, 1);
    // Text output on stdout: IP, a tab, then "upgraded" with an arrow (U+2192) between the old and
    // new versions.
    QVERIFY2(r.out.contains("127.0.177.50\tupgraded 1.2 \u2192 1.3\n"), qPrintable(r.out));
    QVERIFY(r.out.contains("127.0.177.51\tupgraded 1.2 \u2192 1.3\n"));
    // No trailing newline is checked here, so the camera's own reason may follow the HTTP status.
    QVERIFY(r.out.contains("127.0.177.52\tfailed: The camera refused the firmware (HTTP 403)"));
    QVERIFY(r.out.contains("127.0.177.53\tfailed: Camera unreachable: no ONVIF camera answered the search\n"));
    // Progress lines go to stderr, keeping stdout for results.
    QVERIFY(r.err.contains("127.0.177.50\tuploading 100%\n"));
    QVERIFY(r.err.contains("127.0.177.51\twaiting for the camera\n"));
}

void TestCliOnvif::rebootAndReset()
{
    DevSimFixture sim;
    QVERIFY2(sim.start({}, 15000, {camera("r1", "127.0.177.60"), with(camera("r2", "127.0.177.61"), "auth", "digest")}),
             qPrintable(sim.error()));
    // Without --yes nothing is touched, not even searched for.
    const CtlRun refused = ctl({"onvif-reset", "--hard", "--wait", "1000"}, password("secret"));
    // Exit code 2 when --yes is missing; r1 uses the UsernameToken, so zero tokenRequests shows it
    // was never contacted.
    QCOMPARE(refused.exitCode, 2);
    QVERIFY(refused.err.contains("--yes"));
    QCOMPARE(sim.state("r1")["tokenRequests"].toInt(), 0);

    // A soft reset limited by --only to r1, so only one device is reported.
    const CtlRun soft = ctl({"onvif-reset", "--yes", "--wait", "1000", "--only", "127.0.177.60", "--json"},
                            password("secret"));
    QCOMPARE(soft.exitCode, 0);
    QCOMPARE(devicesOf(soft).size(), 1);
    QVERIFY(sim.waitForState("r1", [](const QJsonObject &s) { return s["factoryDefaults"] == QJsonArray{"Soft"}; }));
    // Without --only the hard reset reaches both cameras: r1's list now holds Soft then Hard in
    // that order, r2's holds only Hard.
    const CtlRun hard = ctl({"onvif-reset", "--yes", "--hard", "--wait", "1000"}, password("secret"));
    QCOMPARE(hard.exitCode, 0);
    QVERIFY(sim.waitForState("r1", [](const QJsonObject &s) { return s["factoryDefaults"] == QJsonArray({"Soft", "Hard"}); }));
    QVERIFY(sim.waitForState("r2", [](const QJsonObject &s) { return s["factoryDefaults"] == QJsonArray{"Hard"}; }));

    // With the wrong password the reboot fails with exit 1 and r1 counts no reboot.
    const CtlRun wrong = ctl({"onvif-reboot", "--wait", "1000", "--json"}, password("nope"));
    QCOMPARE(wrong.exitCode, 1);
    QCOMPARE(sim.state("r1")["reboots"].toInt(), 0);
    const CtlRun reboot = ctl({"onvif-reboot", "--wait", "1000", "--json"}, password("secret"));
    QCOMPARE(reboot.exitCode, 0);
    // r2 uses HTTP Digest, so this checks the reboot through that credential kind as well.
    QCOMPARE(deviceAt(reboot, "127.0.177.61")["ok"].toBool(), true);
    QVERIFY(sim.waitForState("r1", [](const QJsonObject &s) { return s["reboots"].toInt() == 1; }));
    QVERIFY(sim.waitForState("r2", [](const QJsonObject &s) { return s["reboots"].toInt() == 1; }));
}

QTEST_GUILESS_MAIN(TestCliOnvif)
#include "tst_cli_onvif.moc"
