// The OEM ID tab's provisioning run, driven through its buttons against simulated
// devices: per-row texts, the buttons during the run, the whole-run refusals with no
// device touched, and the factory record hookup.
#include "oemlan.h"
#include "sqlcipherfile.h"

#include "core/settings.h"
#include "device/csearchdevicethread.h"
#include "device/ui/devicetablecontroller.h"
#include "common/dialogdriver.h"
#include "oem/setoemid.h"
#include "device/ui/statuscelldelegate.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QElapsedTimer>

namespace {

// Each test sets its devices at its own host numbers in this block (1 to 9, 20 and 29, 30 to 39,
// and so on); repeatOfAnotherIdIsAFailure alone uses a block of its own.
constexpr int kBlock = 102;  // 127.0.102.x
// Every database file is made with this key, and databaseKeySetting puts the ProductDbKey setting
// back to it after changing it, so the tabs in the other tests open the files they are given.
const QByteArray kKey = "Brevik7";

// One message box as it was seen, read before it was answered; buttons is the number of buttons it
// offered, which refusals expects to be 1.
struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    int buttons;
};

// Answers every message box with its first button and notes what it showed; the icon
// numbers of the program's box are the toolkit's.
class Boxes : public QObject
{
public:
    Boxes()
    {
        // A modal box runs its own event loop, and that loop still delivers this timer's timeouts,
        // so each box is answered while it waits for input.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<CMessageBox *>(w);
                // A box that has been answered can stay among the top-level widgets while hidden;
                // skipping hidden ones keeps each box from being noted again on later ticks.
                if (!box || !box->isVisible())
                    continue;
                const QList<QAbstractButton *> buttons = messageBoxButtons(box);
                // Title, text, icon and button count are read first because the click closes the
                // box.
                shown.append({box->windowTitle(), box->text(), QMessageBox::Icon(box->icon()), int(buttons.size())});
                // The first button is taken as the answer to every box, whatever buttons it
                // offers.
                buttons.first()->click();
            }
        });
        // Polling every 10 ms keeps the wait each box adds to a run short.
        m_timer.start(10);
    }
    QList<Box> shown;
    // The boxes other than the one-time "Please be careful".
    QList<Box> others() const
    {
        // Only the exact text is compared, so a box whose text differs in any way counts among the
        // others.
        QList<Box> out;
        for (const Box &b : shown)
            if (b.text != QLatin1String("Please be careful"))
                out.append(b);
        return out;
    }

private:
    QTimer m_timer;
};

// One column's texts in row order; the tests use column 2 for the OEM ID status and column 3 for
// the H264 status, and each row is expected to have an item in column c.
QStringList column(QStandardItemModel *m, int c)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->item(r, c)->text();
    return out;
}

} // namespace

class TestOemTabProvision : public QObject
{
    Q_OBJECT
private:
    // Exported as BREVIK_APP_DIR in initTestCase; it holds limit.ini and the license.db that the
    // tab reads.
    QTemporaryDir m_appDir;
    // Simulated devices; each test starts its own set before it makes a tab.
    DevSimFixture m_sim;
    QStringList m_recorded;  // IPs whose record was asked for

    // The tab looks for its product database at this path, and init removes the file so each test
    // starts without one.
    QString dbPath() const { return m_appDir.filePath("license.db"); }
    template <typename T>
    static T *child(SetOEMID &tab, const char *name) { return tab.findChild<T *>(QLatin1String(name)); }
    // The true argument matches refusals, where false stands for record folders that could not be
    // made.
    void giveRecorder(SetOEMID &tab)
    {
        // Each device whose record is asked for is noted in order, and true reports the record as
        // written; recordFailureBox returns false instead to raise the failure box.
        tab.setFactoryLog(true, [this](const ProvisionedDevice &d, QString *) {
            m_recorded << d.ip;
            return true;
        });
    }
    // A device slow enough that a run lasts long enough to be watched while it goes.
    static QJsonObject pace(int host)
    {
        // Each test puts this device at the highest host number, so its 250 ms replies keep the
        // run going long enough for searchAndRun's checks.
        return oemlan::device("pace", kBlock, host, {}, {{"replyDelayMs", 250}});
    }
    // refusals expects 0 here, which shows that a refused run never logged in to the device.
    int loginsTotal(const QString &name) const { return m_sim.state(name)["logins"].toObject()["total"].toInt(); }

