// The tabs' device tables against simulated devices: search, order, selection, the add
// and double-click logins with their error texts, logouts at a new search, IP repair, and
// the view's sorting, filter and count, which never change the row a device's texts go to.
#include "common/dialogdriver.h"
#include "device/csearchdevicethread.h"
#include "device/devicestore.h"
#include "device/ui/devicetablecontroller.h"
#include "device/iprepair.h"
#include "common/devsimfixture.h"
#include "sdk/sdk.h"
#include "upgrade/upgradewidget.h"
#include "widgets/logindlg.h"
#include "widgets/messagebox.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSemaphore>
#include <QSignalSpy>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

QStringList column(QStandardItemModel *model, int c)
{
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->item(r, c)->text();
    return texts;
}

QJsonObject userDevice(const QString &name, const QString &ip, const QJsonObject &user, int loginError = 0)
{
    QJsonObject d = DevSimFixture::device(name, ip);
    d["users"] = QJsonArray{user};
    if (loginError)
        d["faults"] = QJsonObject{{"loginError", loginError}};
    return d;
}

// The texts of a column as the view shows them, top to bottom.
QStringList viewColumn(QTableView *view, int c)
{
    QStringList texts;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        texts << view->model()->index(r, c).data().toString();
    return texts;
}

void clickHeader(QTableView *view, int section)
{
    QHeaderView *header = view->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                             header->height() / 2));
}

} // namespace

class TestDeviceTable : public QObject
{
    Q_OBJECT
private:
    // Runs one search from the tab's button; false when it did not end in time.
    [[nodiscard]] static bool search(UpgradeWidget &tab)
    {
        // Simulated devices answer at once; the tab's five seconds would only slow the suite.
        CSearchDeviceThread *thread = tab.table()->searchThread();
        thread->setWaitTime(1200);
        auto *button = tab.findChild<QPushButton *>("SearchButton");
        // The last search's thread can still be on its way out after its stop signal (a loaded
        // machine may hold it there a while); a click then starts no search at all.
        if (!QTest::qWaitFor([thread] { return !thread->isRunning(); }, 20000))
            return false;
        QSignalSpy stopped(thread, &CSearchDeviceThread::stop);
        button->click();
        if (button->isEnabled() || !stopped.wait(30000))
            return false;
        return QTest::qWaitFor([button] { return button->isEnabled(); }, 10000);
    }
    static QStandardItemModel *model(UpgradeWidget &tab) { return tab.table()->model(); }

private slots:
    void initTestCase() { qputenv("BREVIK_APP_DIR", QDir::tempPath().toLocal8Bit()); }

