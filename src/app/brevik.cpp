/*
 * Builds the main window: the title bar, the four tabs, the tab and placement saved by the last
 * run, and the title announcements for finished batches. The device library is started here before
 * any tab exists and released in the destructor. Both ways to close go through mayClose, the title
 * bar's closed signal via onClose and the window's own close via closeEvent. The destructor also
 * stores the current tab and the placement for the next run.
 */
#include "app/brevik.h"

#include "core/appdir.h"
#include "core/builddate.h"
#include "core/settings.h"
#include "logo/upgradelogowidget.h"
#include "oem/setoemid.h"
#include "onvif/onviftab.h"
#include "sdk/sdk.h"
#include "upgrade/upgradewidget.h"
#include "widgets/dialogtitle.h"
#include "widgets/messagebox.h"

#include "ui_brevikform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>

CBrevik::CBrevik(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ui(std::make_unique<Ui::CBrevikClass>())
{
    setWindowFlags(Qt::FramelessWindowHint);
    ui->setupUi(this);
    m_strAppDir = applicationDirectory();

    // Started before any tab is built, so the tabs can use the library from their constructors;
    // SdkCleanup in the destructor balances it.
    SdkInit(0, 0);
    SdkSetConnectTimeout(3000, 1);

    m_titleBar = new CDialogTitle(this);
    ui->layoutTitle->addWidget(m_titleBar);

    const QString strDate = buildDate().toString(QStringLiteral("yyyy.MM.dd"));
    const QString strTime = buildTime().toString(QStringLiteral("hh:mm:ss"));
    qDebug() << "build date:" << strDate;
    qDebug() << "build time:" << strTime;
    qDebug() << "build:" << (strDate + QLatin1Char(' ') + strTime);

    m_titleBar->setDialogMode(false);
    m_titleBar->setTitleColor(Qt::black);
    m_titleBar->setButtonImages(runtimeDataDirectory() + QLatin1String("/Skin/buttons/"), CDialogTitle::AllButtons);
    m_titleBar->setFixedHeight(35);

    const QString strTitle = QStringLiteral("%1 20200714 R100209 V1.0.6").arg(tr("DVR/NVR Brevik"));
    m_titleBar->setTitle(strTitle);
    qDebug() << "title:" << strTitle;

    // Read now but applied only after all four tabs exist, so any stored index from 0 to 3 can
    // take effect.
    const int nCurrentIndex = Settings::integer(Setting::CurrentTabIndex);

    // Both frames share one object name, so the single style rule borders both.
    ui->titleFrame->setObjectName(QStringLiteral("DlgTitle"));
    ui->mainFrame->setObjectName(QStringLiteral("DlgTitle"));
    setStyleSheet(QStringLiteral("#DlgTitle{border:1px solid rgb(40,40,40);}"));

    // The window asks before it goes while devices still burn, so it stays up until then.
    m_titleBar->setHideOnClose(false);
    connect(m_titleBar, &CDialogTitle::closed, this, &CBrevik::onClose);

    m_logoWidget = new UpgradeLogoWidget(this);
    ui->tabWidget->addTab(m_logoWidget, tr("UpgradeLogo"));
    m_upgradeWidget = new UpgradeWidget(this);
    ui->tabWidget->addTab(m_upgradeWidget, tr("Upgrade"));
    m_oemWidget = new SetOEMID(this);
    ui->tabWidget->addTab(m_oemWidget, tr("set oemid"));
    m_oemWidget->loadProductInfo();
    m_onvifWidget = new OnvifTab(this);
    ui->tabWidget->addTab(m_onvifWidget, tr("ONVIF"));

    // An index outside the tabs is ignored by the tab widget, which keeps the first tab.
    ui->tabWidget->setCurrentIndex(nCurrentIndex);

    // Captured before any batch can finish; changeEvent and announceBatch always restore from or
    // build on this base.
    m_title = windowTitle();
    // Set before restorePlacement, which grows a saved size to this minimum.
    setMinimumSize(minimumWindowSize());
    restorePlacement();
    // The OEM tab is left out, so only these three report finished batches. Each caption is copied
    // when connected, so later tab renames are not seen.
    for (DeviceTab *tab : std::initializer_list<DeviceTab *>{m_logoWidget, m_upgradeWidget, m_onvifWidget}) {
        const QString caption = ui->tabWidget->tabText(ui->tabWidget->indexOf(tab));
        connect(tab, &DeviceTab::batchFinished, this,
                [this, caption](int succeeded, int failed) { announceBatch(caption, succeeded, failed); });
    }
}

QSize CBrevik::minimumWindowSize()
{
    // Found with the overlap check of tst_mainwindow in English and Chinese, with the skin.
    return QSize(833, 626);
}

int CBrevik::devicesStillUpgrading() const
{
    // The OEM tab is not counted; mayClose checks only its line mode.
    return m_logoWidget->devicesStillUpgrading() + m_upgradeWidget->devicesStillUpgrading()
         + m_onvifWidget->devicesStillUpgrading();
}

bool CBrevik::mayClose()
{
    const int running = devicesStillUpgrading();
    // One question however many tabs run a line.
    const bool line = m_upgradeWidget->lineRunning() || m_oemWidget->lineRunning();
    if (running == 0 && !line)
        return true;
    const QString question =
        running == 0
            ? tr("Line mode is still running. Close anyway?")
            : tr("Devices still being upgraded: %1. Closing now may leave them unusable. Close anyway?").arg(running);
    // Cancel comes first and so has the focus: a hurried Enter keeps the window.
    const int answer = CMessageBox::showWarning(this, tr("Prompt"), question, tr("Cancel"), tr("Close"));
    // Button 0 is Cancel and button 1 is Close, so only an explicit Close returns true.
    return answer == 1;
}

void CBrevik::closeEvent(QCloseEvent *event)
{
    if (mayClose())
        event->accept();
    else
        event->ignore();
}

void CBrevik::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Becoming active clears any batch announcement by putting back the plain title.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && windowTitle() != m_title)
        setWindowTitle(m_title);
}

