// The upgrade tab in line mode: devices plugged in one after another through the
// simulator's control file while the line runs.
#include "programwindow.h"
#include "app/brevik.h"
#include "upgrade/upgradewidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QTabWidget>
#include <QTimer>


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
} // namespace

int pictureLine(QApplication &app, const QString &out, const QString &package, const QString &controlFile,
                const QStringList &devices)
{
    auto owned = openProgramWindow(app, CBrevik::UpgradeTab, QSize(1100, 640));
    CBrevik &window = *owned;
    auto *tab = qobject_cast<UpgradeWidget *>(window.tabWidget()->currentWidget());
    if (!tab)
        return 1;
    tab->on_getLogoBinFile(package);
    tab->lineSwitch()->setChecked(true);
    // Devices come off the line a little apart, so the picture shows ended, running and new rows.
    for (const QString &name : devices) {
        plug(controlFile, name);
        pause(1500);
    }
    pause(1000);
    const bool ok = savePicture(window, out);
    tab->lineSwitch()->setChecked(false);
    while (tab->lineRunning() || tab->devicesStillUpgrading() > 0)
        pause(200);
    return ok ? 0 : 1;
}
