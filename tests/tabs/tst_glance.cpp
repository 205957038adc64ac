// The upgrade tab at a glance against simulated devices: the status cell's bar and end
// colours, the batch summary under the table, rows sharing an address marked after a
// search, and "Add" of a listed address selecting its row instead of listing it twice; the
// logo tab's batch counted the same way.
#include "tabdriver.h"
#include "common/jpegpicture.h"

#include "common/devsimfixture.h"
#include "common/packagemaker.h"
#include "device/devicestore.h"
#include "device/ui/statuscelldelegate.h"
#include "logo/logoupgradeengine.h"
#include "logo/upgradelogowidget.h"
#include "upgrade/upgradeengine.h"
#include "upgrade/upgradewidget.h"
#include "widgets/logindlg.h"

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

namespace {

QJsonObject device(const QString &name, const QString &ip, const QString &hardware = QStringLiteral("HW-TEST"))
{
    QJsonObject d = DevSimFixture::device(name, ip);
    d["hardware"] = hardware;
    return d;
}

int rowOf(QStandardItemModel *model, const QString &ip)
{
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->item(r, 1)->text() == ip)
            return r;
    return -1;
}

QVariant statusRole(QStandardItemModel *model, int row, int role)
{
    return model->item(row, 3)->data(role);
}

// Where a cell of the view shows a colour close to `colour` (the bar is half transparent).
QColor cellPixel(QTableView &view, int row, int column, double across)
{
    const QRect cell = view.visualRect(view.model()->index(row, column));
    const QImage shown = view.viewport()->grab().toImage();
    return shown.pixelColor(cell.left() + int(cell.width() * across), cell.top() + 3);
}

} // namespace

