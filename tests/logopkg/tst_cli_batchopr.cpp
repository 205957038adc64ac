// brevikctl reset-config and reboot against simulated recorders: one line per device with
// the logo tab's text, time-outs counting as success, the device's own count of resets
// and reboots, and the exit code.
#include "common/brevikctlrun.h"
#include "common/devsimfixture.h"
#include "device/logintexts.h"
#include "sdk/sdk.h"

#include <QProcess>
#include <QTest>

namespace {


using Run = CtlRun;

Run brevikctl(const QStringList &args, const QString &appDir)
{
    return runBrevikctl(args, appDir);
}

// Every device gets an address in 127.0.131.x and an admin account with password pw. Keys in extra
// replace or add to the simulator's device fields.
QJsonObject device(const QString &name, int last, const QJsonObject &extra = {})
{
    QJsonObject d = DevSimFixture::device(name, QStringLiteral("127.0.131.%1").arg(last));
    d["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "pw"}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d[it.key()] = it.value();
    return d;
}

} // namespace

class TestCliBatchOpr : public QObject
{
    Q_OBJECT

    DevSimFixture m_sim;
    QTemporaryDir m_app;

    // Reads one counter from the simulator's current state of the named device.
    int counter(const QString &name, const char *key) const { return m_sim.state(name)[key].toInt(); }

private slots:
    void initTestCase()
    {
        // quietreset gets no reply to setconfig.33 and quietboot none to reboot. The camera has
        // deviceType 0.
        QVERIFY2(m_sim.start({device("r1", 1), device("r2", 2),
                              device("quietreset", 3, {{"faults", QJsonObject{{"silent", QJsonArray{"setconfig.33"}}}}}),
                              device("quietboot", 4, {{"faults", QJsonObject{{"silent", QJsonArray{"reboot"}}}}}),
                              device("camera", 5, {{"deviceType", 0}})}),
                 qPrintable(m_sim.error()));
    }

    void resetConfig()
    {
        const Run r = brevikctl({"reset-config", "--password", "pw", "--wait", "1500", "--only",
                                 "127.0.131.1,127.0.131.2,127.0.131.3"},
                                m_app.path());
        QCOMPARE(r.out, QString("127.0.131.1\tReset Config Successfully\n"
                                "127.0.131.2\tReset Config Successfully\n"
                                "127.0.131.3\tReset Config Successfully\n"));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(counter("r1", "resets"), 1);
        QCOMPARE(counter("r2", "resets"), 1);
        // The run closes the logins it opened.
        QVERIFY(m_sim.waitForState("r1", [](const QJsonObject &s) { return s["logins"].toObject()["current"].toInt() == 0; }));
    }

    void rebootWithATimeOutAndAWrongPassword()
    {
        // A wrong password prints the login error for that device, exits with 1 and leaves its
        // reboot count at 0.
        const Run r = brevikctl({"reboot", "--password", "wrong", "--wait", "1500", "--only", "127.0.131.2"}, m_app.path());
        QCOMPARE(r.out, "127.0.131.2\t" + loginErrorText(SDK_ERR_PASSWORD, "UpgradeLogoWidget") + "\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(counter("r2", "reboots"), 0);

        const Run ok = brevikctl({"reboot", "--password", "pw", "--wait", "1500", "--only", "127.0.131.1,127.0.131.4"},
                                 m_app.path());
        QCOMPARE(ok.out, QString("127.0.131.1\tReboot Successfully\n127.0.131.4\tReboot Successfully\n"));
        QCOMPARE(ok.exitCode, 0);
        // The count is polled until the simulator records the reboot.
        QVERIFY(m_sim.waitForState("r1", [](const QJsonObject &s) { return s["reboots"].toInt() == 1; }));
    }

    void onlyRecordersAreServed()
    {
        // The logo tab lists recorders only; a camera is never reached.
        const Run r = brevikctl({"reset-config", "--password", "pw", "--wait", "1500", "--only", "127.0.131.5"}, m_app.path());
        // The camera is missing from the search result, so the run fails with a note on stderr and
        // the device's reset counter stays at 0.
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("127.0.131.5 did not answer the search"));
        QCOMPARE(counter("camera", "resets"), 0);
    }

    void badArguments()
    {
        // A stray argument or a non-numeric --wait is a usage error with exit code 2. --help exits
        // with 0 and prints the usage line.
        QCOMPARE(brevikctl({"reboot", "extra"}, m_app.path()).exitCode, 2);
        QCOMPARE(brevikctl({"reset-config", "--wait", "soon"}, m_app.path()).exitCode, 2);
        const Run help = brevikctl({"reboot", "--help"}, m_app.path());
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("usage: brevikctl reboot "));
    }
};

QTEST_GUILESS_MAIN(TestCliBatchOpr)
#include "tst_cli_batchopr.moc"
