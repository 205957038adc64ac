// The logo tab's batches against simulated recorders: "Modify" burns a package into
// several devices at once (cramfs and squashfs), each failure shows its own text and the
// batch goes on, the wait cursor comes back when every device has ended; "GetLogoPrograms"
// leaves one file per device in LogoBin; the app-link check on a click; the link fields
// saved; a second press refused; the batch reset and reboot.
#include "tabs/tabdriver.h"

#include "common/devsimfixture.h"
#include "device/cbatchdealthread.h"
#include "device/devicestore.h"
#include "device/logintexts.h"
#include "logo/logopackage.h"
#include "logo/logoupgradeengine.h"
#include "logo/upgradelogowidget.h"
#include "sdk/sdk.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

constexpr const char *kPrefix = "https://apps.apple.com/app/";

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

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
        return tab.table()->model()->rowCount() == 9;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        QBuffer buffer(&m_boot);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "JPG"));
        QFile boot(file("boot.jpg"));
        QVERIFY(boot.open(QIODevice::WriteOnly));
        boot.write(m_boot);
        boot.close();

        QVERIFY2(m_sim.start({recorder("cram1", 1, {{"hardware", "HWA"}, {"buildDate", "2020-01-13"}, {"appLinkIos", true}}),
                              recorder("cram2", 2, {{"hardware", "HWA"}}),
                              recorder("squash", 3, {{"logoFs", "squashfs"}, {"logoStart", "0x100000"},
                                                     {"logoEnd", "0x200000"}}),
                              recorder("old", 4, {{"buildDate", "2020-01-12"}}),
                              recorder("noios", 5, {{"appLinkIos", false}}),
                              recorder("small", 6, {{"logoStart", "0x1000"}, {"logoEnd", "0x1100"}}),
                              recorder("silent61", 7, {{"faults", QJsonObject{{"silent", QJsonArray{"getconfig.61"}}}}}),
                              recorder("badpw", 8, {{"users", QJsonArray{QJsonObject{{"name", "admin"}, {"password", "x"}}}}}),
                              recorder("spare", 9)}),
                 qPrintable(m_sim.error()));
    }

    void appLinkCheckOnAClick()
    {
        UpgradeLogoWidget tab;
        QVERIFY(prepare(tab));
        auto *group = child<QGroupBox>(tab, "groupBoxLink");
        auto *ios = child<QLineEdit>(tab, "lineEditIOS");
        click(tab, 4);  // built 2020-01-12
        QVERIFY(!group->isEnabled());
        QCOMPARE(status(tab, 4), QStringLiteral("Login Success"));
        click(tab, 1);  // built 2020-01-13, offers an iOS link
        QVERIFY(group->isEnabled());
        QVERIFY(!ios->isHidden());
        QCOMPARE(child<QLabel>(tab, "labelAndroid")->text(), QStringLiteral("Android App Link"));
        click(tab, 5);  // no iOS link
        QVERIFY(group->isEnabled());
        QVERIFY(ios->isHidden());
        QCOMPARE(child<QLabel>(tab, "labelAndroid")->text(), QStringLiteral("App Link"));
        click(tab, 8);  // wrong password
        QCOMPARE(status(tab, 8), loginErrorText(SDK_ERR_PASSWORD, "UpgradeLogoWidget"));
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
        QTRY_COMPARE_WITH_TIMEOUT(status(tab, 3), QStringLiteral("Upgrade Success"), 10000);
        QCOMPARE(status(tab, 1), QStringLiteral("Upgrade Success"));
        QCOMPARE(status(tab, 2), QStringLiteral("Upgrade Success"));
        QCOMPARE(status(tab, 6), QStringLiteral("Make Program Failed"));
        QVERIFY2(status(tab, 7).startsWith(QStringLiteral("Get Upgrade information failed,ErrorCode:")), qPrintable(status(tab, 7)));
        QCOMPARE(status(tab, 8), loginErrorText(SDK_ERR_PASSWORD, "UpgradeLogoWidget"));
        QCOMPARE(tab.engine()->finishedCount(), 6);

        // Each device accepted and kept the pictures; the one that offers iOS got both links.
        for (const char *name : {"cram1", "cram2", "squash"}) {
            const QJsonArray upgrades = m_sim.state(name)["upgrades"].toArray();
            QCOMPARE(upgrades.size(), 1);
            QCOMPARE(upgrades[0].toObject()["status"].toString(), QStringLiteral("success"));
            QCOMPARE(readFile(m_sim.deviceDir(name) + "/logo/h264dvr.jpg"), m_boot);
        }
        const LogoLinks links{"A", "I", true, kPrefix};
        QCOMPARE(readFile(m_sim.deviceDir("cram1") + "/logo/" + kAppLinkFileName), appLinkFileText(links));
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
        tick(tab, {1, 3, 4});
        g_shownPrograms.clear();
        g_previousHandler = qInstallMessageHandler(recordShownPrograms);
        child<QPushButton>(tab, "btnGeneral")->click();
        QVERIFY(tab.engine()->isWorkerRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!tab.engine()->isWorkerRunning(), 60000);
        QStringList files = QDir(file("LogoBin")).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files, QStringList({"HW-TEST_V1.0.0.TEST_2020-01-12_Logo.bin", "HW-TEST_V1.0.0.TEST_2021-03-04_Logo.bin",
                                   "HWA_V1.0.0.TEST_2020-01-13_Logo.bin"}));
        for (int last : {1, 3, 4})
            QCOMPARE(status(tab, last), QStringLiteral("Login Success"));
        QTRY_COMPARE_WITH_TIMEOUT(g_shownPrograms.size(), 3, 30000);
        qInstallMessageHandler(g_previousHandler);
        QCOMPARE(g_shownPrograms, QStringList({file("LogoBin/HWA_V1.0.0.TEST_2020-01-13_Logo.bin"),
                                               file("LogoBin/HW-TEST_V1.0.0.TEST_2021-03-04_Logo.bin"),
                                               file("LogoBin/HW-TEST_V1.0.0.TEST_2020-01-12_Logo.bin")}));
        QCOMPARE(tab.cursor().shape(), Qt::ArrowCursor);  // building for the operator never waits
        QVERIFY(QDir(file("Image")).isEmpty());
        QVERIFY(QDir(file("LogoTmp")).isEmpty());
        QCOMPARE(m_sim.state("old")["upgrades"].toArray().size(), 0);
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
};

QTEST_MAIN(TestLogoTabBatch)
#include "tst_logotab_batch.moc"
