/*
 * Tests LoginDlg without a live device: its defaults, what each edit accepts as it is typed, how
 * LoginDlgRecord fills the dialog and its record in add and edit mode, the caller's check that OK
 * consults, and the texts shown for login error codes. initTestCase points the application
 * directory at a temporary directory and starts the SDK once, and cleanupTestCase shuts it down
 * after the last test. Tests that press OK go through runLogin, which answers any error box and
 * cancels a dialog left open, so every modal run returns. Where a real login is attempted,
 * closedPort makes it fail at once.
 */
#include "common/dialogdriver.h"
#include "device/logintexts.h"
#include "device/ui/logindlgrecord.h"
#include "sdk/sdk.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <cstring>

namespace {

// A loopback port nobody listens on: the login is refused at once.
quint16 closedPort()
{
    // Listening on port 0 lets the system pick a free loopback port; closing the server right away
    // leaves that port unbound.
    QTcpServer server;
    // Returns 0 when no port can be bound; only failedLoginKeepsDialogOpen checks for it.
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The IP, port 4000 and password all differ from the dialog's defaults, so edit-mode tests can
// tell record values from defaults. rowIndex, loginId, cloudId and the software version are not
// edited in the dialog, which lets a whole-struct comparison show that they were kept.
DEV_INFO sampleRecord()
{
    DEV_INFO info = makeEmptyDevInfo();
    info.rowIndex = 4;
    info.loginId = 17;
    info.port = 4000;
    copyField(info.ip, "10.1.2.3");
    copyField(info.userName, "admin");
    copyField(info.password, "old");
    copyField(info.cloudId, "abc123");
    copyField(info.deviceInfo.softwareVersion, "V4.02");
    return info;
}

} // namespace

class LoginDlgTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        // Set before SdkInit and before any dialog is built.
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
        SdkInit(0, 0);
    }
    void cleanupTestCase() { SdkCleanup(); }

    void defaults()
    {
        LoginDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Login"));
        QCOMPARE(loginEdit(dlg, "editIp")->text(), QStringLiteral("192.168.1.10"));
        QCOMPARE(loginEdit(dlg, "editPort")->text(), QStringLiteral("34567"));
        QCOMPARE(loginEdit(dlg, "editUser")->text(), QStringLiteral("admin"));
        QCOMPARE(loginEdit(dlg, "editPassword")->text(), QString());
        QCOMPARE(loginEdit(dlg, "editPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(loginButton(dlg, "btnOk")->maximumWidth(), 75);
        QCOMPARE(loginButton(dlg, "btnCancel")->maximumWidth(), 75);
        // Built without a record, which is add mode; the byte-for-byte comparison with
        // makeEmptyDevInfo shows that attaching to the dialog changes no byte of the record.
        const LoginDlgRecord add(dlg);
        const DEV_INFO empty = makeEmptyDevInfo();
        QCOMPARE(std::memcmp(&add.record(), &empty, sizeof empty), 0);
    }

    void typingIsLimited_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // The expected text is what remains after all keys are sent. A refused key leaves the text
        // as it was, and later keys are still tried: "256" becomes "25", and "-1" becomes "1"
        // because only the sign is refused.
        QTest::newRow("ip fourth part 255") << "editIp" << "192.168.1." << "255" << "192.168.1.255";
        QTest::newRow("ip fourth part 256 refused") << "editIp" << "192.168.1." << "256" << "192.168.1.25";
        QTest::newRow("ip first part 256 refused") << "editIp" << "" << "256" << "25";
        QTest::newRow("ip fifth part refused") << "editIp" << "1.2.3.4" << "." << "1.2.3.4";
        QTest::newRow("ip letters refused") << "editIp" << "" << "cam" << "";
        QTest::newRow("port 65535") << "editPort" << "" << "65535" << "65535";
        QTest::newRow("port 65536 refused") << "editPort" << "" << "65536" << "6553";
        QTest::newRow("port 70000 refused") << "editPort" << "" << "70000" << "7000";
        QTest::newRow("port sign refused") << "editPort" << "" << "-1" << "1";
        // Fifteen characters typed, the first 11 kept; the password edit has the same limit.
        QTest::newRow("user 11 of 15") << "editUser" << "" << "abcdefghijklmno" << "abcdefghijk";
        QTest::newRow("password 11 of 15") << "editPassword" << "" << "123456789012345" << "12345678901";
        // Two bytes each in 8-bit form: the sixth would need 12 bytes.
        QTest::newRow("user multibyte by bytes") << "editUser" << "" << QString::fromUtf8("ééééééé")
                                                 << QString::fromUtf8("ééééé");
    }
    void typingIsLimited()
    {
        QFETCH(QString, edit);
        QFETCH(QString, start);
        QFETCH(QString, typed);
        LoginDlg dlg;
        QLineEdit *field = loginEdit(dlg, qPrintable(edit));
        field->setText(start);
        // With the cursor at the end, each key is appended after the start text.
        field->setCursorPosition(int(start.size()));
        // Key by key with its text, as a keyboard delivers it (QTest::keyClicks takes ASCII only).
        for (const QChar ch : typed)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTEST(field->text(), "expected");
    }

    void editModeShowsRecord()
    {
        LoginDlg dlg;
        // Given a record, LoginDlgRecord puts its IP, port, user name and password into the edits.
        const LoginDlgRecord edit(dlg, sampleRecord());
        QCOMPARE(loginEdit(dlg, "editIp")->text(), QStringLiteral("10.1.2.3"));
        QCOMPARE(loginEdit(dlg, "editPort")->text(), QStringLiteral("4000"));
        QCOMPARE(loginEdit(dlg, "editUser")->text(), QStringLiteral("admin"));
        QCOMPARE(loginEdit(dlg, "editPassword")->text(), QStringLiteral("old"));
    }

    void addModeShowRecordProposesPortOnly()
    {
        LoginDlg dlg;
        loginEdit(dlg, "editPort")->setText(QStringLiteral("80"));
        // Attaching in add mode puts 34567 back into the port edit over the typed 80, while the IP
        // edit keeps its default.
        const LoginDlgRecord add(dlg);
        QCOMPARE(loginEdit(dlg, "editPort")->text(), QStringLiteral("34567"));
        QCOMPARE(loginEdit(dlg, "editIp")->text(), QStringLiteral("192.168.1.10"));
    }

    void editModeTakesOnlyCredentials()
    {
        LoginDlg dlg;
        const DEV_INFO before = sampleRecord();
        const LoginDlgRecord edit(dlg, before);
        // Nothing listens on this port: a login attempt would fail and keep the dialog open.
        const LoginRun run = runLogin(dlg, {QStringLiteral("127.0.0.1"), QString::number(closedPort()),
                                            QStringLiteral("operator123"), QStringLiteral("12345678901")});
        // Accepted with no error box: in edit mode OK did not try a login with the typed address
        // and the closed port.
        QCOMPARE(run.result, int(QDialog::Accepted));
        QVERIFY(!run.boxShown);

        // Only the user name and password should differ from the record passed in.
        DEV_INFO expected = before;
        std::memcpy(expected.userName, "operator123", 12);  // 11 characters and the terminator
        std::memcpy(expected.password, "12345678901", 12);
        // Checks the terminator byte as well, so the copy ends exactly after the 11 typed
        // characters.
        QCOMPARE(QByteArray(edit.record().userName, 12), QByteArray("operator123\0", 12));
        QCOMPARE(QByteArray(edit.record().password, 12), QByteArray("12345678901\0", 12));
        // Comparing the whole struct shows that the typed IP and port never reached the record and
        // that every other field kept its value.
        QCOMPARE(std::memcmp(&edit.record(), &expected, sizeof expected), 0);
    }

    // The dialog alone: OK hands the typed fields to the caller's check; its text is shown
    // in the error box over the open dialog, an empty answer (or no check) accepts.
    void okAsksTheCallersCheck_data()
    {
        QTest::addColumn<bool>("withCheck");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("refused") << true << "The user is locked" << int(QDialog::Rejected);
        QTest::newRow("accepted") << true << "" << int(QDialog::Accepted);
        QTest::newRow("no check") << false << "" << int(QDialog::Accepted);
    }
    void okAsksTheCallersCheck()
    {
        QFETCH(bool, withCheck);
        QFETCH(QString, answer);
        LoginDlg dlg;
        QList<LoginFields> asked;
        // In the "no check" row setCheck is never called, and OK accepts.
        if (withCheck)
            dlg.setCheck([&](const LoginFields &typed) {
                asked << typed;
                return answer;
            });
        // Nothing listens at this address; the accepted rows show that OK accepts on an empty
        // answer without opening a box.
        const LoginRun run = runLogin(dlg, {QStringLiteral("10.0.0.7"), QStringLiteral("8000"), QStringLiteral("op"),
                                            QStringLiteral("pw")});
        QTEST(run.result, "result");
        // OK consults the check exactly once per press.
        QCOMPARE(asked.size(), withCheck ? 1 : 0);
        if (withCheck) {
            QCOMPARE(asked[0].host, QStringLiteral("10.0.0.7"));
            // The typed port text arrives in the fields as the number 8000.
            QCOMPARE(asked[0].port, 8000);
            QCOMPARE(asked[0].userName, QStringLiteral("op"));
            QCOMPARE(asked[0].password, QStringLiteral("pw"));
        }
        QCOMPARE(run.boxShown, !answer.isEmpty());
        // A refused answer leaves the dialog open, so runLogin cancels it, which is why the
        // "refused" row expects Rejected.
        QCOMPARE(run.openAfterOk, !answer.isEmpty());
        if (run.boxShown) {
            QCOMPARE(run.boxTitle, QStringLiteral("Error"));
            QCOMPARE(run.boxText, answer);
            QCOMPARE(run.boxButtons, QStringList{QStringLiteral("OK")});
        }
    }

    void cancelRejects()
    {
        LoginDlg dlg;
        // Queued before exec, so the click runs inside the dialog's own modal loop.
        QTimer::singleShot(0, &dlg, [&dlg] { QTest::mouseClick(loginButton(dlg, "btnCancel"), Qt::LeftButton); });
        QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    }

    void failedLoginKeepsDialogOpen()
    {
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        LoginDlg dlg;
        // Add mode with nothing else attached, so OK performs a real login against the closed
        // port.
        const LoginDlgRecord add(dlg);
        const LoginRun run = runLogin(dlg, {QStringLiteral("127.0.0.1"), QString::number(port),
                                            QStringLiteral("admin"), QString()});
        QVERIFY(run.boxShown);
        QVERIFY(run.openAfterOk);
        QCOMPARE(run.result, int(QDialog::Rejected));
        QCOMPARE(run.boxTitle, QStringLiteral("Error"));
        // The same text loginDialogErrorText gives for code 0.
        QCOMPARE(run.boxText, QStringLiteral("Network is error"));
        QCOMPARE(run.boxButtons, QStringList{QStringLiteral("OK")});
        // No session was opened, yet the typed port was still written into the record.
        QVERIFY(add.record().loginId < 1);
        QCOMPARE(add.record().port, int(port));
    }

    void addressReadAsDecimal_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("used");
        QTest::newRow("plain") << "127.0.0.1" << QByteArray("127.0.0.1");
        // Each part is read as a decimal number, so "010" is 10 and not octal 8, and the record
        // holds the IP without leading zeros.
        QTest::newRow("leading zeros are not octal") << "127.000.000.010" << QByteArray("127.0.0.10");
    }
    void addressReadAsDecimal()
    {
        QFETCH(QString, typed);
        LoginDlg dlg;
        const LoginDlgRecord add(dlg);
        const LoginRun run = runLogin(dlg, {typed, QString::number(closedPort()), QStringLiteral("admin"), QString()});
        // The error box shows that a login was tried with the address, after it had been written
        // into the record.
        QVERIFY(run.boxShown);
        QTEST(QByteArray(add.record().ip), "used");
    }

    void loginErrorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Codes without their own text, such as -11306 between known codes or 1, give "Unknow
        // Error"; the expected texts keep their exact spelling and final stops.
        QTest::newRow("0") << 0 << "Network is error";
        QTest::newRow("7") << 7 << "System is busying";
        QTest::newRow("-10005") << -10005 << "Login timeout";
        QTest::newRow("-11301") << -11301 << "Password is error";
        QTest::newRow("-11302") << -11302 << "The user is not existed";
        QTest::newRow("-11303") << -11303 << "The user is locked";
        QTest::newRow("-11304") << -11304 << "The user is in blacklist";
        QTest::newRow("-11305 ends with a stop") << -11305 << "The user has logined.";
        QTest::newRow("-11306 unknown") << -11306 << "Unknow Error";
        QTest::newRow("-11307 ends with a stop") << -11307 << "Cann't find the device.";
        QTest::newRow("1 unknown") << 1 << "Unknow Error";
    }
    void loginErrorTexts()
    {
        QFETCH(int, code);
        QTEST(loginDialogErrorText(code), "text");
    }

private:
    // Lives as long as the test object, so the directory exists for every test function and is
    // removed when the object is destroyed.
    QTemporaryDir m_appDir;
};

// QTEST_MAIN builds a QApplication, which the widgets and modal loops need.
QTEST_MAIN(LoginDlgTest)
#include "tst_logindlg.moc"
