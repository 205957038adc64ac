// Pictures of the tabs at a glance, for docs/: shared addresses after a search, a batch
// with its bars, the close question, the summary, and "Add" of a listed address. Run
// against simulated devices (tools/screens/glance-lan.json); see main.cpp.
#include "programwindow.h"
#include "app/brevik.h"
#include "device/csearchdevicethread.h"
#include "device/ui/devicetablecontroller.h"
#include "upgrade/upgradewidget.h"
#include "widgets/logindlg.h"
#include "widgets/messagebox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>


namespace {


// Runs `act` on the next visible top-level window of type T while the caller's modal loop runs.
template <typename T>
void whenShown(const std::function<void(T *)> &act)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) {
                timer->deleteLater();
                timer->stop();
                QTest::qWait(300);
                act(t);
                return;
            }
    });
    timer->start(20);
}

} // namespace

int pictureGlance(QApplication &app, const QString &out, const QString &package)
{
    auto owned = openProgramWindow(app, CBrevik::UpgradeTab, QSize(1000, 640));
    CBrevik &window = *owned;
    auto *tab = qobject_cast<UpgradeWidget *>(window.tabWidget()->currentWidget());
    if (!tab)
        return 1;
    bool ok = true;

    tab->table()->searchThread()->setWaitTime(1500);
    QSignalSpy stopped(tab->table()->searchThread(), &CSearchDeviceThread::stop);
    tab->on_SearchButton_clicked();
    stopped.wait(15000);
    QTest::qWait(300);
    ok = savePicture(window, out + "/glance-conflict.png") && ok;

    tab->SelectDevice();
    tab->on_getLogoBinFile(package);
    tab->on_upgradeBtn_clicked();
    static_cast<void>(QTest::qWaitFor([&] { return tab->table()->model()->item(0, 3)->text().contains(QLatin1String("Progress")); }, 10000));
    QTest::qWait(1500);
    ok = savePicture(window, out + "/glance-progress.png") && ok;

    whenShown<CMessageBox>([&](CMessageBox *box) {
        ok = savePicture(*box, out + "/glance-close-question.png") && ok;
        box->reject();
    });
    window.close();

    static_cast<void>(QTest::qWaitFor([&] { return window.devicesStillUpgrading() == 0; }, 60000));
    QTest::qWait(300);
    ok = savePicture(window, out + "/glance-summary.png") && ok;

    whenShown<LoginDlg>([](LoginDlg *dlg) {
        dlg->findChild<QLineEdit *>("editIp")->setText(QStringLiteral("127.0.174.3"));
        dlg->findChild<QLineEdit *>("editUser")->setText(QStringLiteral("admin"));
        dlg->findChild<QLineEdit *>("editPassword")->clear();
        dlg->findChild<QPushButton *>("btnOk")->click();
    });
    tab->findChild<QPushButton *>("addBtn")->click();
    QTest::qWait(300);
    ok = savePicture(window, out + "/glance-add-selects.png") && ok;
    return ok ? 0 : 1;
}

// The main window at its minimum size on the logo tab, its most crowded one.
int pictureMinimum(QApplication &app, const QString &out, const QString &solution)
{
    auto owned = openProgramWindow(app, CBrevik::LogoTab, QSize(), solution);
    CBrevik &window = *owned;
    window.resize(window.minimumSize());
    bool ok = true;
    const char *const names[] = {"logo", "upgrade", "oem", "onvif"};
    for (int i = 0; i < 4; ++i) {
        window.tabWidget()->setCurrentIndex(i);
        QTest::qWait(300);
        ok = savePicture(window, QStringLiteral("%1/minimum-%2-%3.png").arg(out, solution.isEmpty() ? "en" : "zh", names[i])) && ok;
    }
    return ok ? 0 : 1;
}
