// The upgrade tab's line mode against a simulated production line on 127.0.217.x: devices
// plugged in one by one through devsim's control file, each worked once (one that comes
// back after it succeeded is not worked again), the day's count exact and kept for a new
// tab, the table's other actions refused while the line runs, and switching the line off
// letting the device in progress finish.
#include "tabdriver.h"

#include "common/devsimfixture.h"
#include "common/packagemaker.h"
#include "core/linedaycount.h"
#include "upgrade/engineline.h"
#include "upgrade/upgradewidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

const LineDayKeys kKeys{Setting::UpgradeLineDay, Setting::UpgradeLineSucceeded, Setting::UpgradeLineFailed};

QJsonObject lineDevice(const QString &name, const QString &ip, int burnMs = 100)
{
    QJsonObject d = DevSimFixture::device(name, ip);
    d["plugged"] = false;
    d["burnMs"] = burnMs;
    return d;
}

int upgradesOf(const DevSimFixture &sim, const QString &name)
{
    return int(sim.state(name)["upgrades"].toArray().size());
}

QString countText(int succeeded, int failed)
{
    return QStringLiteral("UpgradeWidget|today: %1 succeeded, %2 failed").arg(succeeded).arg(failed);
}

// Ends the line and waits for every device of it.
bool lineEnded(UpgradeWidget &tab)
{
    tab.lineSwitch()->setChecked(false);
    return QTest::qWaitFor([&tab] { return !tab.lineRunning() && tab.devicesStillUpgrading() == 0; }, 60000);
}

} // namespace