    // Ticks the options, searches and waits for the run's end; false when it did not
    // start or end. Meanwhile checks the buttons and that the window kept working.
    bool searchAndRun(SetOEMID &tab, const QStringList &options, QString *why)
    {
        // The names are checkbox object names such as setoemid, which writes the ID, and
        // setconfig, which fills the H264 column; each box is clicked once on a new tab.
        for (const QString &o : options)
            tab.findChild<QCheckBox *>(o)->click();
        tab.table()->searchThread()->setWaitTime(1200);
        // Made before the click, so a run that ends quickly still leaves its finished signal in
        // the spy.
        QSignalSpy finished(&tab, &SetOEMID::provisioningFinished);
        int ticks = 0;
        QTimer ticker;
        // Counts timer ticks, which are delivered only while the window's event loop keeps
        // running.
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        child<QPushButton>(tab, "searchbtn")->click();
        QElapsedTimer t;
        t.start();
        // Ends on the start of the run, on its end, or after 15 s; a run that ended before it was
        // seen starting is reported below as not started.
        while (!tab.isProvisioning() && finished.isEmpty() && t.elapsed() < 15000)
            QTest::qWait(5);
        if (!tab.isProvisioning()) {
            *why = "the run did not start";
            return false;
        }
        // The ticker starts only once the run is under way, so the ticks it counts were all made
        // during the run.
        ticker.start(20);
        // During a run both buttons are off and the cursor waits.
        if (child<QPushButton>(tab, "searchbtn")->isEnabled() || child<QPushButton>(tab, "updatelog")->isEnabled() ||
            tab.cursor().shape() != Qt::WaitCursor) {
            *why = "buttons or cursor not set for the run";
            return false;
        }
        if (!finished.wait(60000)) {
            *why = "the run did not end";
            return false;
        }
        // At 20 ms per tick, fewer than 2 ticks means the event loop was blocked for nearly the
        // whole run.
        if (ticks < 2) {
            *why = "the window stood still during the run";
            return false;
        }
        if (!child<QPushButton>(tab, "searchbtn")->isEnabled() || !child<QPushButton>(tab, "updatelog")->isEnabled() ||
            tab.cursor().shape() != Qt::ArrowCursor) {
            *why = "buttons or cursor not restored";
            return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        // Set before any tab exists, so every tab in the file finds its folder and database here.
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
        QFile limit(m_appDir.filePath("limit.ini"));
        QVERIFY(limit.open(QIODevice::WriteOnly));
        // limit.ini is written into the application folder before any tab is made.
        limit.write("[Limit]\nVIP=1\n");
    }
    void init()
    {
        // Emptying the list keeps one test's records out of the next test's checks.
        m_recorded.clear();
        QFile::remove(dbPath());
    }

    void mixedLan()
    {
        QVERIFY2(m_sim.start(oemlan::mixedLan(kBlock)), qPrintable(m_sim.error()));
        // The first value is empty, so BRV-TAB, the first value with more than spaces, is the ID
        // the label must show.
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"", "BRV-TAB"}), nullptr));
        SetOEMID tab;
        // Large enough for every column of the nine rows to show in the optional screenshot.
        tab.resize(1000, 420);
        tab.show();
        giveRecorder(tab);
        tab.loadProductInfo();
        QCOMPARE(child<QLabel>(tab, "label")->text(), QStringLiteral("BRV-TAB"));
        Boxes boxes;
        QString why;
        QVERIFY2(searchAndRun(tab, {"setoemid", "setconfig"}, &why), qPrintable(why));

        QStandardItemModel *m = tab.table()->model();
        const QStringList expected2{"Set OEMID Success", "OEMID Repeat(JUNO)", "Set OEMID Incorrect", "Set OEMID Failed",
                                    "Reget DevOEMID Failed", "dev login failed", "OEMID ERROR", "Set OEMID Success",
                                    "Set OEMID Success"};
        const QString ok = "set change H264 success";
        // The rows whose login failed or whose ID was wrong get no H264 text, yet the JUNO repeat
        // row still gets its H264 change.
        const QStringList expected3{ok, ok, ok, ok, ok, "", "", "set change H264 fail", ok};
        QTRY_COMPARE_WITH_TIMEOUT(column(m, 2), expected2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(column(m, 3), expected3, 30000);
        // Row 8 is recorded though its H264 change failed: the record follows the ID write alone.
        QCOMPARE(m_recorded, QStringList({oemlan::ip(kBlock, 1), oemlan::ip(kBlock, 8), oemlan::ip(kBlock, 9)}));
        QCOMPARE(m_sim.state("fresh")["oemId"].toString(), QStringLiteral("BRV-TAB"));
        // Only the one-time "Please be careful" box may have appeared.
        QCOMPARE(boxes.others().size(), 0);

        // When BREVIK_OEM_SCREENSHOT names a file, an image of the tab after the run is saved
        // there.
        const QByteArray shot = qgetenv("BREVIK_OEM_SCREENSHOT");
        if (!shot.isEmpty())
            QVERIFY(tab.grab().save(QFile::decodeName(shot)));
    }

    // With checkBox also ticked, a device that already carries JUNO is overwritten: both rows
    // succeed, juno then holds BRV-TAB, and 2 records are asked for.
    void allowRepeat()
    {
        QVERIFY2(m_sim.start({oemlan::device("juno", kBlock, 20, {{"oemId", "JUNO"}}), pace(29)}), qPrintable(m_sim.error()));
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"BRV-TAB"}), nullptr));
        SetOEMID tab;
        giveRecorder(tab);
        tab.loadProductInfo();
        Boxes boxes;
        QString why;
        QVERIFY2(searchAndRun(tab, {"setoemid", "checkBox"}, &why), qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(column(tab.table()->model(), 2),
                                  QStringList({"Set OEMID Success", "Set OEMID Success"}), 30000);
        QCOMPARE(m_sim.state("juno")["oemId"].toString(), QStringLiteral("BRV-TAB"));
        QCOMPARE(m_recorded.size(), 2);
    }

    // A device that keeps another maker's ID got nothing written: red and counted as a
    // failure; one that already carries the product's own ID is done, green.
    void repeatOfAnotherIdIsAFailure()
    {
        constexpr int kOwnBlock = 173;  // 127.0.173.45 - 49
        QVERIFY2(m_sim.start({oemlan::device("juno", kOwnBlock, 45, {{"oemId", "JUNO"}}),
                              oemlan::device("same", kOwnBlock, 46, {{"oemId", "BRV-TAB"}}),
                              oemlan::device("pace", kOwnBlock, 49, {}, {{"replyDelayMs", 250}})}),
                 qPrintable(m_sim.error()));
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"BRV-TAB"}), nullptr));
        SetOEMID tab;
        giveRecorder(tab);
        tab.loadProductInfo();
        Boxes boxes;
        // batchFinished is declared on DeviceTab, so the tab is watched through that base.
        QSignalSpy summed(&tab, &DeviceTab::batchFinished);
        QString why;
        QVERIFY2(searchAndRun(tab, {"setoemid"}, &why), qPrintable(why));
        QStandardItemModel *m = tab.table()->model();
        QTRY_COMPARE_WITH_TIMEOUT(column(m, 2), QStringList({"OEMID Repeat(JUNO)", "OEMID Repeat(BRV-TAB)", "Set OEMID Success"}),
                                  30000);
        QTRY_COMPARE(summed.size(), 1);
        // Traced from the rows above: same and pace succeed and juno fails, giving the pair (2
        // succeeded, 1 failed).
        QCOMPARE(summed.first(), (QVariantList{2, 1}));
        // The colour comes from the outcome role: an ID repeat counts as Failed unless the
        // repeated ID is the product's own.
        const QList<int> expected{StatusCellDelegate::Failed, StatusCellDelegate::Succeeded, StatusCellDelegate::Succeeded};
        for (int r = 0; r < 3; ++r)
            QTRY_COMPARE(m->item(r, 2)->data(StatusCellDelegate::OutcomeRole).toInt(), expected[r]);
    }

    // With setconfig alone no ID is written: column 2 is empty except for the failed login, no OEM
    // writes reach fresh, and nothing is recorded.
    void h265xOnly()
    {
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 30),
                              oemlan::device("locked", kBlock, 31, {}, {{"loginError", -11301}}), pace(39)}),
                 qPrintable(m_sim.error()));
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"BRV-TAB"}), nullptr));
        SetOEMID tab;
        giveRecorder(tab);
        tab.loadProductInfo();
        Boxes boxes;
        QString why;
        QVERIFY2(searchAndRun(tab, {"setconfig"}, &why), qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(column(tab.table()->model(), 2), QStringList({"", "dev login failed", ""}), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(column(tab.table()->model(), 3),
                                  QStringList({"set change H264 success", "", "set change H264 success"}), 30000);
        QCOMPARE(m_sim.state("fresh")["oemWrites"].toArray().size(), 0);
        QVERIFY(!m_sim.state("fresh")["showH265X"].toBool());
        QVERIFY(m_recorded.isEmpty());
    }

    // Texts of the run come from the tab's own translation context.
    void runTextsTranslatedInTheTabContext()
    {
        QVERIFY2(m_sim.start({oemlan::device("juno", kBlock, 40, {{"oemId", "JUNO"}}), oemlan::device("fresh", kBlock, 41), pace(49)}),
                 qPrintable(m_sim.error()));
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"BRV-TAB"}), nullptr));
        SetOEMID tab;
        giveRecorder(tab);
        tab.loadProductInfo();
        Boxes boxes;
        // Installed in its constructor and removed in its destructor, it is active only from here
        // to the end of the function, so only texts made during the run are tagged.
        struct Tagger : QTranslator {
            Tagger() { QCoreApplication::installTranslator(this); }
            ~Tagger() override { QCoreApplication::removeTranslator(this); }
            bool isEmpty() const override { return false; }
            QString translate(const char *context, const char *source, const char *, int) const override
            {
                // Returns context|source, so "Set OEMID Success" looked up in SetOEMID becomes
                // "SetOEMID|Set OEMID Success", which shows the context used.
                return QLatin1String(context) + QLatin1Char('|') + QString::fromUtf8(source);
            }
        } tagger;
        QString why;
        QVERIFY2(searchAndRun(tab, {"setoemid", "setconfig"}, &why), qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(column(tab.table()->model(), 2),
                                  QStringList({"SetOEMID|OEMID Repeat(JUNO)", "SetOEMID|Set OEMID Success",
                                               "SetOEMID|Set OEMID Success"}),
                                  30000);
        QTRY_COMPARE_WITH_TIMEOUT(column(tab.table()->model(), 3),
                                  QStringList({"SetOEMID|set change H264 success", "SetOEMID|set change H264 success",
                                               "SetOEMID|set change H264 success"}),
                                  30000);
    }

    void recordFailureBox()
    {
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 50), pace(59)}), qPrintable(m_sim.error()));
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"BRV-TAB"}), nullptr));
        SetOEMID tab;
        // Every record fails, but the devices are still written.
        tab.setFactoryLog(true, [](const ProvisionedDevice &, QString *) { return false; });
        tab.loadProductInfo();
        Boxes boxes;
        QString why;
        QVERIFY2(searchAndRun(tab, {"setoemid"}, &why), qPrintable(why));
        // One failure box for each of the two devices that got the ID.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.others().size(), 2, 30000);
        QCOMPARE(boxes.others()[0].title, QStringLiteral("file"));
        QCOMPARE(boxes.others()[0].text, QStringLiteral("Creat logfile Failed"));
        QCOMPARE(boxes.others()[0].icon, QMessageBox::Information);
        // The record's failure leaves each row's status as a success.
        QTRY_COMPARE_WITH_TIMEOUT(column(tab.table()->model(), 2),
                                  QStringList({"Set OEMID Success", "Set OEMID Success"}), 30000);
    }

    // Every row's run is refused before any device is touched; the columns give the database's
    // kind, whether the record folders exist, the box expected and the label's text afterwards.
    void refusals_data()
    {
        QTest::addColumn<QString>("database");  // none, empty, blank, wrongkey, garbage
        QTest::addColumn<bool>("dirsOk");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("label");
        // No database exists here either, yet the folder message is the one shown, so the folders
        // are checked before the file.
        QTest::newRow("record folders") << "none" << false << "warning" << "Create uploaddir failed"
                                        << int(QMessageBox::Information) << "";
        QTest::newRow("no file") << "none" << true << "warning" << "No liscen file" << int(QMessageBox::Information)
                                 << "";
        // The label reads "000" when a file was opened but gave no ID, and stays empty when there
        // is no file to open.
        QTest::newRow("no data") << "empty" << true << "error" << "OEMID no value" << int(QMessageBox::Warning) << "000";
        QTest::newRow("no value") << "blank" << true << "error" << "OEMID no value" << int(QMessageBox::Warning)
                                  << "000";
        QTest::newRow("wrong key") << "wrongkey" << true << "error" << "file is encrypted or is not a database"
                                   << int(QMessageBox::Warning) << "000";
        QTest::newRow("not a database") << "garbage" << true << "error" << "file is encrypted or is not a database"
                                        << int(QMessageBox::Warning) << "000";
    }
    // Each case must give exactly one single-button box and no run, leaving the device found but
    // never logged in to.
    void refusals()
    {
        QFETCH(QString, database);
        QFETCH(bool, dirsOk);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(QString, label);
        QVERIFY2(m_sim.start({oemlan::device("fresh", kBlock, 60)}), qPrintable(m_sim.error()));
        // With "none" no file is written; init has already removed any earlier one.
        if (database == "empty")
            QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({}), nullptr));
        else if (database == "blank")
            QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"  ", "LATER"}), nullptr));
        else if (database == "wrongkey")
            QVERIFY(makeSqlCipherFile(dbPath(), "Other77", productTableSql({"X"}), nullptr));
        else if (database == "garbage") {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 2048 bytes that are not a database file.
            f.write(QByteArray(2048, 'g'));
        }
        SetOEMID tab;
        if (dirsOk)
            giveRecorder(tab);
        else
            tab.setFactoryLog(false, {});  // as when the record folders could not be made
        tab.loadProductInfo();
        Boxes boxes;
        tab.findChild<QCheckBox *>("setoemid")->click();
        tab.table()->searchThread()->setWaitTime(800);
        // The search thread's stop signal marks the end of the search, after which the refusal box
        // is expected.
        QSignalSpy stopped(tab.table()->searchThread(), &CSearchDeviceThread::stop);
        child<QPushButton>(tab, "searchbtn")->click();
        QVERIFY(stopped.wait(15000));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.others().size(), 1, 30000);
        const Box box = boxes.others()[0];
        QCOMPARE(box.title, title);
        QCOMPARE(box.text, text);
        QCOMPARE(int(box.icon), icon);
        QCOMPARE(box.buttons, 1);
        QCOMPARE(child<QLabel>(tab, "label")->text(), label);
        QVERIFY(!tab.isProvisioning());
        QVERIFY(child<QPushButton>(tab, "searchbtn")->isEnabled());
        // The search still lists the device, but its status cell stays blank.
        QCOMPARE(tab.table()->model()->rowCount(), 1);
        QCOMPARE(column(tab.table()->model(), 2), QStringList({""}));
        QCOMPARE(loginsTotal("fresh"), 0);
    }

    // A database that appears or changes while the program runs is taken when the tab is
    // shown again or a run starts, without a restart.
    void databaseAppearsAndChanges()
    {
        m_sim.stop();  // no device answers: the runs only show what they took
        SetOEMID tab;
        giveRecorder(tab);
        tab.loadProductInfo();
        tab.show();
        // init removed the file, so the tab starts with none.
        QCOMPARE(tab.productDb().dbState(), QStringLiteral("nofile"));
        Boxes boxes;
        tab.findChild<QCheckBox *>("setoemid")->click();
        tab.table()->searchThread()->setWaitTime(300);
        QSignalSpy stopped(tab.table()->searchThread(), &CSearchDeviceThread::stop);
        child<QPushButton>(tab, "searchbtn")->click();
        QVERIFY(stopped.wait(15000));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.others().size(), 1, 30000);
        QCOMPARE(boxes.others()[0].text, QStringLiteral("No liscen file"));

        // It appears: the tab, shown again, shows its OEM ID.
        QVERIFY(makeSqlCipherFile(dbPath(), kKey, productTableSql({"NEW1"}), nullptr));
        tab.hide();
        // Showing the tab again loads the file that has just appeared.
        tab.show();
        QCOMPARE(child<QLabel>(tab, "label")->text(), QStringLiteral("NEW1"));
        QCOMPARE(tab.productDb().dbState(), QStringLiteral("ok"));

        // It changes in place while the tab is shown: the next run takes the new ID.
        QVERIFY(makeSqlCipherFileIn(dbPath(), kKey, "UPDATE productinfo SET oemid = 'NEW2';"));
        QSignalSpy finished(&tab, &SetOEMID::provisioningFinished);
        // No device answers, so the run finds none and ends, but on starting it reloads the
        // database changed in place and takes NEW2.
        child<QPushButton>(tab, "searchbtn")->click();
        QVERIFY(finished.wait(30000));
        QCOMPARE(tab.provisioner()->oemId(), QStringLiteral("NEW2"));
        QCOMPARE(child<QLabel>(tab, "label")->text(), QStringLiteral("NEW2"));

        // It goes away: the next run is refused again, and the label no longer names an ID.
        QVERIFY(QFile::remove(dbPath()));
        // The file is gone, so this run is refused with a second "No liscen file" box.
        child<QPushButton>(tab, "searchbtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.others().size(), 2, 30000);
        QCOMPARE(boxes.others()[1].text, QStringLiteral("No liscen file"));
        QCOMPARE(child<QLabel>(tab, "label")->text(), QString());
    }

    // The key comes from Config.ini.
    void databaseKeySetting()
    {
        QVERIFY(makeSqlCipherFile(dbPath(), "Other77", productTableSql({"KEYED"}), nullptr));
        {
            SetOEMID tab;
            tab.loadProductInfo();
            QCOMPARE(tab.productDb().dbState(), QStringLiteral("others"));
            QCOMPARE(child<QLabel>(tab, "label")->text(), QString());
        }
        // The key is read by the time loadProductInfo returns, so it is set before the load and
        // put back to kKey at once afterwards, leaving the loaded state in place while later tests
        // use kKey.
        Settings::setValue(Setting::ProductDbKey, QStringLiteral("Other77"));
        SetOEMID tab;
        tab.loadProductInfo();
        Settings::setValue(Setting::ProductDbKey, QString::fromLatin1(kKey));
        QCOMPARE(tab.productDb().dbState(), QStringLiteral("ok"));
        QCOMPARE(child<QLabel>(tab, "label")->text(), QStringLiteral("KEYED"));
    }
};

// QTEST_MAIN makes a QApplication here, which the widgets and message boxes need.
QTEST_MAIN(TestOemTabProvision)
#include "tst_oemtab_provision.moc"
