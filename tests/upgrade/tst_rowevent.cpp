// Row events to the status texts the tabs show, byte for byte, and the percentage each
// event shows in the companion's bars.
#include "upgrade/rowevent.h"

#include <QTest>

using Kind = RowEvent::Kind;
using Outcome = RowEvent::Outcome;

// Registers the two enums with Qt's meta-type system so they can be held in a QVariant.
Q_DECLARE_METATYPE(RowEvent::Kind)
Q_DECLARE_METATYPE(RowEvent::Outcome)

class TestRowEvent : public QObject
{
    Q_OBJECT
private slots:
    // Each event with the exact text both tabs show and the percentage it gives a bar, -1 when the
    // event gives none.
    void text_data()
    {
        QTest::addColumn<RowEvent>("event");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("percent");
        // Phases that carry no value give -1.
        QTest::newRow("login") << RowEvent::phase(0, Kind::LoggedIn) << "Login Success" << -1;
        QTest::newRow("import") << RowEvent::phase(0, Kind::ConfigImported) << "ImportConfigSuccess" << -1;
        QTest::newRow("import refused") << RowEvent::phase(0, Kind::ConfigImportFailed) << "ImportConfigFailed" << -1;
        QTest::newRow("start") << RowEvent::phase(0, Kind::Started) << "Start Upgrade" << -1;
        // Sending and burning show their value both in the text and as the percentage.
        QTest::newRow("sending") << RowEvent::phase(0, Kind::Sending, 43) << "Send Progress: 43" << 43;
        QTest::newRow("burning") << RowEvent::phase(0, Kind::Burning, 100) << "Upgrade Progress: 100" << 100;
        // Channel failures put their code right after the colon, with no space, and give no
        // percentage.
        QTest::newRow("connect") << RowEvent::phase(0, Kind::ChannelConnectFailed, 111) << "connect Failed:111" << -1;
        QTest::newRow("wait") << RowEvent::phase(0, Kind::ChannelWaitFailed, 4) << "select Failed:4" << -1;
        QTest::newRow("receive") << RowEvent::phase(0, Kind::ChannelReceiveFailed, 104) << "recv Error:104" << -1;
        // Success counts as 100 for the bar; every other end in this table gives -1.
        QTest::newRow("success") << RowEvent::end(0, Outcome::Success) << "Upgrade Success" << 100;
        QTest::newRow("failure") << RowEvent::end(0, Outcome::Failure) << "Upgrade Fail" << -1;
        // Result codes -11805 and -11806 have texts of their own; others, such as -3 and -11899,
        // fall back to "Unknow error".
        QTest::newRow("result code") << RowEvent::end(0, Outcome::ResultCode, -11805) << "Invaild upgrade packet" << -1;
        QTest::newRow("unknown result") << RowEvent::end(0, Outcome::ResultCode, -3) << "Unknow error" << -1;
        QTest::newRow("part failed") << RowEvent::end(0, Outcome::ResultCode, -11806) << "Some part upgrade fail" << -1;
        QTest::newRow("unknown code") << RowEvent::end(0, Outcome::ResultCode, -11899) << "Unknow error" << -1;
        // Login failures: -11301 and 0 have their own texts; another code, such as -11306, gives
        // "Unknow Error" with a capital E, unlike the result-code fallback.
        QTest::newRow("login refused") << RowEvent::end(0, Outcome::LoginFailed, -11301) << "Password is error" << -1;
        QTest::newRow("unreachable") << RowEvent::end(0, Outcome::LoginFailed, 0) << "Network is error" << -1;
        QTest::newRow("unknown login") << RowEvent::end(0, Outcome::LoginFailed, -11306) << "Unknow Error" << -1;
        QTest::newRow("hardware") << RowEvent::end(0, Outcome::InvalidHardware) << "Invalid hardware" << -1;
        // A refused start puts the code after a comma.
        QTest::newRow("start refused") << RowEvent::end(0, Outcome::StartFailed, -11810) << "Upgrade Failed,-11810" << -1;
        QTest::newRow("no package") << RowEvent::noPackage(0, "HW-IPC 5M") << "No package for hardware HW-IPC 5M" << -1;
        // An empty hardware name still keeps the space before it.
        QTest::newRow("no package, hardware empty") << RowEvent::noPackage(0, "") << "No package for hardware " << -1;
    }
    void text()
    {
        QFETCH(RowEvent, event);
        QFETCH(QString, text);
        QFETCH(int, percent);
        QCOMPARE(upgradeTabRowText(event), text);
        QCOMPARE(logoTabRowText(event), text);  // no translation loaded: the same source texts
        // percent() comes from the event itself, not from the text.
        QCOMPARE(event.percent(), percent);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestRowEvent)
#include "tst_rowevent.moc"
