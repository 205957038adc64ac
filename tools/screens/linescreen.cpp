// The upgrade tab or the OEM ID tab in line mode: devices plugged in one after another
// through the simulator's control file while the line runs.
#include "programwindow.h"
#include "app/brevik.h"
#include "device/ui/devicetablecontroller.h"
#include "oem/setoemid.h"
#include "upgrade/upgradewidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace {
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void plug(const QString &controlFile, const QString &name)
{
    QFile f(controlFile);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(("plug " + name + '\n').toUtf8());
}

// Shows the tab, readies it with `ready`, switches its line on, plugs the devices in and
// takes the picture; then lets the line end.
template <typename Tab>
int pictureTabLine(QApplication &app, CBrevik::Tab index, const QString &out, const QString &controlFile,
                   const QStringList &devices, const std::function<void(Tab *)> &ready)
{
    auto owned = openProgramWindow(app, index, QSize(1100, 640));
    CBrevik &window = *owned;
    auto *tab = qobject_cast<Tab *>(window.tabWidget()->currentWidget());
    if (!tab)
        return 1;
    ready(tab);
    tab->lineSwitch()->setChecked(true);
    // Devices come off the line a little apart, so the picture shows ended, running and new rows.
    for (const QString &name : devices) {
        plug(controlFile, name);
        pause(1500);
    }
    // Every device listed (a device plugged just after a search waits for the next one).
    for (int waited = 0; tab->table()->model()->rowCount() < devices.size() && waited < 15000; waited += 200)
        pause(200);
    pause(1000);
    const bool ok = savePicture(window, out);
    tab->lineSwitch()->setChecked(false);
    while (tab->lineRunning() || tab->devicesStillUpgrading() > 0)
        pause(200);
    return ok ? 0 : 1;
}
} // namespace

int pictureLine(QApplication &app, const QString &out, const QString &package, const QString &controlFile,
                const QStringList &devices)
{
    return pictureTabLine<UpgradeWidget>(app, CBrevik::UpgradeTab, out, controlFile, devices,
                                         [&package](UpgradeWidget *tab) { tab->on_getLogoBinFile(package); });
}

int pictureOemLine(QApplication &app, const QString &out, const QString &controlFile, const QStringList &devices)
{
    return pictureTabLine<SetOEMID>(app, CBrevik::OemIdTab, out, controlFile, devices, [](SetOEMID *tab) {
        tab->findChild<QCheckBox *>(QStringLiteral("setoemid"))->setChecked(true);
        tab->findChild<QCheckBox *>(QStringLiteral("setconfig"))->setChecked(true);
    });
}