class TestLineTab : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_appDir;
    QString m_package;
    ContextTagger m_tagger;

    void startLine(UpgradeWidget &tab)
    {
        tab.on_getLogoBinFile(m_package);
        tab.line()->setTiming(300, 300);
        tab.lineSwitch()->setChecked(true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
        m_package = m_appDir.filePath("fw.bin");
        QVERIFY(packagemaker::writeZip(m_package, {{"InstallDesc", packagemaker::installDesc("HW-TEST", "romfs.img")},
                                                   {"romfs.img", packagemaker::pseudoRandom(60000, 9)}}));
    }

    void init()
    {
        QFile::remove(Settings::filePath(Setting::UpgradeLineDay));
    }

    // A stored count is today's only when its day is today; anything else reads as none.
    void dayCount_data()
    {
        QTest::addColumn<QString>("storedDay");
        QTest::addColumn<int>("storedSucceeded");
        QTest::addColumn<int>("storedFailed");
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<int>("failed");
        QTest::newRow("today") << "2026-12-15" << 4 << 2 << 4 << 2;
        QTest::newRow("yesterday") << "2026-12-14" << 4 << 2 << 0 << 0;
        QTest::newRow("none yet") << QString() << 4 << 2 << 0 << 0;
        QTest::newRow("not a day") << "today" << 4 << 2 << 0 << 0;
        QTest::newRow("edited below zero") << "2026-12-15" << -3 << 1 << 0 << 1;
    }
    void dayCount()
    {
        QFETCH(QString, storedDay);
        QFETCH(int, storedSucceeded);
        QFETCH(int, storedFailed);
        QFETCH(int, succeeded);
        QFETCH(int, failed);
        const QDate today(2026, 12, 15);
        Settings::setValue(Setting::UpgradeLineDay, storedDay);
        Settings::setValue(Setting::UpgradeLineSucceeded, storedSucceeded);
        Settings::setValue(Setting::UpgradeLineFailed, storedFailed);
        const LineDayCount read = readLineDayCount(kKeys, today);
        QCOMPARE(read.succeeded, succeeded);
        QCOMPARE(read.failed, failed);
        // An end adds to today's count, or starts it.
        const LineDayCount after = addLineDayEnd(kKeys, false, today);
        QCOMPARE(after.succeeded, succeeded);
        QCOMPARE(after.failed, failed + 1);
        QCOMPARE(readLineDayCount(kKeys, today).failed, failed + 1);
        QCOMPARE(readLineDayCount(kKeys, today.addDays(1)).failed, 0);
    }

    // Devices plugged in one by one each get a row and one upgrade; a device that fails
    // counts as failed; one that comes back after it succeeded is left alone. The count
    // is the day's and a new tab shows it.
    void eachDeviceWorkedOnce()
    {
        DevSimFixture sim;
        sim.useControlFile();
        QJsonObject bad = lineDevice("bad", "127.0.217.3");
        bad["faults"] = QJsonObject{{"upgradeResult", -5}};
        QVERIFY2(sim.start({lineDevice("a", "127.0.217.1"), lineDevice("b", "127.0.217.2"), bad,
                            lineDevice("late", "127.0.217.4")}),
                 qPrintable(sim.error()));

        UpgradeWidget tab;
        QCOMPARE(tab.lineCount()->text(), countText(0, 0));
        startLine(tab);
        QVERIFY(tab.line()->isSearching());
        QStandardItemModel *model = tab.table()->model();

        const QStringList order{"a", "bad", "b"};
        for (int i = 0; i < order.size(); ++i) {
            QVERIFY(sim.control({"plug " + order[i]}));
            QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), i + 1, 30000);
            QVERIFY(sim.waitForState(order[i], [](const QJsonObject &s) { return !s["upgrades"].toArray().isEmpty(); },
                                     30000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(tab.lineCount()->text(), countText(2, 1), 30000);

        // "a" comes back after it succeeded: neither listed nor worked again. "late" comes
        // after it, so once "late" is worked the line has searched with "a" back.
        QVERIFY(sim.control({"unplug a", "plug a"}));
        QVERIFY(sim.control({"plug late"}));
        QTRY_COMPARE_WITH_TIMEOUT(tab.lineCount()->text(), countText(3, 1), 30000);
        QVERIFY(lineEnded(tab));
        QCOMPARE(model->rowCount(), 4);
        for (const QString &name : order + QStringList{"late"})
            QCOMPARE(upgradesOf(sim, name), 1);

        UpgradeWidget again;
        QCOMPARE(again.lineCount()->text(), countText(3, 1));
    }

    // While the line runs, a search, an added row or a batch of ticked rows would cut its
    // rows off from the engine: each is refused with the tab's prompt.
    void actionsRefusedWhileLineRuns_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("search") << "SearchButton";
        QTest::newRow("add") << "addBtn";
        QTest::newRow("upgrade") << "upgradeBtn";
    }
    void actionsRefusedWhileLineRuns()
    {
        QFETCH(QString, button);
        UpgradeWidget tab;
        startLine(tab);
        QVERIFY(tab.lineRunning());
        BoxAnswerer boxes;
        tab.findChild<QPushButton *>(button)->click();
        QTRY_COMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text, QStringLiteral("UpgradeWidget|The previous operation is still running, please wait"));
        QVERIFY(!tab.table()->searchThread()->isRunning());
        QVERIFY(lineEnded(tab));
    }

    // Switched off mid-transfer, the line searches no more but the device in progress ends
    // and is counted.
    void switchedOffLineLetsDeviceFinish()
    {
        DevSimFixture sim;
        sim.useControlFile();
        QVERIFY2(sim.start({lineDevice("slow", "127.0.217.11", 2500)}), qPrintable(sim.error()));
        UpgradeWidget tab;
        startLine(tab);
        QVERIFY(sim.control({"plug slow"}));
        QTRY_COMPARE_WITH_TIMEOUT(tab.devicesStillUpgrading(), 1, 30000);
        tab.lineSwitch()->setChecked(false);
        QVERIFY(!tab.line()->isSearching());
        QVERIFY(tab.devicesStillUpgrading() == 1);
        QTRY_COMPARE_WITH_TIMEOUT(tab.devicesStillUpgrading(), 0, 60000);
        QCOMPARE(tab.lineCount()->text(), countText(1, 0));
        QVERIFY(!tab.lineRunning());
        QCOMPARE(upgradesOf(sim, "slow"), 1);
        QCOMPARE(sim.state("slow")["upgrades"].toArray().first().toObject()["status"].toString(), "success");
    }
};

QTEST_MAIN(TestLineTab)
#include "tst_linetab.moc"
