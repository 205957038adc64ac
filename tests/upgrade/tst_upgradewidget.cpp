// The upgrade tab's button: its prompts, a batch with IP repair switched on in Config.ini
// as an operator would run it, a second press while a batch runs, the status cell's marks
// after a batch; the two Browse buttons and their folders.
#include "common/dialogdriver.h"
#include "device/csearchdevicethread.h"
#include "device/devicestore.h"
#include "device/ui/statuscelldelegate.h"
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
#include <QTableView>
#include <QTest>
#include <QJsonArray>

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
        QJsonObject slow = DevSimFixture::device("slowstart", "127.0.171.60");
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

    // A second press while a device of the batch still burns is refused with the tab's
    // prompt and sends nothing; the batch's row ends green and its summary counts only it.
    void secondPressRefusedWhileDevicesBurn()
    {
        QJsonObject slow = DevSimFixture::device("slowburn", "127.0.171.40");
        slow["burnMs"] = 8000;
        DevSimFixture sim;
        QVERIFY2(sim.start({slow}), qPrintable(sim.error()));
        UpgradeWidget tab;
        search(tab);
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 1);
        model->item(0, 0)->setCheckState(Qt::Checked);
        tab.on_getLogoBinFile(m_package);
        QCOMPARE(pressUpgrade(tab), QString());
        // The device is started (the button is back) and still burns.
        QTRY_VERIFY_WITH_TIMEOUT(tab.findChild<QPushButton *>("upgradeBtn")->isEnabled(), 30000);
        QCOMPARE(tab.devicesStillUpgrading(), 1);

        QCOMPARE(pressUpgrade(tab), QStringLiteral("The previous operation is still running, please wait"));
        QVERIFY(tab.batchSummary()->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(tab.devicesStillUpgrading(), 0, 60000);
        QVERIFY(!tab.batchSummary()->isHidden());
        QCOMPARE(tab.batchSummary()->text(), QStringLiteral("Batch finished: 1 succeeded, 0 failed"));
        QTRY_COMPARE(model->item(0, 3)->text(), QStringLiteral("Upgrade Success"));
        QTRY_COMPARE(model->item(0, 3)->data(StatusCellDelegate::OutcomeRole).toInt(), int(StatusCellDelegate::Succeeded));
        QCOMPARE(sim.state("slowburn")["upgrades"].toArray().size(), 1);

        // Once the device has ended, the next press is taken.
        QTRY_VERIFY_WITH_TIMEOUT(tab.engine()->isIdle(), 30000);
        QCOMPARE(pressUpgrade(tab), QString());
        QTRY_COMPARE_WITH_TIMEOUT(tab.devicesStillUpgrading(), 0, 60000);
        QTRY_COMPARE(sim.state("slowburn")["upgrades"].toArray().size(), 2);
    }

    // A failed end is red with its code in the cell's tooltip, on one line; a later status
    // text (a login) is neutral again, whatever the row showed before.
    void endMarksBelongToTheEndText()
    {
        QJsonObject locked = DevSimFixture::device("guarded", "127.0.171.41");
        locked["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "secret"}}};
        DevSimFixture sim;
        QVERIFY2(sim.start({locked}), qPrintable(sim.error()));
        UpgradeWidget tab;
        tab.resize(900, 400);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        search(tab);
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 1);
        model->item(0, 0)->setCheckState(Qt::Checked);
        tab.on_getLogoBinFile(m_package);
        QCOMPARE(pressUpgrade(tab), QString());
        QTRY_COMPARE_WITH_TIMEOUT(model->item(0, 3)->data(StatusCellDelegate::OutcomeRole).toInt(),
                                  int(StatusCellDelegate::Failed), 30000);
        QStandardItem *status = model->item(0, 3);
        QCOMPARE(status->data(StatusCellDelegate::CodeRole).toInt(), -11301);

        auto *view = tab.findChild<QTableView *>("tableView");
        auto *delegate = qobject_cast<StatusCellDelegate *>(view->itemDelegateForColumn(3));
        QVERIFY(delegate);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(view->model()->index(0, 3));  // the view shows a proxy of the model
        QCOMPARE(delegate->toolTipFor(option, status->index()), QStringLiteral("Error code: -11301"));
        // Cut to the cell on one line, the whole text goes into the tooltip.
        option.rect.setWidth(40);
        QCOMPARE(delegate->toolTipFor(option, status->index()), status->text() + QStringLiteral("\nError code: -11301"));
        struct Probe : StatusCellDelegate {
            using StatusCellDelegate::StatusCellDelegate;
            using StatusCellDelegate::initStyleOption;
        } probe;
        QStyleOptionViewItem shown = option;
        probe.initStyleOption(&shown, status->index());
        QVERIFY(!(shown.features & QStyleOptionViewItem::WrapText));

        tab.table()->store()->setCellText(0, 3, QStringLiteral("Login Success"));
        QTRY_COMPARE(status->text(), QStringLiteral("Login Success"));
        QVERIFY(!status->data(StatusCellDelegate::OutcomeRole).isValid());
        QVERIFY(!status->data(StatusCellDelegate::CodeRole).isValid());
    }

    // Two devices on one address, repaired by the batch: each row says its new address, the
    // IP column shows it, and the mark of the shared address goes.
    void ipRepairShowsInTheTable()
    {
        DevSimFixture sim;
        QJsonObject twinB = DevSimFixture::device("twinB", "127.0.171.50");
        twinB["mac"] = "02:00:7f:00:ab:f2";
        twinB["serial"] = "SN02007f00abf2";
        twinB["port"] = 34568;  // one address, so a command port of its own
        twinB["faults"] = QJsonObject{{"noProgressPort", true}};  // and the progress port is twinA's
        QVERIFY2(sim.start({DevSimFixture::device("twinA", "127.0.171.50"), twinB}), qPrintable(sim.error()));
        UpgradeWidget tab;
        search(tab);
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 2);
        QVERIFY(model->item(0, 1)->data(Qt::BackgroundRole).isValid());
        QStringList statusTexts;
        connect(tab.table()->store(), &DeviceStore::cellTextChanged, this,
                [&statusTexts](int row, int column, const QString &text) {
                    if (column == 3)
                        statusTexts << QString::number(row) + ":" + text;
                });
        for (int r = 0; r < 2; ++r)
            model->item(r, 0)->setCheckState(Qt::Checked);
        tab.on_getLogoBinFile(m_package);
        QSettings(m_appDir.filePath("Config.ini"), QSettings::IniFormat).setValue("UpgradeInfo/ModifyIP", 1);
        QCOMPARE(pressUpgrade(tab), QString());
        QTRY_COMPARE_WITH_TIMEOUT(tab.devicesStillUpgrading(), 0, 60000);
        QSettings(m_appDir.filePath("Config.ini"), QSettings::IniFormat).remove("UpgradeInfo/ModifyIP");
        for (int r = 0; r < 2; ++r) {
            const QString ip = QStringLiteral("127.0.171.%1").arg(20 + r);
            QTRY_COMPARE(model->item(r, 1)->text(), ip);
            QVERIFY2(statusTexts.contains(QStringLiteral("%1:IP changed to %2").arg(r).arg(ip)), qPrintable(statusTexts.join(", ")));
            for (int c = 0; c < 8; ++c)
                QVERIFY(!model->item(r, c)->data(Qt::BackgroundRole).isValid());
            QCOMPARE(model->item(r, 1)->data(Qt::ToolTipRole).toString(),
                     QStringLiteral("IP changed from 127.0.171.50 to %1").arg(ip));
        }
    }

    // A field that only Browse fills looks unlike the fields one types into.
    void fileNameLooksReadOnly()
    {
        QFile css(QStringLiteral(BREVIK_SOURCE_DIR "/resources/skin/style.css"));
        QVERIFY(css.open(QIODevice::ReadOnly));
        UpgradeWidget tab;
        tab.setStyleSheet(QString::fromUtf8(css.readAll()).replace("@skinpath", QStringLiteral(BREVIK_SOURCE_DIR "/resources")));
        tab.resize(900, 500);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        const auto background = [](QLineEdit *edit) {
            return edit->grab().toImage().pixelColor(edit->width() - 6, edit->height() / 2);
        };
        auto *fileName = tab.findChild<QLineEdit *>("lineEditFileName");
        auto *password = tab.findChild<QLineEdit *>("lineEditPassword");
        QVERIFY(fileName->isReadOnly());
        QVERIFY(!password->isReadOnly());
        QVERIFY2(background(fileName) != background(password), qPrintable(background(fileName).name()));
    }
};

QTEST_MAIN(TestUpgradeWidget)
#include "tst_upgradewidget.moc"
