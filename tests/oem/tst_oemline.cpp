// The OEM ID tab's line mode against a simulated production line on 127.0.219.x: devices
// plugged in one by one through devsim's control file, each provisioned once as SearchAndSet
// would (the OEM ID written once, the same judgement, one factory record in the queue), one
// that comes back after it succeeded left alone, the day's count kept in its own keys for a
// new tab, the line refused as SearchAndSet is, SearchAndSet refused while the line runs, and
// switching the line off letting the device in progress finish.
#include "oemlan.h"
#include "sqlcipherfile.h"

#include "tabs/tabdriver.h"
#include "core/linedaycount.h"
#include "core/settings.h"
#include "device/csearchdevicethread.h"
#include "device/ui/devicetablecontroller.h"
#include "device/ui/statuscelldelegate.h"
#include "oem/oemline.h"
#include "oem/setoemid.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kBlock = 219;  // 127.0.219.x
const QByteArray kKey = "Brevik7";

QJsonObject lineDevice(const QString &name, int host, const QJsonObject &extra = {}, const QJsonObject &faults = {})
{
    QJsonObject d = oemlan::device(name, kBlock, host, extra, faults);
    d["plugged"] = false;
    return d;
}

QString countText(int succeeded, int failed)
{
    return QStringLiteral("today: %1 succeeded, %2 failed").arg(succeeded).arg(failed);
}

// Every record line in the queue files of the application folder.
QStringList queuedRecords(const QString &appDir)
{
    QStringList lines;
    const QDir queue(appDir + QStringLiteral("/oemidupload/unupload"));
    for (const QString &name : queue.entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile f(queue.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                lines << QString::fromUtf8(line.trimmed());
    }
    return lines;
}

} // namespace

