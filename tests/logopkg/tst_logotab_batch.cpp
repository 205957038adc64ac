// The logo tab's batches against simulated recorders: "Modify" burns a package into
// several devices at once (cramfs and squashfs), each failure shows its own text and the
// batch goes on, the wait cursor comes back when every device has ended; "GetLogoPrograms"
// leaves one file per device in LogoBin, names it in the device's row and the folder in the
// summary; the app-link check on a click, which a tick of the box is not; the typed links
// reach every ticked device that takes them; the link fields saved; a second press
// refused; the batch reset and reboot, and no search or added row while a reboot runs.
#include "tabs/tabdriver.h"
#include "common/jpegpicture.h"

#include "common/devsimfixture.h"
#include "device/cbatchdealthread.h"
#include "device/devicestore.h"
#include "device/logintexts.h"
#include "device/ui/statuscelldelegate.h"
#include "logo/logopackage.h"
#include "logo/logoupgradeengine.h"
#include "logo/upgradelogowidget.h"
#include "sdk/sdk.h"
#include "widgets/logindlg.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace {

constexpr const char *kPrefix = "https://apps.apple.com/app/";
// Recorders that never answer a reboot: the reset and reboot thread waits out its whole
// wait on each, one after the other.
const QList<int> kDeaf{10, 11, 12};

QJsonObject recorder(const QString &name, int last, const QJsonObject &extra = {})
{
    QJsonObject d = DevSimFixture::device(name, QStringLiteral("127.0.132.%1").arg(last));
    d["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "pw"}}};
    d["burnMs"] = 200;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d[it.key()] = it.value();
    return d;
}

// The debug lines that name a built file: without a desktop that is all "show" does.
QStringList g_shownPrograms;
QtMessageHandler g_previousHandler = nullptr;
void recordShownPrograms(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("logo program: ")))
        g_shownPrograms << message.mid(14);
    g_previousHandler(type, context, message);
}