class TestGlance : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_appDir;
    QString m_package;

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
        m_package = m_appDir.filePath("fw.bin");
        QVERIFY(packagemaker::writeZip(m_package, {{"InstallDesc", packagemaker::installDesc("HW-TEST", "romfs.img")},
                                                   {"romfs.img", packagemaker::pseudoRandom(300000, 7)}}));
    }

    // The bar covers the cell's share of its percentage and nothing beyond; an end hides it
    // and colours the text, which stays the model's.
    void delegatePaintsBarAndEnd()
    {
        QStandardItemModel model(2, 1);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("Upgrade Progress: 40")));
        model.item(0, 0)->setData(40, StatusCellDelegate::ProgressRole);
        model.setItem(1, 0, new QStandardItem(QStringLiteral("Upgrade Success")));
        model.item(1, 0)->setData(StatusCellDelegate::Succeeded, StatusCellDelegate::OutcomeRole);
        model.item(1, 0)->setData(80, StatusCellDelegate::ProgressRole);
        QTableView view;
        view.setModel(&model);
        view.setItemDelegateForColumn(0, new StatusCellDelegate(&view));
        view.setColumnWidth(0, 200);
        view.resize(300, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Row 0 at 95 % shows the cell's plain background (no text reaches that far).
        const QColor plain = cellPixel(view, 0, 0, 0.95);
        const QColor inside = cellPixel(view, 0, 0, 0.30);
        QVERIFY2(inside != plain, qPrintable(inside.name()));  // inside 40 %
        QVERIFY(inside.blue() > inside.red());
        QCOMPARE(cellPixel(view, 0, 0, 0.55), plain);  // beyond 40 %
        QVERIFY(cellPixel(view, 1, 0, 0.30) == cellPixel(view, 1, 0, 0.95));  // an end shows no bar
        QCOMPARE(model.item(0, 0)->text(), QStringLiteral("Upgrade Progress: 40"));

        QStyleOptionViewItem option;
        option.initFrom(&view);
        // What the delegate hands to the style for the ended row: the success colour.
        struct Probe : StatusCellDelegate {
            using StatusCellDelegate::StatusCellDelegate;
            using StatusCellDelegate::initStyleOption;
        } probe;
        probe.initStyleOption(&option, model.index(1, 0));
        QCOMPARE(option.palette.color(QPalette::Text), StatusCellDelegate::successColor());
        QCOMPARE(option.text, QStringLiteral("Upgrade Success"));
        model.item(1, 0)->setData(StatusCellDelegate::Failed, StatusCellDelegate::OutcomeRole);
        probe.initStyleOption(&option, model.index(1, 0));
        QCOMPARE(option.palette.color(QPalette::Text), StatusCellDelegate::failureColor());
    }

    // One device burns slowly, one is of other hardware: the slow one shows its bar, both
    // end in their colours with their texts unchanged, and the summary counts them.
    void batchShowsProgressEndsAndSummary()
    {
        DevSimFixture sim;
        QJsonObject slow = device("slow", "127.0.170.2");
        slow["burnMs"] = 3000;
        QVERIFY2(sim.start({slow, device("other", "127.0.170.3", "HW-OTHER")}), qPrintable(sim.error()));
        UpgradeWidget tab;
        tab.resize(800, 400);
        tab.show();
        QVERIFY(searchWith(tab.table(), tab.findChild<QPushButton *>("SearchButton")));
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 2);
        const int slowRow = rowOf(model, "127.0.170.2");
        const int otherRow = rowOf(model, "127.0.170.3");
        for (int r = 0; r < 2; ++r)
            model->item(r, 0)->setCheckState(Qt::Checked);
        tab.on_getLogoBinFile(m_package);

        QLabel *summary = tab.batchSummary();
        QCOMPARE(summary->objectName(), QStringLiteral("batchSummary"));
        QVERIFY(summary->isHidden());
        QSignalSpy finished(&tab, &DeviceTab::batchFinished);
        BoxAnswerer boxes;
        tab.findChild<QPushButton *>("upgradeBtn")->click();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(tab.devicesStillUpgrading(), 2);

        QTRY_VERIFY_WITH_TIMEOUT(statusRole(model, slowRow, StatusCellDelegate::ProgressRole).isValid(), 20000);
        QVERIFY(model->item(slowRow, 3)->text().contains(QStringLiteral("Progress: ")));
        QVERIFY(summary->isHidden());

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished.first(), (QVariantList{1, 1}));
        QCOMPARE(tab.devicesStillUpgrading(), 0);
        QTRY_VERIFY(summary->isVisible());
        QCOMPARE(summary->text(), QStringLiteral("Batch finished: 1 succeeded, 1 failed"));
        QTRY_COMPARE(model->item(slowRow, 3)->text(), QStringLiteral("Upgrade Success"));
        QCOMPARE(statusRole(model, slowRow, StatusCellDelegate::OutcomeRole).toInt(), int(StatusCellDelegate::Succeeded));
        QVERIFY(!statusRole(model, slowRow, StatusCellDelegate::ProgressRole).isValid());
        QCOMPARE(statusRole(model, otherRow, StatusCellDelegate::OutcomeRole).toInt(), int(StatusCellDelegate::Failed));
        QCOMPARE(model->item(otherRow, 3)->text(), QStringLiteral("Invalid hardware"));

        // The summary sits under the table, covering no row of it.
        auto *view = tab.findChild<QTableView *>("tableView");
        const QRect viewRect(view->mapTo(&tab, QPoint(0, 0)), view->size());
        const QRect summaryRect(summary->mapTo(&tab, QPoint(0, 0)), summary->size());
        QVERIFY(!viewRect.intersects(summaryRect));
        QVERIFY(summaryRect.top() >= viewRect.bottom());

        // A new search starts afresh.
        QVERIFY(searchWith(tab.table(), tab.findChild<QPushButton *>("SearchButton")));
        QVERIFY(summary->isHidden());
        QVERIFY(!statusRole(model, 0, StatusCellDelegate::OutcomeRole).isValid());
    }

    // The logo tab's "GetLogoPrograms": a device whose program was built ends well though
    // nothing was burnt; one that refuses the login ends badly; the summary counts both.
    void logoProgramsCountBuiltAsSuccess()
    {
        QVERIFY(writeJpegPicture(m_appDir.filePath("boot.jpg"), 320, 240));

        QJsonObject built = device("built", "127.0.175.2");
        built["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "pw"}}};
        QJsonObject refused = device("refused", "127.0.175.3");
        refused["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "other"}}};
        DevSimFixture sim;
        QVERIFY2(sim.start({built, refused}), qPrintable(sim.error()));
        UpgradeLogoWidget tab;
        QVERIFY(searchWith(tab.table(), tab.findChild<QPushButton *>("SearchButton")));
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 2);
        for (int r = 0; r < 2; ++r)
            model->item(r, 0)->setCheckState(Qt::Checked);
        tab.findChild<QLineEdit *>("lineEditPassword")->setText("pw");
        tab.findChild<QLineEdit *>("lineEditBoot")->setText(m_appDir.filePath("boot.jpg"));

        QSignalSpy finished(&tab, &DeviceTab::batchFinished);
        BoxAnswerer boxes;
        tab.findChild<QPushButton *>("btnGeneral")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.first(), (QVariantList{1, 1}));
        QTRY_COMPARE(statusRole(model, rowOf(model, "127.0.175.2"), StatusCellDelegate::OutcomeRole).toInt(),
                     int(StatusCellDelegate::Succeeded));
        QTRY_COMPARE(statusRole(model, rowOf(model, "127.0.175.3"), StatusCellDelegate::OutcomeRole).toInt(),
                     int(StatusCellDelegate::Failed));
        QVERIFY(tab.batchSummary()->isVisibleTo(&tab));
        QCOMPARE(tab.devicesStillUpgrading(), 0);
    }

    // While the logo batch's device still burns, Modify, GetLogoPrograms and a reboot are
    // refused with the tab's prompt; the batch ends as its own, counted once.
    void logoBatchRefusesAnotherWhileItRuns()
    {
        QVERIFY(writeJpegPicture(m_appDir.filePath("boot2.jpg"), 320, 240, Qt::darkGreen));
        QJsonObject slow = device("slowlogo", "127.0.172.40");
        slow["burnMs"] = 8000;
        DevSimFixture sim;
        QVERIFY2(sim.start({slow}), qPrintable(sim.error()));
        UpgradeLogoWidget tab;
        QVERIFY(searchWith(tab.table(), tab.findChild<QPushButton *>("SearchButton")));
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 1);
        model->item(0, 0)->setCheckState(Qt::Checked);
        tab.findChild<QLineEdit *>("lineEditBoot")->setText(m_appDir.filePath("boot2.jpg"));
        QSignalSpy finished(&tab, &DeviceTab::batchFinished);
        {
            BoxAnswerer boxes;
            tab.findChild<QPushButton *>("BtnModify")->click();
            QVERIFY(boxes.shown.isEmpty());
        }
        // Started and burning: the worker is done, the device is not.
        QTRY_VERIFY_WITH_TIMEOUT(!tab.engine()->isWorkerRunning(), 30000);
        QCOMPARE(tab.devicesStillUpgrading(), 1);
        const QString refusal = QStringLiteral("The previous operation is still running, please wait");
        for (const char *button : {"BtnModify", "btnGeneral"}) {
            BoxAnswerer boxes;
            tab.findChild<QPushButton *>(button)->click();
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].text, refusal);
        }
        {
            BoxAnswerer boxes;
            tab.BatchOpr(1);
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].text, refusal);
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.first(), (QVariantList{1, 0}));
        QTRY_COMPARE(statusRole(model, 0, StatusCellDelegate::OutcomeRole).toInt(), int(StatusCellDelegate::Succeeded));
        QCOMPARE(sim.state("slowlogo")["upgrades"].toArray().size(), 1);
    }

    // Two devices answer with one address: both rows are marked; a third is not.
    void sharedAddressMarkedAfterSearch()
    {
        DevSimFixture sim;
        QJsonObject first = device("first", "127.0.171.2");
        QJsonObject second = device("second", "127.0.171.2");
        second["mac"] = "02:00:7f:00:ab:f2";
        second["port"] = 34568;
        second["faults"] = QJsonObject{{"noProgressPort", true}};
        QVERIFY2(sim.start({first, second, device("alone", "127.0.171.3")}), qPrintable(sim.error()));
        UpgradeWidget tab;
        QVERIFY(searchWith(tab.table(), tab.findChild<QPushButton *>("SearchButton")));
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 3);
        for (int r = 0; r < 3; ++r) {
            const bool shared = model->item(r, 1)->text() == QLatin1String("127.0.171.2");
            for (int c = 0; c < kColumnCount; ++c) {
                const QVariant background = model->item(r, c)->data(Qt::BackgroundRole);
                QCOMPARE(background.isValid(), shared);
                if (shared) {
                    QCOMPARE(background.value<QBrush>().color(), DeviceTableController::conflictColor());
                    QCOMPARE(model->item(r, c)->toolTip(),
                             QStringLiteral("Another device in the list has the IP address 127.0.171.2"));
                }
            }
        }
    }

    // "Add" of an address already listed logs in but lists nothing new: the listed row is
    // selected. A new address is listed as before.
    void addOfListedAddressSelectsItsRow()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({device("listed", "127.0.172.2"), device("other", "127.0.172.4")}), qPrintable(sim.error()));
        UpgradeWidget tab;
        tab.show();
        QVERIFY(searchWith(tab.table(), tab.findChild<QPushButton *>("SearchButton")));
        // A device that came up after the search.
        QVERIFY2(sim.start({device("listed", "127.0.172.2"), device("other", "127.0.172.4"), device("late", "127.0.172.3")}),
                 qPrintable(sim.error()));
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 2);
        auto *view = tab.findChild<QTableView *>("tableView");
        view->selectRow(rowOf(model, "127.0.172.4"));
        const int listed = rowOf(model, "127.0.172.2");

        const auto add = [&](const QString &ip) {
            onNextDialog<LoginDlg>([ip](LoginDlg *dlg) {
                fillLogin(*dlg, {ip, QStringLiteral("34567"), QStringLiteral("admin"), QString()});
                pressLoginOk(*dlg);
            });
            BoxAnswerer boxes;
            tab.findChild<QPushButton *>("addBtn")->click();
            return boxes.shown.size();
        };
        QSignalSpy added(&tab, &SelectableDeviceTab::sendDevInfoSignal);
        QCOMPARE(add("127.0.172.2"), 0);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(tab.table()->store()->rowCount(), 2);
        QCOMPARE(added.size(), 0);
        QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), listed);

        QCOMPARE(add("127.0.172.3"), 0);
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(added.size(), 1);
        QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), rowOf(model, "127.0.172.3"));
    }
};

QTEST_MAIN(TestGlance)
#include "tst_glance.moc"