class TestOemLine : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_appDir;

    QString dbPath() const { return m_appDir.filePath("license.db"); }

    // Both options, as a factory station provisions; the tab is fast and the line searches often.
    static void startLine(SetOEMID &tab)
    {
        tab.findChild<QCheckBox *>("setoemid")->setChecked(true);
        tab.findChild<QCheckBox *>("setconfig")->setChecked(true);
        tab.line()->setTiming(300, 300);
        tab.lineSwitch()->setChecked(true);
    }
    // Ends the line and waits for every device of it.
    static bool lineEnded(SetOEMID &tab)
    {
        tab.lineSwitch()->setChecked(false);
        return QTest::qWaitFor([&tab] { return !tab.lineRunning() && tab.devicesStillUpgrading() == 0; }, 60000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
    }
    void init()
    {
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"LINE1"}), nullptr));
        QDir(m_appDir.filePath("oemidupload")).removeRecursively();
        QFile::remove(Settings::filePath(Setting::OemLineDay));
    }

    // Devices plugged in one by one each get a row and one provisioning, judged as SearchAndSet
    // judges it: another maker's ID kept and a refused login are failures. One that comes
    // back after it succeeded is neither listed nor written again. Each success leaves one
    // factory record. The count is the tab's own, today's, and a new tab shows it.
    void eachDeviceProvisionedOnce()
    {
        // Yesterday's count is not today's; the upgrade tab's is not this tab's.
        Settings::setValue(Setting::OemLineDay, QDate::currentDate().addDays(-1).toString(Qt::ISODate));
        Settings::setValue(Setting::OemLineSucceeded, 7);
        Settings::setValue(Setting::OemLineFailed, 3);
        Settings::setValue(Setting::UpgradeLineDay, QDate::currentDate().toString(Qt::ISODate));
        Settings::setValue(Setting::UpgradeLineSucceeded, 9);
        Settings::setValue(Setting::UpgradeLineFailed, 9);

        DevSimFixture sim;
        sim.useControlFile();
        QVERIFY2(sim.start({lineDevice("a", 1), lineDevice("juno", 2, {{"oemId", "JUNO"}}),
                            lineDevice("locked", 3, {}, {{"loginError", -11301}}), lineDevice("b", 4),
                            lineDevice("late", 5)}),
                 qPrintable(sim.error()));

        SetOEMID tab;
        QCOMPARE(tab.lineCount()->text(), countText(0, 0));
        BoxAnswerer boxes;
        startLine(tab);
        QVERIFY(tab.line()->isSearching());
        QStandardItemModel *model = tab.table()->model();

        const QStringList order{"a", "juno", "locked", "b"};
        const QList<int> counts[] = {{1, 0}, {1, 1}, {1, 2}, {2, 2}};
        for (int i = 0; i < order.size(); ++i) {
            QVERIFY(sim.control({"plug " + order[i]}));
            QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), i + 1, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(tab.lineCount()->text(), countText(counts[i][0], counts[i][1]), 30000);
        }

        // "a" comes back after it succeeded; "late" comes after it, so once "late" is worked
        // the line has searched with "a" back.
        QVERIFY(sim.control({"unplug a", "plug a"}));
        QVERIFY(sim.control({"plug late"}));
        QTRY_COMPARE_WITH_TIMEOUT(tab.lineCount()->text(), countText(3, 2), 30000);
        QVERIFY(lineEnded(tab));
        QVERIFY(boxes.shown.isEmpty());

        const QStringList names = order + QStringList{"late"};
        const QStringList texts{"Set OEMID Success", "OEMID Repeat(JUNO)", "dev login failed", "Set OEMID Success",
                                "Set OEMID Success"};
        const QList<int> marks{StatusCellDelegate::Succeeded, StatusCellDelegate::Failed, StatusCellDelegate::Failed,
                               StatusCellDelegate::Succeeded, StatusCellDelegate::Succeeded};
        QCOMPARE(model->rowCount(), names.size());
        for (int r = 0; r < names.size(); ++r) {
            QCOMPARE(model->item(r, 1)->text(), oemlan::ip(kBlock, r + 1));
            QTRY_COMPARE(model->item(r, 2)->text(), texts[r]);
            QTRY_COMPARE(model->item(r, 2)->data(StatusCellDelegate::OutcomeRole).toInt(), marks[r]);
        }

        // The ID written once to each new device, nothing to the others; one record each.
        const QStringList records = queuedRecords(m_appDir.path());
        QCOMPARE(records.size(), 3);
        for (const QString &name : names) {
            const QJsonObject state = sim.state(name);
            const bool written = name == "a" || name == "b" || name == "late";
            QCOMPARE(state["oemWrites"].toArray().size(), written ? 1 : 0);
            if (written)
                QCOMPARE(state["oemId"].toString(), QStringLiteral("LINE1"));
            const QString mac = state["mac"].toString().remove(QLatin1Char(':'));
            QCOMPARE(records.filter(QLatin1Char(',') + mac + QLatin1Char(',')).size(), written ? 1 : 0);
        }
        QCOMPARE(sim.state("juno")["oemId"].toString(), QStringLiteral("JUNO"));
        QCOMPARE(sim.state("locked")["logins"].toObject()["refused"].toInt(), 1);

        SetOEMID again;
        QCOMPARE(again.lineCount()->text(), countText(3, 2));
        QCOMPARE(Settings::integer(Setting::UpgradeLineSucceeded), 9);
    }

    // The count and the switch speak in the tab's own words.
    void lineTextsInTheTabContext()
    {
        ContextTagger tagger;
        SetOEMID tab;
        QCOMPARE(tab.lineSwitch()->text(), QStringLiteral("SetOEMID|Line mode"));
        QCOMPARE(tab.lineCount()->text(), QStringLiteral("SetOEMID|today: 0 succeeded, 0 failed"));
    }

    // The line is refused for every reason a SearchAndSet run is, before any search: the
    // switch goes back off and no device is touched.
    void lineRefusedAsSearchAndSet_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("text");
        QTest::newRow("no option") << "option" << "Please choose way";
        QTest::newRow("no database") << "database" << "No liscen file";
        QTest::newRow("record folders") << "folders" << "Create uploaddir failed";
    }
    void lineRefusedAsSearchAndSet()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, text);
        DevSimFixture sim;
        QVERIFY2(sim.start({oemlan::device("ready", kBlock, 20)}), qPrintable(sim.error()));
        if (refusal == "database")
            QVERIFY(QFile::remove(dbPath()));
        SetOEMID tab;
        if (refusal == "folders")
            tab.setFactoryLog(false, {});
        if (refusal != "option") {
            tab.findChild<QCheckBox *>("setoemid")->setChecked(true);
            tab.findChild<QCheckBox *>("setconfig")->setChecked(true);
        }
        tab.line()->setTiming(300, 300);
        BoxAnswerer boxes;
        tab.lineSwitch()->setChecked(true);
        QTRY_COMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text, text);
        QVERIFY(!tab.lineSwitch()->isChecked());
        QVERIFY(!tab.line()->isSearching());
        QVERIFY(!tab.lineRunning());
        QCOMPARE(tab.table()->model()->rowCount(), 0);
        QCOMPARE(sim.state("ready")["logins"].toObject()["total"].toInt(), 0);
    }

    // While the line runs, SearchAndSet would empty the line's table and work its devices
    // again: it is refused with the tab's prompt, and no search starts.
    void searchAndSetRefusedWhileLineRuns()
    {
        SetOEMID tab;
        startLine(tab);
        QVERIFY(tab.lineRunning());
        {
            BoxAnswerer boxes;
            tab.findChild<QPushButton *>("searchbtn")->click();
            QTRY_COMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown.first().text, QStringLiteral("The previous operation is still running, please wait"));
        }
        QVERIFY(!tab.table()->searchThread()->isRunning());
        QVERIFY(tab.line()->isSearching());
        QVERIFY(lineEnded(tab));
    }

    // And the other way round: a line switched on while a SearchAndSet run works its rows
    // is refused, and the run's rows stay.
    void lineRefusedWhileSearchAndSetRuns()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({oemlan::device("pace", kBlock, 30, {}, {{"replyDelayMs", 1000}})}), qPrintable(sim.error()));
        SetOEMID tab;
        tab.findChild<QCheckBox *>("setconfig")->setChecked(true);
        tab.table()->searchThread()->setWaitTime(800);
        QSignalSpy finished(&tab, &SetOEMID::provisioningFinished);
        tab.findChild<QPushButton *>("searchbtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(tab.isProvisioning(), 15000);
        {
            BoxAnswerer boxes;
            tab.lineSwitch()->setChecked(true);
            QTRY_COMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown.first().text, QStringLiteral("The previous operation is still running, please wait"));
        }
        QVERIFY(!tab.lineSwitch()->isChecked());
        QVERIFY(!tab.line()->isSearching());
        QVERIFY(finished.wait(30000));
        QCOMPARE(tab.table()->model()->rowCount(), 1);
        QCOMPARE(sim.state("pace")["h265xWrites"].toArray().size(), 1);
        QCOMPARE(tab.lineCount()->text(), countText(0, 0));
    }

    // Switched off while a device is being provisioned, the line searches no more, but that
    // device is finished, written once and counted.
    void switchedOffLineLetsDeviceFinish()
    {
        DevSimFixture sim;
        sim.useControlFile();
        QVERIFY2(sim.start({lineDevice("slow", 40, {}, {{"replyDelayMs", 600}}), lineDevice("after", 41)}),
                 qPrintable(sim.error()));
        SetOEMID tab;
        startLine(tab);
        QVERIFY(sim.control({"plug slow"}));
        QTRY_COMPARE_WITH_TIMEOUT(tab.devicesStillUpgrading(), 1, 30000);
        tab.lineSwitch()->setChecked(false);
        QVERIFY(!tab.line()->isSearching());
        QVERIFY(tab.isProvisioning());
        // A device plugged in now is not taken.
        QVERIFY(sim.control({"plug after"}));
        QTRY_COMPARE_WITH_TIMEOUT(tab.devicesStillUpgrading(), 0, 60000);
        QCOMPARE(tab.lineCount()->text(), countText(1, 0));
        QVERIFY(!tab.lineRunning());
        QCOMPARE(sim.state("slow")["oemWrites"].toArray().size(), 1);
        QCOMPARE(sim.state("slow")["oemId"].toString(), QStringLiteral("LINE1"));
        QCOMPARE(tab.table()->model()->rowCount(), 1);
        QCOMPARE(sim.state("after")["logins"].toObject()["total"].toInt(), 0);
    }
};

QTEST_MAIN(TestOemLine)
#include "tst_oemline.moc"
