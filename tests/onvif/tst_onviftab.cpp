// The ONVIF tab against simulated cameras: the table a search fills, upgrades that end
// well and badly with their phases in the rows and the batch summary, the factory
// default's question, the refusal of a second job while one runs, and the main window's
// close question and title for the tab's batch.
#include "app/brevik.h"
#include "common/closequestion.h"
#include "common/devsimfixture.h"
#include "common/dialogdriver.h"
#include "device/devicestore.h"
#include "device/ui/batchtally.h"
#include "device/ui/devicetablecontroller.h"
#include "device/ui/statuscelldelegate.h"
#include "onvif/onviftab.h"
#include "widgets/messagebox.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

using brevik::onvif::OnvifEngine;

namespace {

constexpr int kStatus = 7;
constexpr int kFirmware = 5;
const QString kStillRunning = QStringLiteral("The previous operation is still running, please wait");

QJsonObject camera(const QString &name, const QString &ip)
{
    return QJsonObject{{"name", name}, {"ip", ip}, {"port", 8080}, {"manufacturer", "Maker " + name},
                       {"model", "M-" + name}, {"firmware", "1.2"}, {"firmwareAfter", "1.3"},
                       {"serial", "SN-" + name}, {"hardwareId", "HW-" + name},
                       {"mac", "02:0b:00:00:00:" + ip.section('.', 3).rightJustified(2, '0')},
                       {"password", "secret"}, {"scopeName", "Cam " + name}, {"scopeHardware", "HW " + name},
                       {"oldAnswerMs", 200}, {"downMs", 600}, {"expectedDownTime", 1}};
}

QJsonObject with(QJsonObject o, const QString &key, const QJsonValue &v)
{
    o[key] = v;
    return o;
}

QJsonObject faulty(const QJsonObject &o, const QString &fault, const QJsonValue &v)
{
    return with(o, "faults", QJsonObject{{fault, v}});
}

QPushButton *button(OnvifTab &tab, const char *name)
{
    return tab.findChild<QPushButton *>(QLatin1String(name));
}

// Types the login, searches and waits until the search has ended and the table shows it.
bool search(OnvifTab &tab, const QString &password = QStringLiteral("secret"))
{
    tab.setSearchWaitMs(1200);
    tab.findChild<QLineEdit *>("lineEditPassword")->setText(password);
    QSignalSpy finished(tab.engine(), &OnvifEngine::searchFinished);
    button(tab, "SearchButton")->click();
    if (!finished.wait(30000))
        return false;
    // The last texts reach the model with the next repaint.
    return QTest::qWaitFor([&] { return button(tab, "SearchButton")->isEnabled(); }, 5000)
        && QTest::qWaitFor([&] {
               QStandardItemModel *m = tab.table()->model();
               for (int r = 0; r < m->rowCount(); ++r)
                   if (m->item(r, kStatus)->text() == QLatin1String("reading its information"))
                       return false;
               return true;
           }, 5000);
}

// The rows by IP address: every cell's text.
QMap<QString, QStringList> rowsByIp(OnvifTab &tab)
{
    QMap<QString, QStringList> rows;
    QStandardItemModel *m = tab.table()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->item(r, c)->text();
        rows.insert(cells.at(2), cells);
    }
    return rows;
}

int rowOf(OnvifTab &tab, const QString &ip)
{
    QStandardItemModel *m = tab.table()->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->item(r, 2)->text() == ip)
            return r;
    return -1;
}

void tick(OnvifTab &tab, const QStringList &ips)
{
    for (const QString &ip : ips)
        tab.table()->model()->item(rowOf(tab, ip), 0)->setCheckState(Qt::Checked);
}

// Presses a button and returns the texts of the boxes it showed, each answered with its
// first button.
QStringList press(OnvifTab &tab, const char *name)
{
    BoxAnswerer boxes;
    button(tab, name)->click();
    QStringList texts;
    for (const ShownBox &b : boxes.shown)
        texts << b.text;
    return texts;
}

// Every status text written to a row, in order (the model keeps only the latest of each
// repaint).
class StatusLog : public QObject
{
public:
    explicit StatusLog(DeviceStore *store)
    {
        connect(store, &DeviceStore::cellTextChanged, this, [this](int row, int column, const QString &text) {
            if (column == kStatus)
                texts[row] << text;
        }, Qt::DirectConnection);
    }
    QHash<int, QStringList> texts;
};

