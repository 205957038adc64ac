// The simulator's control file: devices plugged in and out while it runs, as a production
// line does, on 127.0.214.x.
#include "common/devsimfixture.h"
#include "sdk/sdk.h"

#include <QtTest>

namespace {

// Names of this test's devices that answer one search.
QStringList searchNames(int waitMs)
{
    // A failed search or a negative length gives an empty list rather than an error.
    QByteArray buf(SDK_SEARCH_BUFFER_SIZE, '\0');
    int32_t len = -1;
    QStringList names;
    if (!SdkSearchDevices(buf.data(), buf.size(), &len, waitMs) || len < 0)
        return names;
    // Walks whole fixed-size records only, so a trailing partial record is ignored; each record is
    // copied out with memcpy because an offset into the byte buffer need not be aligned for the
    // struct.
    for (int off = 0; off + int(sizeof(SDK_SEARCH_RECORD)) <= len; off += int(sizeof(SDK_SEARCH_RECORD))) {
        SDK_SEARCH_RECORD rec;
        std::memcpy(&rec, buf.constData() + off, sizeof rec);
        // Keeps only hosts on 127.0.214.x, so simulators on other loopback addresses are not
        // counted.
        if (rec.hostIp[0] == 127 && rec.hostIp[1] == 0 && rec.hostIp[2] == 214)
            names << QString::fromLatin1(rec.hostName);
    }
    // Sorted so the list can compare equal to the expected lists, which the data rows give in
    // sorted order.
    names.sort();
    return names;
}

// Searches until exactly `expected` answer; the last answer otherwise. A device that should
// be gone keeps the sets apart, so this fails as well as a missing one.
QStringList waitForNames(const QStringList &expected)
{
    // Each search waits 300 ms and the loop gives up after 10 s, so a mismatch costs about ten
    // seconds before QCOMPARE shows the last list.
    QStringList names;
    QElapsedTimer t;
    t.start();
    do
        names = searchNames(300);
    while (names != expected && t.elapsed() < 10000);
    return names;
}

QJsonObject device(const QString &name, int last, bool plugged)
{
    QJsonObject d = DevSimFixture::device(name, QStringLiteral("127.0.214.%1").arg(last));
    d["plugged"] = plugged;
    return d;
}

} // namespace

class TestDevsimControl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(SdkInit(0, 0));
        SdkSetConnectTimeout(1000, 1);
    }

    void cleanupTestCase() { SdkCleanup(); }

    void plugsAndUnplugs_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("answering");
        QTest::addColumn<int>("bPlugIns");
        QTest::addColumn<int>("bUnplugs");
        QTest::addColumn<int>("rejected");
        // a starts plugged in, b and c do not.
        QTest::newRow("as configured") << QStringList() << QStringList{"a"} << 0 << 0 << 0;
        QTest::newRow("one by one") << QStringList{"plug b", "plug c"} << QStringList{"a", "b", "c"} << 1 << 0 << 0;
        QTest::newRow("unplugged") << QStringList{"unplug a"} << QStringList() << 0 << 0 << 0;
        // b is plugged, unplugged and plugged again, so it ends plugged with plugIns 2 and unplugs
        // 1.
        QTest::newRow("plugged in twice") << QStringList{"plug b", "unplug b", "plug b"} << QStringList{"a", "b"} << 2
                                          << 1 << 0;
        // Plugging a plugged device or unplugging an unplugged one counts as applied, not
        // rejected, yet moves no counter: b gets a single plug-in, from its first "plug b".
        QTest::newRow("repeats change nothing") << QStringList{"plug a", "unplug b", "plug b", "plug b"}
                                                << QStringList{"a", "b"} << 1 << 0 << 0;
        // Four lines are rejected: an unknown device, an unknown verb, a missing name and a name
        // carrying a control byte. Only the final "plug c" applies, and b is never touched.
        QTest::newRow("bad lines are skipped")
            << QStringList{"plug nobody", "dance b", "plug", "plug c\x01", "plug c"} << QStringList{"a", "c"} << 0 << 0
            << 4;
    }

    void plugsAndUnplugs()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, answering);
        QFETCH(int, bPlugIns);
        QFETCH(int, bUnplugs);
        QFETCH(int, rejected);
        DevSimFixture sim;
        sim.useControlFile();
        QVERIFY2(sim.start({device("a", 1, true), device("b", 2, false), device("c", 3, false)}),
                 qPrintable(sim.error()));
        if (!lines.isEmpty())
            QVERIFY(sim.control(lines));
        // Because this polls until the answering set matches, it also covers the time the
        // simulator takes to read the new control lines.
        QCOMPARE(waitForNames(answering), answering);
        const QJsonObject control = sim.controlState();
        QCOMPARE(control["rejectedCount"].toInt(), rejected);
        // Every line is either applied or rejected, so applied is the line count minus rejected;
        // for "repeats change nothing" that is 4 - 0.
        QCOMPARE(control["applied"].toInt(), int(lines.size()) - rejected);
        const QJsonObject b = sim.state("b");
        // b's own plugged flag must agree with whether it answered the search.
        QCOMPARE(b["plugged"].toBool(), answering.contains("b"));
        QCOMPARE(b["plugIns"].toInt(), bPlugIns);
        QCOMPARE(b["unplugs"].toInt(), bUnplugs);
        QCOMPARE(sim.stop(), 0);
    }

    // Unplugging cuts the device's sessions and refuses new ones until it is back.
    void unplugCutsSessions()
    {
        DevSimFixture sim;
        sim.useControlFile();
        QVERIFY2(sim.start({device("d", 10, true)}), qPrintable(sim.error()));
        SDK_DEVICE_INFO info;
        int32_t error = 0;
        // A positive return is a session handle; the login uses port 34567, user admin and an
        // empty password.
        const int32_t first = SdkLogin("127.0.214.10", 34567, "admin", "", &info, 1, &error);
        QVERIFY(first > 0);
        QVERIFY(sim.control({"unplug d"}));
        // The unplug is seen through the simulator's state: this waits until the device reports no
        // current logins.
        QVERIFY(sim.waitForState("d", [](const QJsonObject &s) { return s["logins"].toObject()["current"].toInt() == 0; }));
        // While the device is unplugged, a new login must fail.
        QVERIFY(SdkLogin("127.0.214.10", 34567, "admin", "", &info, 1, &error) <= 0);
        QVERIFY(sim.control({"plug d"}));
        const int32_t again = SdkLogin("127.0.214.10", 34567, "admin", "", &info, 1, &error);
        QVERIFY2(again > 0, qPrintable(QString::number(error)));
        SdkLogout(again);
        SdkLogout(first);
        // The total counts the two successful logins; the login refused while unplugged is not
        // among them.
        QCOMPARE(sim.state("d")["logins"].toObject()["total"].toInt(), 2);
        QCOMPARE(sim.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDevsimControl)
#include "tst_devsim_control.moc"
