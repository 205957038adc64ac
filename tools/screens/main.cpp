// Takes the README's pictures of the running program: the main window driven through a
// search and an upgrade batch against whatever devices answer (the demo LAN).
//   brevik-screens OUTDIR PACKAGE [PASSWORD]
// With --forms it only pictures the main window on each of its tabs, empty, so a change
// to the forms can be compared by eye:
//   brevik-screens --forms OUTDIR
// The tabs at a glance (run against tools/screens/glance-lan.json) and the minimum size in
// one language ("" English, "SimpChinese"):
//   brevik-screens --glance OUTDIR PACKAGE
//   brevik-screens --minimum OUTDIR SOLUTION
// The upgrade tab in line mode, plugging in the named devices of a simulator run with
// --control CONTROLFILE one after another:
//   brevik-screens --line OUTFILE PACKAGE CONTROLFILE NAME...
// The OEM ID tab in line mode likewise (the application folder holds the product database):
//   brevik-screens --oem-line OUTFILE CONTROLFILE NAME...
#include "programwindow.h"
#include "app/brevik.h"
#include "device/csearchdevicethread.h"
#include "device/ui/devicetablecontroller.h"
#include "upgrade/upgradewidget.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

static void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}


// The main window at its own size on each tab, then the logo tab at the size the forms
// were drawn for.
static int pictureForms(QApplication &app, const QString &out)
{
    auto owned = openProgramWindow(app, CBrevik::LogoTab);
    CBrevik &window = *owned;
    const char *const names[] = {"form-logo.png", "form-upgrade.png", "form-oem.png"};
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        window.tabWidget()->setCurrentIndex(i);
        settle(300);
        ok = savePicture(window, out + QLatin1Char('/') + QLatin1String(names[i])) && ok;
    }
    window.resize(1100, 760);
    window.tabWidget()->setCurrentIndex(CBrevik::LogoTab);
    settle(300);
    ok = savePicture(window, out + QStringLiteral("/form-logo-wide.png")) && ok;
    return ok ? 0 : 1;
}

int pictureGlance(QApplication &app, const QString &out, const QString &package);
int pictureMinimum(QApplication &app, const QString &out, const QString &solution);
int pictureLine(QApplication &app, const QString &out, const QString &package, const QString &controlFile,
                const QStringList &devices);
int pictureOemLine(QApplication &app, const QString &out, const QString &controlFile, const QStringList &devices);

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--glance") {
        QDir().mkpath(QString::fromLocal8Bit(argv[2]));
        return pictureGlance(app, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc >= 6 && QByteArray(argv[1]) == "--line") {
        QStringList devices;
        for (int i = 5; i < argc; ++i)
            devices << QString::fromLocal8Bit(argv[i]);
        return pictureLine(app, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]), devices);
    }
    if (argc >= 5 && QByteArray(argv[1]) == "--oem-line") {
        QStringList devices;
        for (int i = 4; i < argc; ++i)
            devices << QString::fromLocal8Bit(argv[i]);
        return pictureOemLine(app, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), devices);
    }
    if (argc == 4 && QByteArray(argv[1]) == "--minimum") {
        QDir().mkpath(QString::fromLocal8Bit(argv[2]));
        return pictureMinimum(app, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 3 && QByteArray(argv[1]) == "--forms") {
        const QString out = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(out);
        return pictureForms(app, out);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: brevik-screens OUTDIR PACKAGE [PASSWORD] | --forms OUTDIR | --glance OUTDIR PACKAGE"
                             " | --minimum OUTDIR SOLUTION\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString package = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    auto owned = openProgramWindow(app, CBrevik::UpgradeTab, QSize(1100, 640));
    CBrevik &window = *owned;
    auto *tab = qobject_cast<UpgradeWidget *>(window.tabWidget()->currentWidget());
    if (!tab)
        return 1;

    QSignalSpy stopped(tab->table()->searchThread(), &CSearchDeviceThread::stop);
    tab->on_SearchButton_clicked();
    stopped.wait(15000);
    settle(300);
    tab->SelectDevice();
    tab->on_getLogoBinFile(package);
    if (argc > 3)
        tab->findChild<QLineEdit *>("lineEditPassword")->setText(QString::fromLocal8Bit(argv[3]));
    settle(200);
    bool ok = savePicture(window, out + "/upgrade-tab.png");

    tab->on_upgradeBtn_clicked();
    settle(4000);
    ok = savePicture(window, out + "/upgrade-batch.png") && ok;
    return ok ? 0 : 1;
}