// Takes the place of the desktop's file manager for file: addresses.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestLogoTabBatch : public QObject
{
    Q_OBJECT

    QTemporaryDir m_appDir;
    DevSimFixture m_sim;
    QByteArray m_boot;

    QString file(const QString &name) const { return m_appDir.filePath(name); }
    template <typename T>
    static T *child(UpgradeLogoWidget &tab, const char *name) { return tab.findChild<T *>(QLatin1String(name)); }

    static int rowOf(UpgradeLogoWidget &tab, int last)
    {
        QStandardItemModel *m = tab.table()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->item(r, 1)->text() == QStringLiteral("127.0.132.%1").arg(last))
                return r;
        return -1;
    }
    static QString status(UpgradeLogoWidget &tab, int last) { return tab.table()->store()->cellText(rowOf(tab, last), 3); }
    // The end mark the status cell shows: -1 for none.
    static int outcome(UpgradeLogoWidget &tab, int last)
    {
        const QVariant mark = tab.table()->model()->item(rowOf(tab, last), 3)->data(StatusCellDelegate::OutcomeRole);
        return mark.isValid() ? mark.toInt() : -1;
    }
    static void tick(UpgradeLogoWidget &tab, const QList<int> &lasts)
    {
        QStandardItemModel *m = tab.table()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            m->item(r, 0)->setCheckState(Qt::Unchecked);
        for (int last : lasts)
            m->item(rowOf(tab, last), 0)->setCheckState(Qt::Checked);
    }
    static void click(UpgradeLogoWidget &tab, int last)
    {
        tab.on_tableView_clicked(tab.table()->model()->index(rowOf(tab, last), 1));
    }
    bool prepare(UpgradeLogoWidget &tab)
    {
        if (!searchWith(tab.table(), child<QPushButton>(tab, "SearchButton")))
            return false;
        child<QLineEdit>(tab, "lineEditPassword")->setText("pw");
        child<QLineEdit>(tab, "lineEditBoot")->setText(file("boot.jpg"));
        return tab.table()->model()->rowCount() == 12;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
        m_boot = jpegPicture(320, 240);
        QVERIFY(!m_boot.isEmpty());
        QVERIFY(writeFileBytes(file("boot.jpg"), m_boot));

        QJsonArray devices{recorder("cram1", 1, {{"hardware", "HWA"}, {"buildDate", "2020-01-13"}, {"appLinkIos", true}}),
                           recorder("cram2", 2, {{"hardware", "HWA"}}),
                           recorder("squash", 3, {{"logoFs", "squashfs"}, {"logoStart", "0x100000"},
                                                  {"logoEnd", "0x200000"}}),
                           recorder("old", 4, {{"buildDate", "2020-01-12"}}),
                           recorder("noios", 5, {{"appLinkIos", false}}),
                           recorder("small", 6, {{"logoStart", "0x1000"}, {"logoEnd", "0x1100"}}),
                           recorder("silent61", 7, {{"faults", QJsonObject{{"silent", QJsonArray{"getconfig.61"}}}}}),
                           recorder("badpw", 8, {{"users", QJsonArray{QJsonObject{{"name", "admin"}, {"password", "x"}}}}}),
                           recorder("spare", 9)};
        for (int last : kDeaf)
            devices << recorder(QStringLiteral("deaf%1").arg(last), last,
                                {{"faults", QJsonObject{{"silent", QJsonArray{"reboot"}}}}});
        QVERIFY2(m_sim.start(devices), qPrintable(m_sim.error()));
    }

    // A click tells in the device's row what it takes of the typed links; the fields stay
    // as typed, whatever the device.
    void appLinkCheckOnAClick()
    {
        UpgradeLogoWidget tab;
        QVERIFY(prepare(tab));
        auto *group = child<QGroupBox>(tab, "groupBoxLink");
        auto *ios = child<QLineEdit>(tab, "lineEditIOS");
        ios->setText("typed");
        click(tab, 4);  // built 2020-01-12
        QCOMPARE(status(tab, 4), QStringLiteral("App link not taken: built before 20200113"));
        click(tab, 1);  // built 2020-01-13, offers an iOS link
        QCOMPARE(status(tab, 1), QStringLiteral("Takes app links for iOS and Android"));
        click(tab, 5);  // no iOS link
        QCOMPARE(status(tab, 5), QStringLiteral("Takes one app link, none for iOS"));
        QVERIFY(group->isEnabled());
        QVERIFY(!ios->isHidden());
        QCOMPARE(ios->text(), QStringLiteral("typed"));
        QCOMPARE(child<QLabel>(tab, "labelAndroid")->text(), QStringLiteral("Android App Link"));
        click(tab, 8);  // wrong password
        QCOMPARE(status(tab, 8), loginErrorText(SDK_ERR_PASSWORD, "UpgradeLogoWidget"));
    }

    // Ticking a row's box with the mouse logs in to nothing and checks nothing; a click
    // elsewhere on the row does.
    void tickingIsNotAClick()
    {
        UpgradeLogoWidget tab;
        QVERIFY(prepare(tab));
        tab.resize(1100, 760);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        auto *view = child<QTableView>(tab, "tableView");
        const QModelIndex box = view->model()->index(rowOf(tab, 4), 0);
        const QRect cell = view->visualRect(box);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = cell;
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = box.data().toString();
        const QRect indicator = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, indicator.center());
        QTRY_VERIFY(tab.table()->isChecked(rowOf(tab, 4)));
        QCoreApplication::processEvents();
        QCOMPARE(status(tab, 4), QString());
        DEV_INFO dev;
        QVERIFY(tab.table()->store()->getDevInfo(rowOf(tab, 4), 0, &dev));
        QCOMPARE(dev.loginId, 0);

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(box.siblingAtColumn(1)).center());
        QTRY_COMPARE(status(tab, 4), QStringLiteral("App link not taken: built before 20200113"));
        QVERIFY(tab.table()->isChecked(rowOf(tab, 4)));
    }

    void modifyBurnsIntoSeveralDevices()
    {
        UpgradeLogoWidget tab;
        QVERIFY(prepare(tab));
        click(tab, 1);
        child<QLineEdit>(tab, "lineEditAndroid")->setText("A");
        child<QLineEdit>(tab, "lineEditIOS")->setText("I");
        tick(tab, {1, 2, 3, 6, 7, 8});
        child<QPushButton>(tab, "BtnModify")->click();
        QCOMPARE(tab.cursor().shape(), Qt::WaitCursor);

        QTRY_COMPARE_WITH_TIMEOUT(tab.cursor().shape(), Qt::ArrowCursor, 90000);
        // The two that offer no iOS link took the Android one and say so.
        const QString noIos = QStringLiteral("Upgrade Success; iOS app link not taken: the device offers none");
        QTRY_COMPARE_WITH_TIMEOUT(status(tab, 3), noIos, 10000);
        QCOMPARE(status(tab, 1), QStringLiteral("Upgrade Success"));
        QCOMPARE(status(tab, 2), noIos);
        QCOMPARE(status(tab, 6), QStringLiteral("Make Program Failed"));
        QVERIFY2(status(tab, 7).startsWith(QStringLiteral("Get Upgrade information failed,ErrorCode:")), qPrintable(status(tab, 7)));
        QCOMPARE(status(tab, 8), loginErrorText(SDK_ERR_PASSWORD, "UpgradeLogoWidget"));
        QCOMPARE(tab.engine()->finishedCount(), 6);

        // Each device accepted and kept the pictures; the one that offers iOS got both links.
        for (const char *name : {"cram1", "cram2", "squash"}) {
            const QJsonArray upgrades = m_sim.state(name)["upgrades"].toArray();
            QCOMPARE(upgrades.size(), 1);
            QCOMPARE(upgrades[0].toObject()["status"].toString(), QStringLiteral("success"));
            QCOMPARE(fileBytes(m_sim.deviceDir(name) + "/logo/h264dvr.jpg"), m_boot);
        }
        const LogoLinks links{"A", "I", true, kPrefix};
        QCOMPARE(fileBytes(m_sim.deviceDir("cram1") + "/logo/" + kAppLinkFileName), appLinkFileText(links));
        QCOMPARE(m_sim.state("small")["upgrades"].toArray().size(), 0);

        // The link fields went to Config.ini with the press.
        QSettings config(file("Config.ini"), QSettings::IniFormat);
        QCOMPARE(config.value("AppLink/IOS").toString(), QStringLiteral("I"));
        QCOMPARE(config.value("AppLink/Android").toString(), QStringLiteral("A"));
        UpgradeLogoWidget again;
        QCOMPARE(child<QLineEdit>(again, "lineEditAndroid")->text(), QStringLiteral("A"));
    }

    void modifyWithoutBootLogoStartsNothing()
    {
        UpgradeLogoWidget tab;
        QVERIFY(prepare(tab));
        child<QLineEdit>(tab, "lineEditBoot")->clear();
        child<QLineEdit>(tab, "lineEditAndroid")->setText("not saved");
        tick(tab, {9});
        BoxAnswerer boxes;
        child<QPushButton>(tab, "BtnModify")->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.shown.size(), 1, 30000);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Tips"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Please select logo first"));
        QVERIFY(!tab.engine()->isWorkerRunning());
        QCOMPARE(tab.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(status(tab, 9), QString());
        QVERIFY(QSettings(file("Config.ini"), QSettings::IniFormat).value("AppLink/Android").toString() != "not saved");
    }

    void secondPressWhileBuildingIsRefused()
    {
        UpgradeLogoWidget tab;
        QVERIFY(prepare(tab));
        tick(tab, {7});  // its missing answer keeps the worker busy for seconds
        BoxAnswerer boxes;
        child<QPushButton>(tab, "BtnModify")->click();
        QVERIFY(tab.engine()->isWorkerRunning());
        child<QPushButton>(tab, "btnGeneral")->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.shown.size(), 1, 30000);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Prompt"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("The previous operation is still running, please wait"));
        QTRY_COMPARE_WITH_TIMEOUT(tab.cursor().shape(), Qt::ArrowCursor, 30000);
    }

    void getLogoProgramsLeavesOneFilePerDevice()
    {
        UpgradeLogoWidget tab;
        QVERIFY(prepare(tab));
        child<QLineEdit>(tab, "lineEditAndroid")->setText("A");
        child<QLineEdit>(tab, "lineEditIOS")->clear();
        // The summary of an earlier Modify goes with the next press.
        QLabel *summary = tab.batchSummary();
        tick(tab, {8});
        child<QPushButton>(tab, "BtnModify")->click();
        QTRY_VERIFY_WITH_TIMEOUT(summary->isVisibleTo(&tab), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.engine()->isWorkerRunning(), 30000);
        tick(tab, {1, 3, 4});
        g_shownPrograms.clear();
        g_previousHandler = qInstallMessageHandler(recordShownPrograms);
        child<QPushButton>(tab, "btnGeneral")->click();
        QVERIFY(tab.engine()->isWorkerRunning());
        QVERIFY(!summary->isVisibleTo(&tab));
        QTRY_VERIFY_WITH_TIMEOUT(!tab.engine()->isWorkerRunning(), 60000);
        QStringList files = QDir(file("LogoBin")).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files, QStringList({"HW-TEST_V1.0.0.TEST_2020-01-12_Logo.bin", "HW-TEST_V1.0.0.TEST_2021-03-04_Logo.bin",
                                   "HWA_V1.0.0.TEST_2020-01-13_Logo.bin"}));
        // Each row names its file; the one built before 20200113 took none of the typed links.
        QTRY_COMPARE(status(tab, 1), QStringLiteral("Program built: HWA_V1.0.0.TEST_2020-01-13_Logo.bin"));
        QTRY_COMPARE(status(tab, 3), QStringLiteral("Program built: HW-TEST_V1.0.0.TEST_2021-03-04_Logo.bin"));
        QTRY_COMPARE(status(tab, 4), QStringLiteral("Program built: HW-TEST_V1.0.0.TEST_2020-01-12_Logo.bin; "
                                                    "App link not taken: built before 20200113"));
        for (int last : {1, 3, 4})
            QTRY_COMPARE(outcome(tab, last), int(StatusCellDelegate::Succeeded));
        QTRY_COMPARE_WITH_TIMEOUT(g_shownPrograms.size(), 3, 30000);
        qInstallMessageHandler(g_previousHandler);
        QCOMPARE(g_shownPrograms, QStringList({file("LogoBin/HWA_V1.0.0.TEST_2020-01-13_Logo.bin"),
                                               file("LogoBin/HW-TEST_V1.0.0.TEST_2021-03-04_Logo.bin"),
                                               file("LogoBin/HW-TEST_V1.0.0.TEST_2020-01-12_Logo.bin")}));
        QCOMPARE(tab.cursor().shape(), Qt::ArrowCursor);  // building for the operator never waits
        QVERIFY(QDir(file("Image")).isEmpty());
        QVERIFY(QDir(file("LogoTmp")).isEmpty());
        QCOMPARE(m_sim.state("old")["upgrades"].toArray().size(), 0);

        // The summary names the folder, as a link that opens it in the file manager.
        QTRY_VERIFY_WITH_TIMEOUT(summary->isVisibleTo(&tab), 30000);
        const QString folder = QDir::toNativeSeparators(file("LogoBin"));
        QVERIFY2(summary->text().startsWith(QStringLiteral("Batch finished: 3 succeeded, 0 failed")), qPrintable(summary->text()));
        QVERIFY2(summary->text().contains(QStringLiteral("Programs are in <a href=\"%1\">%2</a>")
                                              .arg(QUrl::fromLocalFile(file("LogoBin")).toString(), folder)),
                 qPrintable(summary->text()));
        UrlCatcher manager;
        QVERIFY(QMetaObject::invokeMethod(summary, "linkActivated", Q_ARG(QString, QUrl::fromLocalFile(file("LogoBin")).toString())));
        QCOMPARE(manager.opened, QList<QUrl>{QUrl::fromLocalFile(file("LogoBin"))});
    }

    void batchResetAndReboot()
    {
        UpgradeLogoWidget tab;
        QVERIFY(prepare(tab));
        {
            tick(tab, {});
            BoxAnswerer boxes;
            tab.BatchOpr(CBatchDealThread::Reboot);
            QTRY_COMPARE_WITH_TIMEOUT(boxes.shown.size(), 1, 30000);
            QCOMPARE(boxes.shown[0].text, QStringLiteral("Please Select a Device"));
        }
        click(tab, 9);  // logged in from the table before the batch
        tick(tab, {8, 9});
        tab.BatchOpr(CBatchDealThread::ResetConfig);
        QTRY_COMPARE_WITH_TIMEOUT(status(tab, 9), QStringLiteral("Reset Config Successfully"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(status(tab, 8), loginErrorText(SDK_ERR_PASSWORD, "UpgradeLogoWidget"), 30000);
        // Each mark goes with its row's text, which reaches the table after the mark is asked for.
        QTRY_COMPARE(outcome(tab, 9), int(StatusCellDelegate::Succeeded));
        QTRY_COMPARE(outcome(tab, 8), int(StatusCellDelegate::Failed));
        QCOMPARE(m_sim.state("spare")["resets"].toInt(), 1);
        // A success drops the table's own login.
        DEV_INFO dev;
        QVERIFY(tab.table()->store()->getDevInfo(rowOf(tab, 9), 0, &dev));
        QCOMPARE(dev.loginId, 0);

        QTRY_VERIFY_WITH_TIMEOUT(!tab.batchThread()->isRunning(), 30000);
        tick(tab, {9});
        tab.BatchOpr(CBatchDealThread::Reboot);
        QTRY_COMPARE_WITH_TIMEOUT(status(tab, 9), QStringLiteral("Reboot Successfully"), 20000);
        QVERIFY(m_sim.waitForState("spare", [](const QJsonObject &s) { return s["reboots"].toInt() == 1; }));
    }

    // A search or an added row while a reboot still runs would renumber the rows the reboot
    // writes its ends to: both are refused with the tab's prompt, and the rows keep their
    // places, until the reboot has ended; then both are taken.
    void tableChangeWhileRebootingIsRefused()
    {
        UpgradeLogoWidget tab;
        QVERIFY(prepare(tab));
        QStandardItemModel *model = tab.table()->model();
        const int listed = model->rowCount();
        QList<int> rows;
        for (int last : kDeaf)
            rows << rowOf(tab, last);
        QSignalSpy searchStarted(tab.table()->searchThread(), &QThread::started);
        // Add's dialog, should it open, is cancelled: the test never waits in it.
        const auto addDialogs = std::make_shared<int>(0);
        const auto press = [&](const char *button) {
            onNextDialog<LoginDlg>([addDialogs](LoginDlg *dlg) { ++*addDialogs; dlg->reject(); });
            BoxAnswerer boxes;
            child<QPushButton>(tab, button)->click();
            return boxes.shown;
        };

        // Logged in from the table with the typed password, as the batch's own login would
        // not be: the thread goes straight to the reboots.
        for (int last : kDeaf)
            click(tab, last);
        tick(tab, kDeaf);
        tab.BatchOpr(CBatchDealThread::Reboot);
        for (const char *button : {"SearchButton", "addBtn"}) {
            const QList<ShownBox> shown = press(button);
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].title, QStringLiteral("Prompt"));
            QCOMPARE(shown[0].text, QStringLiteral("The previous operation is still running, please wait"));
            QVERIFY(!tab.table()->searchThread()->isRunning());
            QCOMPARE(searchStarted.size(), 0);
            QCOMPARE(*addDialogs, 0);
            QCOMPARE(model->rowCount(), listed);
            for (int i = 0; i < kDeaf.size(); ++i)
                QCOMPARE(rowOf(tab, kDeaf[i]), rows[i]);
        }
        // Three unanswered reboots outlast the two presses by far; were it over already,
        // the presses would have proved nothing.
        QVERIFY(tab.batchThread()->isRunning());

        QTRY_VERIFY_WITH_TIMEOUT(!tab.batchThread()->isRunning(), 60000);
        for (int last : kDeaf) {
            QTRY_COMPARE(status(tab, last), QStringLiteral("Reboot Successfully"));
            QTRY_COMPARE(outcome(tab, last), int(StatusCellDelegate::Succeeded));
        }
        QVERIFY(press("addBtn").isEmpty());
        QCOMPARE(*addDialogs, 1);
        QVERIFY(press("SearchButton").isEmpty());
        QTRY_COMPARE(searchStarted.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.table()->searchThread()->isRunning(), 30000);
    }

    // What the operator typed reaches every ticked recorder that can take it, whichever
    // row was clicked or ticked last; one that cannot says so in its row.
    void typedLinksReachEveryDeviceThatTakesThem()
    {
        UpgradeLogoWidget tab;
        QVERIFY(prepare(tab));
        child<QLineEdit>(tab, "lineEditAndroid")->setText("A2");
        child<QLineEdit>(tab, "lineEditIOS")->setText("I2");
        click(tab, 5);  // offers no iOS link: the iOS field stays, with its text
        click(tab, 4);  // built too early: the fields stay usable
        const QList<int> ticked{1, 4, 5};
        const int upgradesBefore = m_sim.state("cram1")["upgrades"].toArray().size();
        tick(tab, ticked);
        child<QPushButton>(tab, "BtnModify")->click();
        QTRY_COMPARE_WITH_TIMEOUT(tab.cursor().shape(), Qt::ArrowCursor, 90000);
        QTRY_COMPARE_WITH_TIMEOUT(status(tab, 1), QStringLiteral("Upgrade Success"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(status(tab, 4), QStringLiteral("Upgrade Success; App link not taken: built before 20200113"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(status(tab, 5), QStringLiteral("Upgrade Success; iOS app link not taken: the device offers none"), 30000);
        // A note is part of its row's success: the mark stays with it.
        for (int last : ticked)
            QTRY_COMPARE(outcome(tab, last), int(StatusCellDelegate::Succeeded));

        QCOMPARE(m_sim.state("cram1")["upgrades"].toArray().size(), upgradesBefore + 1);
        const QString link = QStringLiteral("/logo/") + kAppLinkFileName;
        QCOMPARE(fileBytes(m_sim.deviceDir("cram1") + link), appLinkFileText({"A2", "I2", true, kPrefix}));
        QCOMPARE(fileBytes(m_sim.deviceDir("noios") + link), appLinkFileText({"A2", "I2", false, kPrefix}));
        QVERIFY(!QFile::exists(m_sim.deviceDir("old") + link));
        QCOMPARE(m_sim.state("old")["upgrades"].toArray().size(), 1);
    }
};

QTEST_MAIN(TestLogoTabBatch)
#include "tst_logotab_batch.moc"
