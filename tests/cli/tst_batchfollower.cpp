// A companion batch's verdict per device comes from the row's end event, never from the
// text its status column shows last: a success may be followed by another text (or be
// worded otherwise), and a failure's text may read like a success.
#include "cli/batchfollower.h"
#include "device/devicestore.h"
#include "device/iprepair.h"
#include "upgrade/upgradeengine.h"

#include <QtTest>

class TestBatchFollower : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs the events emitted for row 0 with the text written last into the status
    // column. The expected verdict follows only from whether an end event with Outcome::Success
    // arrived. The ResultCode (-11) and LoginFailed rows show a failure end outweighing a text
    // that reads as success. The row with only LoggedIn and Burning (100) phases has no end, so it
    // counts as a failure.
    void verdictIsTheEndEvent_data()
    {
        QTest::addColumn<QList<RowEvent>>("events");
        QTest::addColumn<QString>("lastText");
        QTest::addColumn<bool>("success");
        // Every event targets row 0, the only row the test appends; the result code defaults to 0.
        const auto end = [](RowEvent::Outcome outcome, int code = 0) { return RowEvent::end(0, outcome, code); };
        QTest::newRow("success, other text after") << QList<RowEvent>{end(RowEvent::Outcome::Success)}
                                                   << "IP changed to 127.0.166.9" << true;
        QTest::newRow("success, translated text") << QList<RowEvent>{end(RowEvent::Outcome::Success)}
                                                  << QString::fromUtf8("升级成功") << true;
        QTest::newRow("result code, success text") << QList<RowEvent>{end(RowEvent::Outcome::ResultCode, -11)}
                                                   << "Upgrade Success" << false;
        QTest::newRow("no end, success text")
            << QList<RowEvent>{RowEvent::phase(0, RowEvent::Kind::LoggedIn),
                               RowEvent::phase(0, RowEvent::Kind::Burning, 100)}
            << "Upgrade Success" << false;
        QTest::newRow("login failed, success text") << QList<RowEvent>{end(RowEvent::Outcome::LoginFailed, -11301)}
                                                    << "Upgrade Success" << false;
    }
    void verdictIsTheEndEvent()
    {
        QFETCH(QList<RowEvent>, events);
        QFETCH(QString, lastText);
        DeviceStore store;
        DEV_INFO record = makeEmptyDevInfo();
        copyField(record.ip, "127.0.166.1");
        RowTexts cells;
        cells[1] = QStringLiteral("127.0.166.1");
        // The row must land at index 0, because follow() and every event refer to row 0.
        QCOMPARE(store.appendRow(record, cells), 0);
        UpgradeEngine engine(store, "UpgradeLogoWidget", logoTabIpRepair());
        BatchFollower follower(store, nullptr);
        follower.follow(0, QStringLiteral("127.0.166.1"), QStringLiteral("02:00:7f:00:a6:01"), QString());
        // Attached before any emit, so the follower receives every event of the row.
        follower.attach(engine);
        for (const RowEvent &event : events)
            emit engine.rowEvent(event);
        // Written after the events, so this is the last text column 3 shows, even after a success
        // end.
        store.setCellText(0, 3, lastText);
        // Delivers any events posted while emitting and writing the cell, so they are handled
        // before closeReports() builds the report.
        QCoreApplication::sendPostedEvents();
        // Column 3 is the same column written above; finalText must equal that text while success
        // ignores it.
        follower.closeReports(store, 3);
        const DeviceReport &report = follower.devices().at(0).report;
        QCOMPARE(report.finalText, lastText);
        QTEST(report.success, "success");
    }
};

QTEST_GUILESS_MAIN(TestBatchFollower)
#include "tst_batchfollower.moc"