int outcome(OnvifTab &tab, int row)
{
    return tab.table()->model()->item(row, kStatus)->data(StatusCellDelegate::OutcomeRole).toInt();
}

int fullUploads(const DevSimFixture &sim, const QString &name, int bytes)
{
    int n = 0;
    for (const QJsonValue &u : sim.state(name)["uploads"].toArray())
        n += u.toObject()["bytes"].toInt() == bytes;
    return n;
}

} // namespace

class TestOnvifTab : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_appDir;
    QString m_firmware;
    static constexpr int kFirmwareBytes = 1024 * 1024 + 3;

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        qputenv("BREVIK_APP_DIR", m_appDir.path().toLocal8Bit());
        m_firmware = m_appDir.filePath("camera-fw.bin");
        QFile f(m_firmware);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(kFirmwareBytes, 'f'));
    }

    // The search lists every camera with what it says about itself; one that refuses the
    // login keeps its name and address and says why, in red.
    void searchFillsTheTable()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({}, 15000,
                           {camera("a", "127.0.178.1"),
                            with(with(with(camera("b", "127.0.178.2"), "auth", "digest"), "digestAlgorithm", "SHA-256"),
                                 "clockOffset", 3600),
                            with(camera("c", "127.0.178.3"), "password", "its own")}),
                 qPrintable(sim.error()));
        OnvifTab tab;
        QCOMPARE(tab.findChild<QLineEdit *>("lineEditPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(tab.findChild<QLineEdit *>("lineEditUser")->text(), QStringLiteral("admin"));
        QVERIFY(search(tab));

        const QMap<QString, QStringList> rows = rowsByIp(tab);
        QCOMPARE(rows.size(), 3);
        const auto withoutNumber = [](QStringList cells) { return cells.mid(1); };
        QCOMPARE(withoutNumber(rows["127.0.178.1"]),
                 (QStringList{"Cam a", "127.0.178.1", "Maker a", "M-a", "1.2", "02:0b:00:00:00:01", "ready"}));
        QCOMPARE(withoutNumber(rows["127.0.178.2"]),
                 (QStringList{"Cam b", "127.0.178.2", "Maker b", "M-b", "1.2", "02:0b:00:00:00:02", "ready"}));
        QCOMPARE(withoutNumber(rows["127.0.178.3"]),
                 (QStringList{"Cam c", "127.0.178.3", "", "", "", "",
                              "The camera refused the user name or password"}));
        QStandardItemModel *model = tab.table()->model();
        for (int r = 0; r < 3; ++r)
            QCOMPARE(model->item(r, 0)->text(), QString::number(r + 1));
        QTRY_COMPARE(outcome(tab, rowOf(tab, "127.0.178.3")), int(StatusCellDelegate::Failed));
        QCOMPARE(outcome(tab, rowOf(tab, "127.0.178.1")), 0);
        QCOMPARE(tab.deviceCount()->text(), QStringLiteral("3 devices, 0 ticked"));

        button(tab, "selectBtn")->click();
        QCOMPARE(tab.deviceCount()->text(), QStringLiteral("3 devices, 3 ticked"));
        QCOMPARE(button(tab, "selectBtn")->text(), QStringLiteral("UnSelectAll"));
        // Searched again, the cameras come back unticked, the button's caption afresh.
        QVERIFY(search(tab));
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(tab.deviceCount()->text(), QStringLiteral("3 devices, 0 ticked"));
        QCOMPARE(button(tab, "selectBtn")->text(), QStringLiteral("SelectAll"));
    }

    // Two cameras, one with HTTP Digest: each row goes through the upload's percentages and
    // the wait to "upgraded 1.2 → 1.3", green, its firmware cell the new version, and the
    // summary counts both.
    void upgradeOfTwoCameras()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({}, 15000, {camera("u1", "127.0.178.10"), with(camera("u2", "127.0.178.11"), "auth", "digest")}),
                 qPrintable(sim.error()));
        OnvifTab tab;
        tab.setRebootWaitSecs(20);
        QVERIFY(search(tab));
        tick(tab, {"127.0.178.10", "127.0.178.11"});
        tab.setFirmwareFile(m_firmware);
        StatusLog log(tab.table()->store());
        QSignalSpy finished(&tab, &DeviceTab::batchFinished);
        QCOMPARE(press(tab, "upgradeBtn"), QStringList());
        QCOMPARE(tab.devicesStillUpgrading(), 2);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first(), (QVariantList{2, 0}));
        QCOMPARE(tab.batchSummary()->text(), QStringLiteral("Batch finished: 2 succeeded, 0 failed"));
        QVERIFY(tab.batchSummary()->isVisibleTo(&tab));

        for (const QString &ip : {QStringLiteral("127.0.178.10"), QStringLiteral("127.0.178.11")}) {
            const int row = rowOf(tab, ip);
            const QStringList texts = log.texts.value(row);
            QCOMPARE(texts.first(), QStringLiteral("queued"));
            QCOMPARE(texts.at(1), QStringLiteral("connecting"));
            QCOMPARE(texts.at(2), QStringLiteral("connected, firmware 1.2"));
            QVERIFY2(texts.contains("uploading 0%") && texts.contains("uploading 100%"), qPrintable(texts.join('|')));
            QCOMPARE(texts.at(texts.size() - 2), QStringLiteral("waiting for the camera"));
            QCOMPARE(texts.last(), QStringLiteral("upgraded 1.2 → 1.3"));
            QTRY_COMPARE(tab.table()->model()->item(row, kStatus)->text(), QStringLiteral("upgraded 1.2 → 1.3"));
            QTRY_COMPARE(outcome(tab, row), int(StatusCellDelegate::Succeeded));
            QCOMPARE(tab.table()->model()->item(row, kFirmware)->text(), QStringLiteral("1.3"));
        }
        QCOMPARE(fullUploads(sim, "u1", kFirmwareBytes), 1);
        QCOMPARE(fullUploads(sim, "u2", kFirmwareBytes), 1);
        QVERIFY(sim.waitForState("u2", [](const QJsonObject &st) { return st["firmware"] == "1.3"; }));
    }

    // Beside a camera that upgrades, a failing one ends in red with its reason and counts
    // as failed.
    void failingCameraEndsWithItsReason_data()
    {
        QTest::addColumn<QJsonObject>("bad");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("uploads"); // what the failing camera received in full

        const QJsonObject base = camera("bad", "127.0.178.21");
        QTest::newRow("refused upload") << faulty(base, "refuseUpload", 415)
            << "The camera refused the firmware (HTTP 415): Firmware image not valid for this model" << 0;
        QTest::newRow("no HTTP upgrade") << faulty(base, "noHttpUpgrade", true)
            << "The camera offers no HTTP firmware upgrade; nothing uploaded" << 0;
        QTest::newRow("never back") << faulty(base, "neverBack", true) << "The camera did not come back" << 1;
        QTest::newRow("its own password") << with(base, "password", "other")
            << "The camera refused the user name or password" << 0;
    }
    void failingCameraEndsWithItsReason()
    {
        QFETCH(QJsonObject, bad);
        QFETCH(QString, reason);
        QFETCH(int, uploads);
        DevSimFixture sim;
        QVERIFY2(sim.start({}, 15000, {camera("good", "127.0.178.20"), bad}), qPrintable(sim.error()));
        OnvifTab tab;
        tab.setRebootWaitSecs(1);
        QVERIFY(search(tab));
        QCOMPARE(tab.table()->model()->rowCount(), 2);
        button(tab, "selectBtn")->click();
        tab.setFirmwareFile(m_firmware);
        QSignalSpy finished(&tab, &DeviceTab::batchFinished);
        QCOMPARE(press(tab, "upgradeBtn"), QStringList());
        QVERIFY(finished.wait(60000));
        QCOMPARE(tab.batchSummary()->text(), QStringLiteral("Batch finished: 1 succeeded, 1 failed"));
        const int badRow = rowOf(tab, "127.0.178.21");
        QTRY_COMPARE(tab.table()->model()->item(badRow, kStatus)->text(), reason);
        QTRY_COMPARE(outcome(tab, badRow), int(StatusCellDelegate::Failed));
        QTRY_COMPARE(tab.table()->model()->item(rowOf(tab, "127.0.178.20"), kStatus)->text(),
                     QStringLiteral("upgraded 1.2 → 1.3"));
        QCOMPARE(fullUploads(sim, "bad", kFirmwareBytes), uploads);
    }

    // The question names how many cameras and which kind; Cancel (or Escape, or Enter on the
    // focused first button) sends nothing and starts no batch, the confirmation resets
    // exactly the ticked cameras.
    void factoryDefaultAsksFirst_data()
    {
        QTest::addColumn<bool>("hard");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("question");
        const QString soft = "Restore the soft factory default of 2 camera(s)? Their settings are erased; the "
                             "network settings are kept.";
        const QString hard = "Restore the hard factory default of 2 camera(s)? Every setting is erased, the network "
                             "settings too, so they may no longer be reachable at their addresses.";
        QTest::newRow("soft, cancelled") << false << "Cancel" << soft;
        QTest::newRow("hard, escaped") << true << "Escape" << hard;
        QTest::newRow("hard, Enter") << true << "Enter" << hard;
        QTest::newRow("soft") << false << "Factory default" << soft;
        QTest::newRow("hard") << true << "Factory default" << hard;
    }
    void factoryDefaultAsksFirst()
    {
        QFETCH(bool, hard);
        QFETCH(QString, answer);
        QFETCH(QString, question);
        DevSimFixture sim;
        QVERIFY2(sim.start({}, 15000, {camera("r1", "127.0.178.30"), with(camera("r2", "127.0.178.31"), "auth", "digest"),
                                       camera("r3", "127.0.178.32")}),
                 qPrintable(sim.error()));
        OnvifTab tab;
        QVERIFY(search(tab));
        tick(tab, {"127.0.178.30", "127.0.178.31"});
        tab.findChild<QComboBox *>("resetKind")->setCurrentIndex(hard ? 1 : 0);
        // The search's two requests with a token (information, interfaces), once written.
        QVERIFY(sim.waitForState("r1", [](const QJsonObject &st) { return st["tokenRequests"] == 2; }));

        QString asked;
        QStringList buttons;
        onNextDialog<CMessageBox>([&](CMessageBox *box) {
            asked = box->text();
            for (QAbstractButton *b : messageBoxButtons(box))
                buttons << b->text();
            if (answer == QLatin1String("Escape"))
                return QTest::keyClick(box->panel(), Qt::Key_Escape);
            if (answer == QLatin1String("Enter"))
                return QTest::keyClick(messageBoxButtons(box).first(), Qt::Key_Return); // the focused one
            for (QAbstractButton *b : messageBoxButtons(box))
                if (b->text() == answer)
                    b->click();
        });
        QSignalSpy finished(&tab, &DeviceTab::batchFinished);
        button(tab, "resetBtn")->click();
        QCOMPARE(asked, question);
        // Cancel has the focus: Enter erases nothing.
        QCOMPARE(buttons, (QStringList{"Cancel", "Factory default"}));

        if (answer != QLatin1String("Factory default")) {
            QCOMPARE(tab.devicesStillUpgrading(), 0);
            QVERIFY(!tab.engine()->isBusy());
            QCOMPARE(tab.table()->model()->item(rowOf(tab, "127.0.178.30"), kStatus)->text(), QStringLiteral("ready"));
            QCOMPARE(sim.state("r1")["tokenRequests"].toInt(), 2);
            QCOMPARE(sim.state("r1")["factoryDefaults"].toArray().size(), 0);
            QCOMPARE(sim.state("r2")["factoryDefaults"].toArray().size(), 0);
            return;
        }
        QVERIFY(finished.wait(30000));
        QCOMPARE(tab.batchSummary()->text(), QStringLiteral("Batch finished: 2 succeeded, 0 failed"));
        // The camera answers before it writes its state.
        const QJsonArray kind{hard ? "Hard" : "Soft"};
        for (const char *name : {"r1", "r2"})
            QVERIFY(sim.waitForState(name, [&](const QJsonObject &st) { return st["factoryDefaults"] == kind; }));
        QCOMPARE(sim.state("r3")["factoryDefaults"].toArray().size(), 0);
        QTRY_COMPARE(tab.table()->model()->item(rowOf(tab, "127.0.178.31"), kStatus)->text(),
                     hard ? QStringLiteral("hard factory default, restarting")
                          : QStringLiteral("soft factory default, restarting"));
    }

    // While the tab's job runs (its search, then an upgrade) every button that would start
    // another is refused with the tab's prompt and sends nothing; the table stays.
    void everyButtonRefusedWhileAJobRuns()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({}, 15000, {faulty(camera("slow", "127.0.178.40"), "slowFlash", true)}),
                 qPrintable(sim.error()));
        OnvifTab tab;
        tab.setRebootWaitSecs(20);
        tab.setFirmwareFile(m_firmware);

        // Mid-search: Search itself is held (disabled), the others are refused.
        tab.setSearchWaitMs(1500);
        tab.findChild<QLineEdit *>("lineEditPassword")->setText("secret");
        QSignalSpy searched(tab.engine(), &OnvifEngine::searchFinished);
        button(tab, "SearchButton")->click();
        QVERIFY(!button(tab, "SearchButton")->isEnabled());
        for (const char *name : {"upgradeBtn", "rebootBtn", "resetBtn"})
            QCOMPARE(press(tab, name), QStringList{kStillRunning});
        QVERIFY(searched.wait(30000));
        QTRY_VERIFY(button(tab, "SearchButton")->isEnabled());
        QCOMPARE(tab.table()->model()->rowCount(), 1);

        tick(tab, {"127.0.178.40"});
        QCOMPARE(press(tab, "upgradeBtn"), QStringList());
        // Down for its announced time and three seconds more: long enough to press again.
        for (const char *name : {"upgradeBtn", "SearchButton", "rebootBtn", "resetBtn"}) {
            QCOMPARE(press(tab, name), QStringList{kStillRunning});
            QCOMPARE(tab.table()->model()->rowCount(), 1);
        }
        QCOMPARE(tab.devicesStillUpgrading(), 1);
        QSignalSpy finished(&tab, &DeviceTab::batchFinished);
        QVERIFY(finished.wait(60000));
        QCOMPARE(tab.batchSummary()->text(), QStringLiteral("Batch finished: 1 succeeded, 0 failed"));
        QCOMPARE(fullUploads(sim, "slow", kFirmwareBytes), 1);
        QCOMPARE(sim.state("slow")["reboots"].toInt(), 0);
        QCOMPARE(sim.state("slow")["factoryDefaults"].toArray().size(), 0);
        // Once it has ended, the next press is taken.
        QTRY_VERIFY(!tab.engine()->isBusy());
        QCOMPARE(press(tab, "rebootBtn"), QStringList());
        QVERIFY(sim.waitForState("slow", [](const QJsonObject &s) { return s["reboots"].toInt() == 1; }, 30000));
    }

    // Keys a hurried operator presses do nothing behind his back: Escape leaves the tab
    // shown, Enter after the password starts nothing, and the focus that Search gives up
    // does not land on another button.
    void keysActOnNothing()
    {
        OnvifTab tab;
        tab.setSearchWaitMs(300);
        tab.setFirmwareFile(m_firmware);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        auto *password = tab.findChild<QLineEdit *>("lineEditPassword");
        password->setFocus();
        BoxAnswerer boxes;
        QTest::keyClicks(password, "secret");
        QTest::keyClick(password, Qt::Key_Return);
        QTest::keyClick(password, Qt::Key_Escape);
        QVERIFY(tab.isVisible());
        QCOMPARE(boxes.shown.size(), 0);

        QSignalSpy finished(tab.engine(), &OnvifEngine::searchFinished);
        button(tab, "SearchButton")->setFocus();
        QTest::keyClick(button(tab, "SearchButton"), Qt::Key_Space);
        QVERIFY(!qobject_cast<QPushButton *>(QApplication::focusWidget()));
        QVERIFY(finished.wait(30000));
        QCOMPARE(boxes.shown.size(), 0);
    }

    // The main window counts the tab's running cameras before it closes, and tells the
    // batch's end in its title while it is not the active window.
    void mainWindowCountsTheTab()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({}, 15000, {faulty(camera("m", "127.0.178.50"), "slowFlash", true)}),
                 qPrintable(sim.error()));
        CBrevik w;
        auto *tab = w.findChild<OnvifTab *>();
        QVERIFY(tab);
        QCOMPARE(w.tabWidget()->tabText(w.tabWidget()->indexOf(tab)), QStringLiteral("ONVIF"));
        tab->setRebootWaitSecs(20);
        QVERIFY(search(*tab));
        tick(*tab, {"127.0.178.50"});
        tab->setFirmwareFile(m_firmware);
        QCOMPARE(press(*tab, "upgradeBtn"), QStringList());
        QCOMPARE(w.devicesStillUpgrading(), 1);
        checkCloseAcrossOneDeviceBatch(w, QStringLiteral("ONVIF"), 60000);
    }
};

QTEST_MAIN(TestOnvifTab)
#include "tst_onviftab.moc"