    void searchListsDevicesInIpTextOrder()
    {
        QJsonObject noSerial = DevSimFixture::device("plain", "127.0.25.10");
        noSerial["serial"] = "";
        noSerial["mac"] = "00:11:22:33:44:50";
        QJsonObject twinA = DevSimFixture::device("twinA", "127.0.25.30");
        QJsonObject twinB = DevSimFixture::device("twinB", "127.0.25.30");
        twinB["mac"] = "02:00:00:00:00:99";
        QJsonObject noVersion = DevSimFixture::device("nover", "127.0.25.9");
        noVersion["version"] = "";
        DevSimFixture sim;
        QVERIFY2(sim.start({noSerial, twinA, twinB, noVersion}), qPrintable(sim.error()));

        UpgradeWidget tab;
        QVERIFY(search(tab));
        QStandardItemModel *m = model(tab);
        QCOMPARE(column(m, 1), QStringList({"127.0.25.10", "127.0.25.30", "127.0.25.30", "127.0.25.9"}));
        QCOMPARE(column(m, 0), QStringList({"1", "2", "3", "4"}));
        QCOMPARE(m->item(0, 5)->text(), QStringLiteral("f761d0e403850991"));
        QCOMPARE(m->item(0, 2)->text(), QStringLiteral("34567"));
        QCOMPARE(m->item(0, 6)->text(), QStringLiteral("V1.0.0.TEST"));
        QCOMPARE(m->item(0, 7)->text(), QStringLiteral("2021-03-04"));
        QVERIFY(m->item(3, 6)->text().isEmpty());
        QVERIFY(m->item(3, 7)->text().isEmpty());
        QVERIFY(m->item(0, 0)->isCheckable());
        QCOMPARE(m->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Destribe"));
    }

    void fullTableOf256Devices()
    {
        QJsonArray devices;
        for (int i = 0; i < 256; ++i)
            devices.append(DevSimFixture::device(QStringLiteral("d%1").arg(i),
                                                 QStringLiteral("127.0.%1.%2").arg(36 + i / 200).arg(1 + i % 200)));
        DevSimFixture sim;
        QVERIFY2(sim.start(devices, 60000), qPrintable(sim.error()));
        UpgradeWidget tab;
        QVERIFY(search(tab));
        if (model(tab)->rowCount() < 256)  // a loaded machine may answer late: search once more
            QVERIFY(search(tab));
        QCOMPARE(model(tab)->rowCount(), 256);
        QCOMPARE(tab.table()->store()->rowCount(), 256);
        // The add button opens no dialog on a full table.
        QVERIFY(!tab.table()->addDeviceByAddress());
    }

    // The button comes back with the first answer. Pressed again while that search still
    // runs, it must neither empty the table of devices that already answered nor be lost:
    // a second search follows and lists every device.
    void searchPressedWhileSearching()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({DevSimFixture::device("a", "127.0.29.11"), DevSimFixture::device("b", "127.0.29.12"),
                            DevSimFixture::device("c", "127.0.29.13")}),
                 qPrintable(sim.error()));
        UpgradeWidget tab;
        CSearchDeviceThread *thread = tab.table()->searchThread();
        thread->setWaitTime(1200);
        auto *button = tab.findChild<QPushButton *>("SearchButton");
        QSignalSpy stopped(thread, &CSearchDeviceThread::stop);
        // The search thread is held at its end, after its answers were sent, until the
        // second press: the press lands while the thread still runs, every time.
        QSemaphore release;
        connect(thread, &CSearchDeviceThread::stop, thread, [&release] { release.tryAcquire(1, 30000); },
                Qt::DirectConnection);
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled() && model(tab)->rowCount() == 3, 20000);
        QVERIFY(thread->isRunning());
        button->click();
        QVERIFY(!button->isEnabled());
        release.release(2);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, 40000);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled() && !thread->isRunning(), 20000);
        QCOMPARE(stopped.count(), 2);
        QCOMPARE(column(model(tab), 1), QStringList({"127.0.29.11", "127.0.29.12", "127.0.29.13"}));
    }

    void selectAllAndReverse()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({DevSimFixture::device("a", "127.0.28.1"), DevSimFixture::device("b", "127.0.28.2"),
                            DevSimFixture::device("c", "127.0.28.3")}),
                 qPrintable(sim.error()));
        UpgradeWidget tab;
        auto *select = tab.findChild<QPushButton *>("selectBtn");
        QCOMPARE(select->text(), QStringLiteral("Select"));
        QVERIFY(search(tab));
        QCOMPARE(model(tab)->rowCount(), 3);
        QCOMPARE(select->text(), QStringLiteral("SelectAll"));
        select->click();
        QCOMPARE(select->text(), QStringLiteral("UnSelectAll"));
        QCOMPARE(tab.table()->checkedRows(), std::vector<int>({0, 1, 2}));

        model(tab)->item(1, 0)->setCheckState(Qt::Unchecked);
        model(tab)->item(2, 0)->setCheckState(Qt::PartiallyChecked);
        tab.findChild<QPushButton *>("btnReverse")->click();
        QCOMPARE(tab.table()->checkedRows(), std::vector<int>({1, 2}));
        tab.findChild<QPushButton *>("btnReverse")->click();
        QCOMPARE(tab.table()->checkedRows(), std::vector<int>({0}));
        QCOMPARE(select->text(), QStringLiteral("UnSelectAll"));

        // A new search resets the caption but not the toggle: the next click unchecks all.
        QVERIFY(search(tab));
        QCOMPARE(select->text(), QStringLiteral("SelectAll"));
        model(tab)->item(0, 0)->setCheckState(Qt::Checked);
        select->click();
        QCOMPARE(select->text(), QStringLiteral("SelectAll"));
        QVERIFY(tab.table()->checkedRows().empty());
    }

    void doubleClickLoginShowsEachErrorText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("busy") << 7 << "System is busying";
        QTest::newRow("password") << -11301 << "Password is error";
        QTest::newRow("no user") << -11302 << "The user is not existed";
        QTest::newRow("locked") << -11303 << "The user is locked";
        QTest::newRow("blacklist") << -11304 << "The user is in blacklist";
        QTest::newRow("logined") << -11305 << "The user has logined";
        QTest::newRow("illegal") << -11306 << "Unknow Error";
        QTest::newRow("not found") << -11307 << "Cann't find the device";
    }
    void doubleClickLoginShowsEachErrorText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        DevSimFixture sim;
        QVERIFY2(sim.start({userDevice("e", "127.0.29.1", {{"name", "admin"}, {"password", ""}}, code)}),
                 qPrintable(sim.error()));
        UpgradeWidget tab;
        QVERIFY(search(tab));
        QCOMPARE(model(tab)->rowCount(), 1);
        onNextDialog<LoginDlg>([](LoginDlg *d) { pressLoginOk(*d); });
        tab.on_tableView_doubleClicked(model(tab)->index(0, 1));
        QTRY_COMPARE_WITH_TIMEOUT(model(tab)->item(0, 3)->text(), text, 30000);
    }

    void doubleClickReloginsWithEditedCredentials()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({userDevice("u", "127.0.30.1", {{"name", "operator"}, {"password", "pass1"}})}),
                 qPrintable(sim.error()));
        UpgradeWidget tab;
        QVERIFY(search(tab));
        QCOMPARE(model(tab)->rowCount(), 1);
        const QModelIndex cell = model(tab)->index(0, 1);

        // Cancel changes nothing.
        onNextDialog<LoginDlg>([](LoginDlg *d) { d->reject(); });
        tab.on_tableView_doubleClicked(cell);
        QVERIFY(model(tab)->item(0, 3)->text().isEmpty());

        onNextDialog<LoginDlg>([](LoginDlg *d) { pressLoginOk(*d); });
        tab.on_tableView_doubleClicked(cell);
        QTRY_COMPARE_WITH_TIMEOUT(model(tab)->item(0, 3)->text(), QStringLiteral("The user is not existed"), 30000);

        onNextDialog<LoginDlg>([](LoginDlg *d) {
            fillLogin(*d, {QString(), {}, "operator", "pass1"});
            pressLoginOk(*d);
        });
        tab.on_tableView_doubleClicked(cell);
        QTRY_COMPARE_WITH_TIMEOUT(model(tab)->item(0, 3)->text(), QStringLiteral("Login Success"), 30000);
        DEV_INFO d;
        QVERIFY(tab.table()->store()->getDevInfo(0, 0, &d));
        QVERIFY(d.loginId > 0);
        QCOMPARE(QByteArray(d.userName), QByteArray("operator"));
        QCOMPARE(QByteArray(d.deviceInfo.hardware), QByteArray("HW-TEST"));

        // The same credentials again: the old handle is logged out before the new login.
        onNextDialog<LoginDlg>([](LoginDlg *d) { pressLoginOk(*d); });
        tab.on_tableView_doubleClicked(cell);
        QVERIFY(sim.waitForState("u", [](const QJsonObject &s) { return s["logouts"].toInt() == 1; }));
        QTRY_COMPARE_WITH_TIMEOUT(model(tab)->item(0, 3)->text(), QStringLiteral("Login Success"), 30000);

        // An empty part of the view does nothing.
        tab.on_tableView_doubleClicked(QModelIndex());

        // A new search logs the row out before the table is emptied.
        QVERIFY(search(tab));
        QVERIFY(sim.waitForState("u", [](const QJsonObject &s) { return s["logins"].toObject()["current"].toInt() == 0; }));
        QCOMPARE(sim.state("u")["logouts"].toInt(), 2);
    }

    void addDeviceByAddress()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({DevSimFixture::device("add", "127.0.31.7")}), qPrintable(sim.error()));
        UpgradeWidget tab;

        // A wrong address keeps the dialog open with the dialog's own error text.
        QString shown;
        onNextDialog<LoginDlg>([&](LoginDlg *d) {
            fillLogin(*d, {"127.0.31.99", {}, "admin", ""});
            onNextDialog<CMessageBox>([&](CMessageBox *box) {
                shown = box->findChild<QLabel *>("qt_msgbox_label")->text();
                box->findChildren<QPushButton *>().at(0)->click();
                onNextDialog<LoginDlg>([](LoginDlg *again) {
                    fillLogin(*again, {"127.0.31.7", {}, "admin", ""});
                    pressLoginOk(*again);
                });
            });
            pressLoginOk(*d);
        });
        tab.on_addBtn_clicked();
        QCOMPARE(shown, QStringLiteral("Network is error"));
        QStandardItemModel *m = model(tab);
        QCOMPARE(m->rowCount(), 1);
        QCOMPARE(m->item(0, 0)->text(), QStringLiteral("1"));
        QCOMPARE(m->item(0, 0)->checkState(), Qt::Unchecked);
        QCOMPARE(m->item(0, 1)->text(), QStringLiteral("127.0.31.7"));
        QCOMPARE(m->item(0, 3)->text(), QStringLiteral("Login Success"));
        QCOMPARE(m->item(0, 4)->text(), QStringLiteral("02:00:7f:00:1f:07"));
        QCOMPARE(m->item(0, 5)->text(), QStringLiteral("SN02007f001f07"));
        DEV_INFO d;
        QVERIFY(tab.table()->store()->getDevInfo(0, 0, &d));
        QVERIFY(d.loginId > 0);
        QCOMPARE(QByteArray(d.cloudId), QByteArray("SN02007f001f07"));
    }

    void ipRepairTimeOutCountsAsSuccess()
    {
        QJsonObject silent = DevSimFixture::device("quiet", "127.0.32.4");
        silent["faults"] = QJsonObject{{"ipChange", "silent"}};
        DevSimFixture sim;
        QVERIFY2(sim.start({silent}), qPrintable(sim.error()));
        UpgradeWidget tab;
        QVERIFY(search(tab));
        QCOMPARE(model(tab)->rowCount(), 1);
        QCOMPARE(tab.ModifyIP(0, 1), 1);
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(model(tab)->item(0, 1)->text(), QStringLiteral("127.0.32.20"), 30000);
        QVERIFY(sim.waitForState("quiet", [](const QJsonObject &s) { return s["ip"].toString() == "127.0.32.20"; }));
    }

    void ipRepairLeavesRecordsWithoutNetworkSettings()
    {
        DeviceStore store;
        DEV_INFO bare = makeEmptyDevInfo();
        copyField(bare.ip, "127.0.33.1");
        store.appendRow(bare, {});
        QSignalSpy cells(&store, &DeviceStore::cellTextChanged);
        QCOMPARE(modifyIp(store, 0, 1, upgradeTabIpRepair()), 0);
        QCOMPARE(modifyIp(store, 5, 1, upgradeTabIpRepair()), 1);  // no record
        QCOMPARE(cells.count(), 0);

        // A row whose new last octet would pass 254 is refused, not wrapped.
        DEV_INFO full = makeEmptyDevInfo();
        copyField(full.netConfig.net.mac, "02:00:00:00:00:01");
        for (int i = 1; i < 236; ++i)
            store.appendRow(full, {});
        QCOMPARE(modifyIp(store, 235, 1, upgradeTabIpRepair()), -1);
        QCOMPARE(store.cellText(235, 3), QStringLiteral("Set Ip Fail"));
        QCOMPARE(modifyIp(store, 1, 7, upgradeTabIpRepair()), 0);  // unknown type
    }

    // Sorting and filtering belong to the view: every device's texts stay in its own row,
    // a click or double-click on a sorted, filtered view reaches the device shown there,
    // select-all ticks the rows shown, and the count follows rows, filter and ticks.
    void sortedFilteredTableKeepsEachDeviceInItsRow()
    {
        const QJsonObject admin{{"name", "admin"}, {"password", "pw"}};
        DevSimFixture sim;
        QVERIFY2(sim.start({userDevice("a", "127.0.176.10", admin), userDevice("b", "127.0.176.2", admin),
                            userDevice("c", "127.0.176.30", admin), userDevice("d", "127.0.176.9", admin)}),
                 qPrintable(sim.error()));
        UpgradeWidget tab;
        tab.resize(1000, 600);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QVERIFY(search(tab));
        auto *view = tab.findChild<QTableView *>("tableView");
        QStandardItemModel *m = model(tab);
        DeviceStore *store = tab.table()->store();
        QCOMPARE(tab.deviceCount()->text(), QStringLiteral("4 devices, 0 ticked"));
        QCOMPARE(viewColumn(view, 1), QStringList({"127.0.176.10", "127.0.176.2", "127.0.176.30", "127.0.176.9"}));

        // Addresses sort by value, numbers as numbers; a second click turns the order round.
        clickHeader(view, 1);
        QCOMPARE(viewColumn(view, 1), QStringList({"127.0.176.2", "127.0.176.9", "127.0.176.10", "127.0.176.30"}));
        clickHeader(view, 0);
        QCOMPARE(viewColumn(view, 0), QStringList({"1", "2", "3", "4"}));
        clickHeader(view, 0);
        QCOMPARE(viewColumn(view, 0), QStringList({"4", "3", "2", "1"}));
        clickHeader(view, 1);
        QCOMPARE(viewColumn(view, 1), QStringList({"127.0.176.2", "127.0.176.9", "127.0.176.10", "127.0.176.30"}));
        clickHeader(view, 1);

        // Texts written to the store's rows (as the engines do) show beside their device.
        for (int r = 0; r < store->rowCount(); ++r) {
            DEV_INFO dev;
            QVERIFY(store->getDevInfo(r, 0, &dev));
            store->setCellText(r, 3, QStringLiteral("for ") + QLatin1String(dev.ip));
        }
        QTRY_COMPARE(viewColumn(view, 3).first(), QStringLiteral("for 127.0.176.30"));
        for (int r = 0; r < view->model()->rowCount(); ++r)
            QCOMPARE(view->model()->index(r, 3).data().toString(), "for " + view->model()->index(r, 1).data().toString());

        // The filter shows the rows with the text in any cell; select-all ticks only those.
        tab.tableFilter()->setText(QStringLiteral("176.9"));
        QCOMPARE(viewColumn(view, 1), QStringList({"127.0.176.9"}));
        QCOMPARE(tab.deviceCount()->text(), QStringLiteral("1 of 4 devices shown, 0 ticked"));
        tab.findChild<QPushButton *>("selectBtn")->click();
        const int nine = int(column(m, 1).indexOf("127.0.176.9"));
        QCOMPARE(tab.table()->checkedRows(), std::vector<int>{nine});
        QCOMPARE(tab.deviceCount()->text(), QStringLiteral("1 of 4 devices shown, 1 ticked"));

        // A click and a double-click on the one row shown reach its device.
        QString clickedIp;
        connect(&tab, &SelectableDeviceTab::sendDevInfoSignal, this,
                [&clickedIp](DEV_INFO &dev) { clickedIp = QLatin1String(dev.ip); });
        tab.on_tableView_clicked(view->model()->index(0, 2));
        QCOMPARE(clickedIp, QStringLiteral("127.0.176.9"));
        onNextDialog<LoginDlg>([](LoginDlg *d) {
            fillLogin(*d, {QString(), {}, QStringLiteral("admin"), QStringLiteral("wrong")});
            pressLoginOk(*d);
        });
        tab.on_tableView_doubleClicked(view->model()->index(0, 1));
        QTRY_COMPARE_WITH_TIMEOUT(m->item(nine, 3)->text(), QStringLiteral("Password is error"), 30000);
        for (int r = 0; r < m->rowCount(); ++r)
            if (r != nine)
                QCOMPARE(m->item(r, 3)->text(), "for " + m->item(r, 1)->text());

        tab.tableFilter()->clear();
        QCOMPARE(view->model()->rowCount(), 4);
        QCOMPARE(tab.deviceCount()->text(), QStringLiteral("4 devices, 1 ticked"));
    }
};

QTEST_MAIN(TestDeviceTable)
#include "tst_devicetable.moc"
