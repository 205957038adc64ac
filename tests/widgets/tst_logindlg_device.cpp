// The login dialog against simulated devices: what an operator sees for each device answer.
#include "common/dialogdriver.h"
#include "common/devsimfixture.h"
#include "device/ui/logindlgrecord.h"
#include "sdk/sdk.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace {

// The last four bytes of the MAC that loginAccepted expects, 7f:00:3d:01, are this address in hex.
const QString kIp = QStringLiteral("127.0.61.1");

// Two users: admin with password secret, and guest, who is locked. Each key of extra sets a
// top-level key of the device and replaces its whole value, so a "faults" object is not merged
// with an existing one.
QJsonObject simulatedDevice(const QJsonObject &extra)
{
    QJsonObject dev = DevSimFixture::device(QStringLiteral("cam"), kIp);
    dev[QStringLiteral("users")] = QJsonArray{
        QJsonObject{{"name", "admin"}, {"password", "secret"}},
        QJsonObject{{"name", "guest"}, {"password", "g"}, {"locked", true}},
    };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        dev[it.key()] = it.value();
    return dev;
}

} // namespace

class LoginDlgDeviceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
        SdkInit(0, 0);
        // Called after SdkInit, before any test logs in.
        SdkSetConnectTimeout(2000, 1);
    }
    void cleanupTestCase() { SdkCleanup(); }

    void loginAccepted()
    {
        // A new simulator for each test, so no device state carries over from one test to the
        // next.
        DevSimFixture sim;
        // On failure the simulator's own error text is printed.
        QVERIFY2(sim.start({simulatedDevice({})}), qPrintable(sim.error()));
        LoginDlg dlg;
        const LoginDlgRecord add(dlg);
        const LoginRun run = runLogin(dlg, {kIp, QStringLiteral("34567"), QStringLiteral("admin"),
                                            QStringLiteral("secret")});
        // No error box, so the dialog accepted straight after OK.
        QVERIFY(!run.boxShown);
        QCOMPARE(run.result, int(QDialog::Accepted));
        const DEV_INFO &rec = add.record();
        // A positive loginId marks an open session; the refused tests expect one below 1.
        QVERIFY(rec.loginId > 0);
        QCOMPARE(QByteArray(rec.ip), kIp.toLatin1());
        QCOMPARE(rec.port, 34567);
        QCOMPARE(QByteArray(rec.userName), QByteArray("admin"));
        QCOMPARE(QByteArray(rec.password), QByteArray("secret"));
        // The software version comes from the simulated device, not from anything typed.
        QCOMPARE(QByteArray(rec.deviceInfo.softwareVersion), QByteArray("V1.0.0.TEST"));
        // Network settings read after the login: the device's own MAC.
        QCOMPARE(QByteArray(rec.netConfig.net.mac), QByteArray("02:00:7f:00:3d:01"));
        // Ends the session that the dialog opened.
        SdkLogout(rec.loginId);
    }

    void refusedLoginShowsDialogText_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("text");
        // The first three rows are refused by the users defined in simulatedDevice. The last two
        // send valid credentials and force the error code through "faults", and their texts match
        // the ones loginErrorTexts gives for those codes.
        QTest::newRow("wrong password") << QJsonObject{} << "admin" << "nope" << "Password is error";
        QTest::newRow("unknown user") << QJsonObject{} << "root" << "x" << "The user is not existed";
        QTest::newRow("locked user") << QJsonObject{} << "guest" << "g" << "The user is locked";
        QTest::newRow("already logged in")
            << QJsonObject{{"faults", QJsonObject{{"loginError", -11305}}}} << "admin" << "secret"
            << "The user has logined.";
        QTest::newRow("device not found")
            << QJsonObject{{"faults", QJsonObject{{"loginError", -11307}}}} << "admin" << "secret"
            << "Cann't find the device.";
    }
    void refusedLoginShowsDialogText()
    {
        QFETCH(QJsonObject, extra);
        DevSimFixture sim;
        QVERIFY2(sim.start({simulatedDevice(extra)}), qPrintable(sim.error()));
        LoginDlg dlg;
        const LoginDlgRecord add(dlg);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const LoginRun run = runLogin(dlg, {kIp, QStringLiteral("34567"), user, password});
        QVERIFY(run.boxShown);
        // A refused login keeps the dialog open, so runLogin has to cancel it.
        QVERIFY(run.openAfterOk);
        QCOMPARE(run.boxTitle, QStringLiteral("Error"));
        QTEST(run.boxText, "text");
        QCOMPARE(run.boxButtons, QStringList{QStringLiteral("OK")});
        // No session is recorded for a refused login.
        QVERIFY(add.record().loginId < 1);
    }

private:
    QTemporaryDir m_appDir;
};

QTEST_MAIN(LoginDlgDeviceTest)
#include "tst_logindlg_device.moc"
