#include "logo/upgradelogowidget.h"

#include "core/settings.h"
#include "logo/logocheck.h"
#include "widgets/filechooser.h"
#include "widgets/messagebox.h"

#include "ui_upgradelogowidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>

#include <algorithm>

namespace {
const char *const kContext = "UpgradeLogoWidget";

[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Tips"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "OK"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Choose a file to open"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Logo(*.jpg)"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Logo(*.gif)"),
};

QString tabText(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

// Picture path fields are 300 wide; in a narrower tab (the main window's own size) they
// give 80 pixels to the hints beside them, which would otherwise wrap and need more height
// than the window has.
constexpr int kPathWidth = 300;
constexpr int kNarrowPathWidth = 220;
constexpr int kNarrowTabWidth = 960;
} // namespace

UpgradeLogoWidget::UpgradeLogoWidget(QWidget *parent)
    : SelectableDeviceTab(parent, logoTabIpRepair())
    , ui(std::make_unique<Ui::UpgradeLogoWidget>())
{
    // The form's own style sheet keeps its controls tighter than the skin's defaults: the tab
    // holds a table, four picture groups and the links in the main window's 833 x 626. Its
    // hints are HintLabels (logo/hintlabel.h).
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint);

    setUpDeviceTable(TabKind::Logo, kContext, {this, ui->tableView, ui->SearchButton, ui->selectBtn});
    connect(this, &UpgradeLogoWidget::releaseMouseSignal, this, &UpgradeLogoWidget::onReleaseMouse);

    // The skin addresses the button by this name; its slot is connected by the old one.
    ui->btnModify->setObjectName(QStringLiteral("BtnModify"));

    // The prefix is shown whole, however long the configured address is.
    ui->labelIosLink->setText(Settings::text(Setting::AppStorePrefix));
    ui->labelIosLink->setMinimumWidth(std::max(160, ui->labelIosLink->sizeHint().width()));
    ui->lineEditIOS->setText(Settings::text(Setting::AppLinkIos));
    ui->lineEditAndroid->setText(Settings::text(Setting::AppLinkAndroid));
    // Hidden or shown, the iOS field keeps its room, so nothing below it moves.
    for (QWidget *w : std::initializer_list<QWidget *>{ui->labelIOS, ui->lineEditIOS, ui->labelIosLink}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    // Both link fields stay in view: each ticked device takes of them what it can.
    setIosLinkVisible(true);
    setupBatch();
}

UpgradeLogoWidget::~UpgradeLogoWidget()
{
    teardownBatch();
}

void UpgradeLogoWidget::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int width = this->width() < kNarrowTabWidth ? kNarrowPathWidth : kPathWidth;
    for (QLineEdit *edit : {ui->lineEditBoot, ui->lineEditLoss, ui->lineEditClose, ui->lineEditBlind})
        edit->setFixedWidth(width);
}

void UpgradeLogoWidget::setIosLinkVisible(bool visible)
{
    ui->labelIOS->setVisible(visible);
    ui->lineEditIOS->setVisible(visible);
    ui->labelIosLink->setVisible(visible);
    ui->labelAndroid->setText(visible ? tr("Android App Link") : tr("App Link"));
}

void UpgradeLogoWidget::onReleaseMouse()
{
    setCursor(Qt::ArrowCursor);
    releaseMouse();
}

void UpgradeLogoWidget::chooseLogo(QLineEdit *target, LogoSlot slot)
{
    const bool jpeg = slot == LogoSlot::Boot || slot == LogoSlot::Close;
    const QString file = chooseFileToOpen(this, tabText("Choose a file to open"),
                                          jpeg ? Setting::FolderJpegLogo : Setting::FolderGifLogo,
                                          tabText(jpeg ? "Logo(*.jpg)" : "Logo(*.gif)"));
    if (file.isEmpty())
        return;
    target->setText(file);
    // Told now, while the operator still knows which picture it was, not at the build.
    const LogoCheckResult result = checkLogo(slot, file);
    if (!result.ok)
        announceCheck(result);
}

void UpgradeLogoWidget::announceCheck(const LogoCheckResult &result)
{
    QString text = tabText(result.message);
    const QString reason = logoCheckReasonText(result);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    QWidget *parent = QApplication::activeWindow();
    if (result.ok)
        CMessageBox::showInformation(parent, tabText("Tips"), text, tabText("OK"));
    else
        CMessageBox::showWarning(parent, tabText("Tips"), text, tabText("OK"));
}

void UpgradeLogoWidget::on_btnSelectBoot_clicked()
{
    chooseLogo(ui->lineEditBoot, LogoSlot::Boot);
}

void UpgradeLogoWidget::on_btnSelectClose_clicked()
{
    chooseLogo(ui->lineEditClose, LogoSlot::Close);
}

void UpgradeLogoWidget::on_btnSelectLoss_clicked()
{
    chooseLogo(ui->lineEditLoss, LogoSlot::Loss);
}

void UpgradeLogoWidget::on_btnSelectBlind_clicked()
{
    chooseLogo(ui->lineEditBlind, LogoSlot::Blind);
}

bool UpgradeLogoWidget::checkBootLogo(int nType)
{
    const LogoCheckResult result = checkLogos({ui->lineEditBoot->text(), ui->lineEditLoss->text(),
                                               ui->lineEditClose->text(), ui->lineEditBlind->text()});
    if (!result.ok || nType == 0)
        announceCheck(result);
    return result.ok;
}

void UpgradeLogoWidget::on_btnCheckBoot_clicked()
{
    checkBootLogo(0);
}