void CBrevik::announceBatch(const QString &tab, int succeeded, int failed)
{
    // An active window is already in view, so the result is not announced.
    if (isActiveWindow())
        return;
    setWindowTitle(tr("%1: %2 succeeded, %3 failed - %4").arg(tab).arg(succeeded).arg(failed).arg(m_title));
    QApplication::alert(this);
}

void CBrevik::restorePlacement()
{
    const QRect saved = Settings::value(Setting::WindowGeometry).toRect();
    // With nothing saved the rectangle is invalid and the default geometry stays.
    if (saved.isValid()) {
        // A screen unplugged since would leave the window out of sight.
        bool onScreen = false;
        for (const QScreen *screen : QGuiApplication::screens())
            onScreen = onScreen || screen->availableGeometry().intersects(saved);
        if (onScreen)
            setGeometry(QRect(saved.topLeft(), saved.size().expandedTo(minimumSize())));
    }
    // Maximised through the title bar, so its own state and button follow.
    if (Settings::integer(Setting::WindowMaximized) != 0 && !m_titleBar->isMaximized())
        m_titleBar->onMaxNormal(true);
}

void CBrevik::savePlacement() const
{
    // The normal geometry is kept even while maximised, so un-maximising next run returns to the
    // earlier size.
    Settings::setValue(Setting::WindowGeometry, m_titleBar->normalGeometry());
    Settings::setValue(Setting::WindowMaximized, m_titleBar->isMaximized() ? 1 : 0);
}

CBrevik::~CBrevik()
{
    SdkCleanup();
    Settings::setValue(Setting::CurrentTabIndex, ui->tabWidget->currentIndex());
    // A window never shown has no place of its own to keep.
    if (windowHandle())
        savePlacement();
}

QTabWidget *CBrevik::tabWidget() const
{
    return ui->tabWidget;
}

void CBrevik::onClose()
{
    if (!mayClose())
        return;
    // Hidden first so the window vanishes at once; exit ends the event loop, and the destructor
    // runs only afterwards.
    hide();
    QApplication::exit(0);
}
