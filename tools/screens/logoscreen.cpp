// Takes the README's picture of the logo tab: a search, pictures chosen, links typed and a
// "Modify" batch running against whatever recorders answer (the demo LAN).
//   brevik-logo-screen OUT.png BOOT.jpg [LOSS.gif] [PASSWORD]
#include "programwindow.h"
#include "app/brevik.h"
#include "device/csearchdevicethread.h"
#include "device/ui/devicetablecontroller.h"
#include "logo/upgradelogowidget.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

static void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: brevik-logo-screen OUT.png BOOT.jpg [LOSS.gif] [PASSWORD]\n");
        return 2;
    }
    auto owned = openProgramWindow(app, CBrevik::LogoTab, QSize(1100, 700));
    CBrevik &window = *owned;
    auto *tab = qobject_cast<UpgradeLogoWidget *>(window.tabWidget()->currentWidget());
    if (!tab)
        return 1;

    QSignalSpy stopped(tab->table()->searchThread(), &CSearchDeviceThread::stop);
    tab->on_SearchButton_clicked();
    stopped.wait(15000);
    settle(300);
    tab->findChild<QLineEdit *>("lineEditBoot")->setText(QString::fromLocal8Bit(argv[2]));
    if (argc > 3)
        tab->findChild<QLineEdit *>("lineEditLoss")->setText(QString::fromLocal8Bit(argv[3]));
    if (argc > 4)
        tab->findChild<QLineEdit *>("lineEditPassword")->setText(QString::fromLocal8Bit(argv[4]));
    tab->findChild<QLineEdit *>("lineEditAndroid")->setText(QStringLiteral("https://play.example/brevik"));
    // The first recorder's click checks its app-link support, as an operator's would.
    tab->on_tableView_clicked(tab->table()->model()->index(0, 1));
    tab->SelectDevice();
    settle(200);
    tab->findChild<QPushButton *>("BtnModify")->click();
    settle(2500);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const bool ok = savePicture(window, out);
    return ok ? 0 : 1;
}
