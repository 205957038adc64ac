// The upgrade tab's button: its prompts, and a batch with IP repair switched on in
// Config.ini, as an operator would run it; the two Browse buttons and their folders.
#include "common/dialogdriver.h"
#include "device/csearchdevicethread.h"
#include "device/devicestore.h"
#include "device/ui/devicetablecontroller.h"
#include "common/devsimfixture.h"
#include "upgrade/upgradeengine.h"
#include "upgrade/upgradewidget.h"
#include "common/packagemaker.h"
#include "widgets/messagebox.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

class TestUpgradeWidget : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_appDir;
    QString m_package;

    // Presses the upgrade button and returns the prompt it showed ("" when none). A prompt
    // is modal: it has been shown and answered by the time the click returns.
    static QString pressUpgrade(UpgradeWidget &tab)
    {
        BoxAnswerer boxes;
        tab.findChild<QPushButton *>("upgradeBtn")->click();
        return boxes.shown.isEmpty() ? QString() : boxes.shown.first().text;
    }

    static void search(UpgradeWidget &tab)
    {
        tab.table()->searchThread()->setWaitTime(1200);
        // A click while the last search's thread is still on its way out would start nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!tab.table()->searchThread()->isRunning(), 20000);
        QSignalSpy stopped(tab.table()->searchThread(), &CSearchDeviceThread::stop);
        tab.findChild<QPushButton *>("SearchButton")->click();
        QVERIFY(stopped.wait(15000));
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        qputenv("BREVIK_APP_DIR", m_appDir.path().toLocal8Bit());
        m_package = m_appDir.filePath("fw.bin");
        QVERIFY(packagemaker::writeZip(m_package, {{"InstallDesc", packagemaker::installDesc("HW-TEST", "romfs.img")},
                                                   {"romfs.img", packagemaker::pseudoRandom(300000, 5)}}));
    }

    // Each Browse opens where a file of its kind was last chosen ("/home" at first), and
    // puts the chosen path into its own field.
    void browseRemembersTheFolderOfItsKind()
    {
        QFile::remove(m_appDir.filePath("Config.ini"));
        QDir(m_appDir.path()).mkpath("configs");
        const QString cfg = m_appDir.filePath("configs/a.cfg");
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const auto browse = [](UpgradeWidget &tab, const char *button, const QString &chosen) {
            QString directory;
            onNextDialog<QFileDialog>([&](QFileDialog *d) {
                directory = d->directory().absolutePath();
                if (chosen.isEmpty())
                    return d->reject();
                d->findChild<QLineEdit *>("fileNameEdit")->setText(chosen);
                QMetaObject::invokeMethod(d, "accept");
            });
            tab.findChild<QPushButton *>(button)->click();
            return directory;
        };
        UpgradeWidget tab;
        QCOMPARE(browse(tab, "browseBtn", m_package), QStringLiteral("/home"));
        QCOMPARE(tab.findChild<QLineEdit *>("lineEditFileName")->text(), m_package);
        QCOMPARE(browse(tab, "browseCfgBtn", cfg), QStringLiteral("/home"));
        QCOMPARE(tab.findChild<QLineEdit *>("lineEditCfg")->text(), cfg);
        QCOMPARE(browse(tab, "browseBtn", QString()), QDir(m_appDir.path()).absolutePath());
        QCOMPARE(browse(tab, "browseCfgBtn", QString()), QDir(m_appDir.filePath("configs")).absolutePath());
        QCOMPARE(tab.findChild<QLineEdit *>("lineEditFileName")->text(), m_package);  // a cancel keeps it
    }

    void promptsStopTheButton()
    {
        UpgradeWidget tab;
        QCOMPARE(pressUpgrade(tab), QStringLiteral("Please Select a Program"));

        QFile bogus(m_appDir.filePath("bogus.bin"));
        QVERIFY(bogus.open(QIODevice::WriteOnly));
        bogus.write("no zip here");
        bogus.close();
        tab.on_getLogoBinFile(bogus.fileName());
        QCOMPARE(pressUpgrade(tab), QStringLiteral("UnZip Program Fail"));

        tab.on_getLogoBinFile(m_package);
        QCOMPARE(pressUpgrade(tab), QStringLiteral("Please Select a Device"));
        QVERIFY(!QDir(m_appDir.filePath("Temp")).exists());  // a passed inspection leaves no scratch
    }

    void batchWithIpRepairFromConfigIni()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({DevSimFixture::device("moved", "127.0.35.3")}), qPrintable(sim.error()));
        UpgradeWidget tab;
        search(tab);
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 1);
        model->item(0, 0)->setCheckState(Qt::Checked);
        tab.on_getLogoBinFile(m_package);

        // Read at every press: written after the tab was built, it still takes effect.
        QSettings(m_appDir.filePath("Config.ini"), QSettings::IniFormat).setValue("UpgradeInfo/ModifyIP", 1);
        QCOMPARE(pressUpgrade(tab), QString());
        QTRY_VERIFY_WITH_TIMEOUT(tab.engine()->isIdle(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(model->item(0, 3)->text(), QStringLiteral("Upgrade Success"), 30000);
        QCOMPARE(model->item(0, 1)->text(), QStringLiteral("127.0.35.20"));
        QCOMPARE(sim.state("moved")["ip"].toString(), QStringLiteral("127.0.35.20"));
        QTRY_VERIFY_WITH_TIMEOUT(tab.findChild<QPushButton *>("upgradeBtn")->isEnabled(), 30000);
        QSettings(m_appDir.filePath("Config.ini"), QSettings::IniFormat).remove("UpgradeInfo/ModifyIP");
    }

    // While the batch still starts devices, Search and Add would renumber its rows: both
    // are refused with the tab's prompt and the table stays as it is.
    void searchAndAddRefusedWhileDevicesStart()
    {
        QJsonObject slow = DevSimFixture::device("slowstart", "127.0.194.1");
        slow["faults"] = QJsonObject{{"replyDelayMs", 1500}};
        DevSimFixture sim;
        QVERIFY2(sim.start({slow}), qPrintable(sim.error()));
        UpgradeWidget tab;
        search(tab);
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 1);
        model->item(0, 0)->setCheckState(Qt::Checked);
        tab.on_getLogoBinFile(m_package);
        QCOMPARE(pressUpgrade(tab), QString());
        QVERIFY(tab.engine()->isWorkerRunning());

        for (const char *button : {"SearchButton", "addBtn"}) {
            BoxAnswerer boxes;
            tab.findChild<QPushButton *>(button)->click();
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown.first().text, QStringLiteral("The previous operation is still running, please wait"));
            QVERIFY(!tab.table()->searchThread()->isRunning());
            QCOMPARE(model->rowCount(), 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(tab.engine()->isIdle(), 30000);
        QTRY_COMPARE(model->item(0, 3)->text(), QStringLiteral("Upgrade Success"));
        // Once the devices are started, a search is taken again.
        search(tab);
        QCOMPARE(model->rowCount(), 1);
    }
};

QTEST_MAIN(TestUpgradeWidget)
#include "tst_upgradewidget.moc"
