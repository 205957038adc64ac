#include "logo/upgradelogowidget.h"

#include "core/settings.h"
#include "device/csearchdevicethread.h"
#include "device/devicestore.h"
#include "device/devicetablecontroller.h"
#include "device/iprepair.h"
#include "logo/logocheck.h"
#include "sdk/sdk.h"
#include "widgets/messagebox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>

#include <algorithm>

namespace {
const char *const kContext = "UpgradeLogoWidget";
const char *const kRedText = "color: rgb(255, 0, 0);";
// The tab holds a table, four picture groups and the links in the main window's 833 x 626,
// so its controls are tighter than the skin's defaults, and every group titles its frame
// the way the boot logo group's own style sheet does.
const char *const kCompactSheet = "QPushButton { padding: 2px 10px; min-height: 18px; }\n"
                                  "QLineEdit { padding: 1px 4px; }\n"
                                  "QGroupBox { margin-top: 6px; padding-top: 2px; }\n";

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

QSpacerItem *horizontalSpacer(int width = 40)
{
    return new QSpacerItem(width, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Takes what the hints leave over, and nothing from them in a narrow window.
QSpacerItem *hintRowSpacer()
{
    return horizontalSpacer(0);
}

// A hint that keeps to one line while there is room and wraps only when the tab is too
// narrow for it, so the tab fits the width of the main window.
class HintLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 1;
        return {width, heightForWidth(width)};
    }
};

enum LabelFlag { Plain = 0, Red = 1, Hint = 2 };

QLabel *newLabel(QWidget *parent, const char *name, int flags = Plain)
{
    QLabel *l = (flags & Hint) ? new HintLabel(parent) : new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    if (flags & Red)
        l->setStyleSheet(QLatin1String(kRedText));
    l->setWordWrap(flags & Hint);
    return l;
}

QPushButton *newButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QPushButton *newPictureButton(QWidget *parent, const char *name)
{
    QPushButton *b = newButton(parent, name);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

// Picture path fields are 300 wide; in a narrower tab (the main window's own size) they
// give 80 pixels to the hints beside them, which would otherwise wrap and need more height
// than the window has.
constexpr int kPathWidth = 300;
constexpr int kNarrowPathWidth = 220;
constexpr int kNarrowTabWidth = 960;

QLineEdit *newPathEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFixedWidth(kPathWidth);
    return e;
}

// A picture group: its grid with the path field and buttons on the left, spanning the
// rows that the requirement labels take on the right.
QGridLayout *pictureGroupGrid(QGroupBox *group, const char *outerName, const char *innerName, int rowSpan,
                              QGridLayout **inner)
{
    auto *outer = new QGridLayout(group);
    outer->setObjectName(QLatin1String(outerName));
    outer->setContentsMargins(8, 5, 8, 4);
    outer->setVerticalSpacing(0);
    *inner = new QGridLayout();
    (*inner)->setObjectName(QLatin1String(innerName));
    (*inner)->setContentsMargins(0, 0, 20, 0);
    (*inner)->setSpacing(4);
    outer->addLayout(*inner, 0, 0, rowSpan, 1);
    return outer;
}
} // namespace

UpgradeLogoWidget::UpgradeLogoWidget(QWidget *parent)
    : QDialog(parent)
{
    setupUi();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint);

    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);

    m_table = new DeviceTableController(TabKind::Logo, kContext, {this, tableView, SearchButton, selectBtn}, this);
    CSearchDeviceThread *search = m_table->searchThread();
    connect(search, &CSearchDeviceThread::deviceSearch, this, &UpgradeLogoWidget::fillDeviceTable);
    connect(search, &CSearchDeviceThread::stop, this, &UpgradeLogoWidget::stopSearch);
    connect(selectBtn, &QPushButton::clicked, this, &UpgradeLogoWidget::SelectDevice);
    connect(this, &UpgradeLogoWidget::releaseMouseSignal, this, &UpgradeLogoWidget::onReleaseMouse);

    // The skin addresses the button by this name; its slot is connected by the old one.
    btnModify->setObjectName(QStringLiteral("BtnModify"));

    // The prefix is shown whole, however long the configured address is.
    labelIosLink->setText(Settings::text(Setting::AppStorePrefix));
    labelIosLink->setMinimumWidth(std::max(160, labelIosLink->sizeHint().width()));
    lineEditIOS->setText(Settings::text(Setting::AppLinkIos));
    lineEditAndroid->setText(Settings::text(Setting::AppLinkAndroid));
    setIosLinkVisible(false);
    setupBatch();
}

UpgradeLogoWidget::~UpgradeLogoWidget()
{
    teardownBatch();
    delete m_table;  // logs out every row that is still logged in
    m_table = nullptr;
    SdkCleanup();
}

void UpgradeLogoWidget::setupUi()
{
    setObjectName(QStringLiteral("UpgradeLogoWidget"));
    resize(1038, 576);

    setStyleSheet(QLatin1String(kCompactSheet));
    gridLayout_11 = new QGridLayout(this);
    gridLayout_11->setObjectName(QStringLiteral("gridLayout_11"));
    gridLayout_11->setSpacing(2);
    gridLayout_11->setContentsMargins(6, 6, 6, 6);

    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(10);
    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tableView->setMinimumSize(600, 150);
    tableView->setMaximumHeight(160);
    tableView->verticalHeader()->setVisible(false);
    horizontalLayout->addWidget(tableView);

    auto *gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    SearchButton = newButton(this, "SearchButton");
    SearchButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    selectBtn = newButton(this, "selectBtn");
    btnReverse = newButton(this, "btnReverse");
    addBtn = newButton(this, "addBtn");
    for (QPushButton *b : {SearchButton, selectBtn, btnReverse, addBtn})
        b->setMaximumWidth(75);
    gridLayout->addWidget(SearchButton, 0, 0);
    gridLayout->addWidget(selectBtn, 1, 0);
    gridLayout->addWidget(btnReverse, 2, 0);
    gridLayout->addWidget(addBtn, 3, 0);
    auto *horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    label_2 = newLabel(this, "label_2");
    label_2->setMinimumWidth(75);
    label_2->setMaximumHeight(30);
    lineEditPassword = new QLineEdit(this);
    lineEditPassword->setObjectName(QStringLiteral("lineEditPassword"));
    lineEditPassword->setEchoMode(QLineEdit::Password);
    lineEditPassword->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lineEditPassword->setMinimumWidth(80);
    lineEditPassword->setMaximumWidth(100);
    horizontalLayout_3->addWidget(label_2);
    horizontalLayout_3->addWidget(lineEditPassword);
    gridLayout->addLayout(horizontalLayout_3, 4, 0);
    horizontalLayout->addLayout(gridLayout);
    gridLayout_11->addLayout(horizontalLayout, 0, 0);

    setupBootGroup();
    gridLayout_11->addWidget(groupBox, 1, 0);
    setupLossGroup();
    gridLayout_11->addWidget(groupBox_2, 2, 0);
    setupCloseGroup();
    gridLayout_11->addWidget(groupBox_3, 3, 0);
    setupBlindGroup();
    gridLayout_11->addWidget(groupBox_5, 4, 0);
    setupLinkGroup();
    gridLayout_11->addWidget(groupBoxLink, 5, 0);
    gridLayout_11->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0);

    auto *horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    const QMargins m = horizontalLayout_4->contentsMargins();
    horizontalLayout_4->setContentsMargins(9, m.top(), 10, m.bottom());
    btnGeneral = newButton(this, "btnGeneral");
    btnModify = newButton(this, "btnModify");
    btnGeneral->setMinimumSize(100, 30);
    btnModify->setMinimumSize(100, 30);
    horizontalLayout_4->addItem(horizontalSpacer());
    horizontalLayout_4->addWidget(btnGeneral);
    horizontalLayout_4->addWidget(btnModify);
    gridLayout_11->addLayout(horizontalLayout_4, 7, 0);

    retranslateUi();
    QMetaObject::connectSlotsByName(this);
}

void UpgradeLogoWidget::setupBootGroup()
{
    groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setStyleSheet(QStringLiteral("QGroupBox{border:1px solid;border-color: rgb(255, 0, 0);"
                                           "color:rgb(255,0,0); margin-top: 6 px;}\n"));
    QGridLayout *gridLayout_2 = nullptr;
    QGridLayout *gridLayout_3 = pictureGroupGrid(groupBox, "gridLayout_3", "gridLayout_2", 6, &gridLayout_2);
    lineEditBoot = newPathEdit(groupBox, "lineEditBoot");
    btnSelectBoot = newPictureButton(groupBox, "btnSelectBoot");
    btnCheckBoot = newPictureButton(groupBox, "btnCheckBoot");
    gridLayout_2->addWidget(lineEditBoot, 0, 0, 1, 2);
    gridLayout_2->addWidget(btnSelectBoot, 0, 2);
    gridLayout_2->addWidget(btnCheckBoot, 1, 2);

    label_3 = newLabel(groupBox, "label_3");
    label_4 = newLabel(groupBox, "label_4");
    label_5 = newLabel(groupBox, "label_5", Hint);
    label_6 = newLabel(groupBox, "label_6", Hint);
    label = newLabel(groupBox, "label", Red | Hint);
    label_7 = newLabel(groupBox, "label_7", Hint);
    const QList<QLabel *> labels{label_3, label_4, label_5, label_6, label, label_7};
    for (int row = 0; row < labels.size(); ++row)
        gridLayout_3->addWidget(labels[row], row, 1);
    // Width to spare goes to the hints, not between the path field and its buttons.
    gridLayout_3->setColumnStretch(1, 1);
}

void UpgradeLogoWidget::setupLossGroup()
{
    groupBox_2 = new QGroupBox(this);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    groupBox_2->setStyleSheet(QString());
    QGridLayout *gridLayout_5 = nullptr;
    QGridLayout *gridLayout_4 = pictureGroupGrid(groupBox_2, "gridLayout_4", "gridLayout_5", 4, &gridLayout_5);
    lineEditLoss = newPathEdit(groupBox_2, "lineEditLoss");
    btnSelectLoss = newPictureButton(groupBox_2, "btnSelectLoss");
    gridLayout_5->addWidget(lineEditLoss, 0, 0, 1, 2);
    gridLayout_5->addWidget(btnSelectLoss, 0, 2);

    label_10 = newLabel(groupBox_2, "label_10");
    label_12 = newLabel(groupBox_2, "label_12", Hint);
    label_8 = newLabel(groupBox_2, "label_8", Hint);
    gridLayout_4->addWidget(label_10, 0, 1);
    gridLayout_4->addWidget(label_12, 1, 1);
    gridLayout_4->addWidget(label_8, 1, 2);
    gridLayout_4->addItem(hintRowSpacer(), 1, 3);
}

void UpgradeLogoWidget::setupCloseGroup()
{
    groupBox_3 = new QGroupBox(this);
    groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    QGridLayout *gridLayout_7 = nullptr;
    QGridLayout *gridLayout_6 = pictureGroupGrid(groupBox_3, "gridLayout_6", "gridLayout_7", 5, &gridLayout_7);
    lineEditClose = newPathEdit(groupBox_3, "lineEditClose");
    btnSelectClose = newPictureButton(groupBox_3, "btnSelectClose");
    gridLayout_7->addWidget(lineEditClose, 0, 0, 1, 2);
    gridLayout_7->addWidget(btnSelectClose, 0, 2);

    label_15 = newLabel(groupBox_3, "label_15");
    label_17 = newLabel(groupBox_3, "label_17", Hint);
    label_16 = newLabel(groupBox_3, "label_16", Hint);
    label_13 = newLabel(groupBox_3, "label_13", Red | Hint);
    gridLayout_6->addWidget(label_15, 0, 1);
    gridLayout_6->addWidget(label_17, 1, 1);
    gridLayout_6->addWidget(label_16, 1, 2);
    gridLayout_6->addWidget(label_13, 1, 3);
    gridLayout_6->addItem(hintRowSpacer(), 1, 4);
}

void UpgradeLogoWidget::setupBlindGroup()
{
    groupBox_5 = new QGroupBox(this);
    groupBox_5->setObjectName(QStringLiteral("groupBox_5"));
    QGridLayout *gridLayout_10 = nullptr;
    QGridLayout *gridLayout_9 = pictureGroupGrid(groupBox_5, "gridLayout_9", "gridLayout_10", 4, &gridLayout_10);
    lineEditBlind = newPathEdit(groupBox_5, "lineEditBlind");
    btnSelectBlind = newPictureButton(groupBox_5, "btnSelectBlind");
    gridLayout_10->addWidget(lineEditBlind, 0, 0, 1, 2);
    gridLayout_10->addWidget(btnSelectBlind, 0, 2);

    label_23 = newLabel(groupBox_5, "label_23");
    label_20 = newLabel(groupBox_5, "label_20", Hint);
    label_21 = newLabel(groupBox_5, "label_21", Hint);
    gridLayout_9->addWidget(label_23, 0, 1);
    gridLayout_9->addWidget(label_20, 1, 1);
    gridLayout_9->addWidget(label_21, 1, 2);
    gridLayout_9->addItem(hintRowSpacer(), 1, 3);
}

void UpgradeLogoWidget::setupLinkGroup()
{
    groupBoxLink = new QGroupBox(this);
    groupBoxLink->setObjectName(QStringLiteral("groupBoxLink"));
    auto *horizontalLayout_2 = new QHBoxLayout(groupBoxLink);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    const QMargins m = horizontalLayout_2->contentsMargins();
    horizontalLayout_2->setContentsMargins(m.left(), 10, m.right(), 5);

    auto *gridLayout_8 = new QGridLayout();
    gridLayout_8->setObjectName(QStringLiteral("gridLayout_8"));
    gridLayout_8->setSpacing(10);
    const QMargins gm = gridLayout_8->contentsMargins();
    gridLayout_8->setContentsMargins(gm.left(), 0, 20, 0);
    labelIOS = newLabel(groupBoxLink, "labelIOS");
    labelIosLink = newLabel(groupBoxLink, "labelIosLink");
    labelIosLink->setMinimumWidth(160);
    lineEditIOS = new QLineEdit(groupBoxLink);
    lineEditIOS->setObjectName(QStringLiteral("lineEditIOS"));
    lineEditIOS->setMaximumWidth(90);
    labelAndroid = newLabel(groupBoxLink, "labelAndroid");
    lineEditAndroid = new QLineEdit(groupBoxLink);
    lineEditAndroid->setObjectName(QStringLiteral("lineEditAndroid"));
    lineEditAndroid->setMinimumWidth(260);
    gridLayout_8->addWidget(labelIOS, 0, 0);
    gridLayout_8->addWidget(labelIosLink, 0, 1, 1, 2);
    gridLayout_8->addWidget(lineEditIOS, 0, 3, 1, 2);
    gridLayout_8->addWidget(labelAndroid, 1, 0);
    gridLayout_8->addWidget(lineEditAndroid, 1, 1, 1, 4);

    label_14 = newLabel(groupBoxLink, "label_14", Hint);
    label_9 = newLabel(groupBoxLink, "label_9", Red | Hint);
    horizontalLayout_2->addLayout(gridLayout_8);
    horizontalLayout_2->addWidget(label_14);
    horizontalLayout_2->addWidget(label_9);
    horizontalLayout_2->addItem(hintRowSpacer());
}

void UpgradeLogoWidget::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("UpgradeLogoWidget", "Dialog"));
    SearchButton->setText(QCoreApplication::translate("UpgradeLogoWidget", "Search"));
    selectBtn->setText(QCoreApplication::translate("UpgradeLogoWidget", "Select"));
    btnReverse->setText(QCoreApplication::translate("UpgradeLogoWidget", "Reverse"));
    addBtn->setText(QCoreApplication::translate("UpgradeLogoWidget", "Add"));
    label_2->setText(QCoreApplication::translate("UpgradeLogoWidget", "Device Password"));

    groupBox->setTitle(QCoreApplication::translate("UpgradeLogoWidget", "Boot logo"));
    btnSelectBoot->setText(QCoreApplication::translate("UpgradeLogoWidget", "Select Logo"));
    btnCheckBoot->setText(QCoreApplication::translate("UpgradeLogoWidget", "Check Logo"));
    label_3->setText(QCoreApplication::translate("UpgradeLogoWidget", "Picture requirements(JPG)"));
    label_4->setText(QCoreApplication::translate("UpgradeLogoWidget", "a.Resolution:800*600"));
    label_5->setText(QCoreApplication::translate("UpgradeLogoWidget",
                                                 "b.File is no larger than 120KB without gradient JPG file"));
    label_6->setText(QCoreApplication::translate(
        "UpgradeLogoWidget", "c.You can check the picture to confirm whether it meets the requirements"));
    label->setText(QCoreApplication::translate(
        "UpgradeLogoWidget", "d.You must select a boot logo before performing modification operations"));
    label_7->setText(QCoreApplication::translate("UpgradeLogoWidget",
                                                 "Steps:1.Search And Select NVR,Input Passward 2.Select Logo You "
                                                 "Need 3.Input AppLink 4.Click Modify"));

    groupBox_2->setTitle(QCoreApplication::translate("UpgradeLogoWidget", "Channel background"));
    btnSelectLoss->setText(QCoreApplication::translate("UpgradeLogoWidget", "Select Logo"));
    label_10->setText(QCoreApplication::translate("UpgradeLogoWidget", "Picture requirements(GIF)"));
    label_12->setText(QCoreApplication::translate("UpgradeLogoWidget", "a.Recommended resolution(200*100)"));
    label_8->setText(QCoreApplication::translate("UpgradeLogoWidget", "b.Background color RGB (0,0,0)"));

    groupBox_3->setTitle(QCoreApplication::translate("UpgradeLogoWidget", "Shutdown logo"));
    btnSelectClose->setText(QCoreApplication::translate("UpgradeLogoWidget", "Select Logo"));
    label_15->setText(QCoreApplication::translate("UpgradeLogoWidget", "Picture requirements(JPG)"));
    label_17->setText(QCoreApplication::translate("UpgradeLogoWidget", "a.Recommended resolution(800*600)"));
    label_16->setText(QCoreApplication::translate("UpgradeLogoWidget", "b.No gradient"));
    label_13->setText(QCoreApplication::translate("UpgradeLogoWidget", "c.Use boot logo when not exist"));

    groupBox_5->setTitle(QCoreApplication::translate("UpgradeLogoWidget", "Blind logo"));
    btnSelectBlind->setText(QCoreApplication::translate("UpgradeLogoWidget", "Select Logo"));
    label_23->setText(QCoreApplication::translate("UpgradeLogoWidget", "Picture requirements(GIF)"));
    label_20->setText(QCoreApplication::translate("UpgradeLogoWidget", "a.Recommended resolution(200*100)"));
    label_21->setText(QCoreApplication::translate("UpgradeLogoWidget", "b.Background color RGB (0,0,0)"));

    groupBoxLink->setTitle(QCoreApplication::translate("UpgradeLogoWidget", "AppDownloadLink"));
    labelIOS->setText(QCoreApplication::translate("UpgradeLogoWidget", "IOS App Link"));
    labelAndroid->setText(QCoreApplication::translate("UpgradeLogoWidget", "Android App Link"));
    label_14->setText(QCoreApplication::translate("UpgradeLogoWidget",
                                                  "a.If you want to modify, please enter the app link"));
    label_9->setText(QCoreApplication::translate("UpgradeLogoWidget", "b.Only support device version after 20200113"));

    btnGeneral->setText(QCoreApplication::translate("UpgradeLogoWidget", "GetLogoPrograms"));
    btnModify->setText(QCoreApplication::translate("UpgradeLogoWidget", "Modify"));
}

void UpgradeLogoWidget::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int width = this->width() < kNarrowTabWidth ? kNarrowPathWidth : kPathWidth;
    for (QLineEdit *edit : {lineEditBoot, lineEditLoss, lineEditClose, lineEditBlind})
        edit->setFixedWidth(width);
}

void UpgradeLogoWidget::setIosLinkVisible(bool visible)
{
    labelIOS->setVisible(visible);
    lineEditIOS->setVisible(visible);
    labelIosLink->setVisible(visible);
    labelAndroid->setText(visible ? tr("Android App Link") : tr("App Link"));
}

void UpgradeLogoWidget::on_SearchButton_clicked()
{
    m_table->startSearch();
}

void UpgradeLogoWidget::fillDeviceTable(SDK_SEARCH_RECORD record)
{
    m_table->appendSearchRecord(record);
}

void UpgradeLogoWidget::stopSearch()
{
    m_table->searchStopped();
}

void UpgradeLogoWidget::SelectDevice()
{
    m_table->toggleSelectAll();
}

void UpgradeLogoWidget::on_btnReverse_clicked()
{
    m_table->reverseSelection();
}

void UpgradeLogoWidget::on_addBtn_clicked()
{
    DEV_INFO added;
    if (m_table->addDeviceByAddress(&added))
        emit sendDevInfoSignal(added);
}

void UpgradeLogoWidget::on_tableView_doubleClicked(QModelIndex nIndex)
{
    m_table->reloginRow(nIndex);
}

int UpgradeLogoWidget::ModifyIP(int nIndex, int nType)
{
    return modifyIp(*m_table->store(), nIndex, nType, logoTabIpRepair());
}

void UpgradeLogoWidget::onReleaseMouse()
{
    setCursor(Qt::ArrowCursor);
    releaseMouse();
}

void UpgradeLogoWidget::chooseLogo(QLineEdit *target, const char *filter)
{
    const QString file =
        QFileDialog::getOpenFileName(this, tabText("Choose a file to open"), QStringLiteral("/home"), tabText(filter));
    if (!file.isEmpty())
        target->setText(file);
}

void UpgradeLogoWidget::on_btnSelectBoot_clicked()
{
    chooseLogo(lineEditBoot, "Logo(*.jpg)");
}

void UpgradeLogoWidget::on_btnSelectClose_clicked()
{
    chooseLogo(lineEditClose, "Logo(*.jpg)");
}

void UpgradeLogoWidget::on_btnSelectLoss_clicked()
{
    chooseLogo(lineEditLoss, "Logo(*.gif)");
}

void UpgradeLogoWidget::on_btnSelectBlind_clicked()
{
    chooseLogo(lineEditBlind, "Logo(*.gif)");
}

bool UpgradeLogoWidget::checkBootLogo(int nType)
{
    const LogoCheckResult result =
        checkLogos({lineEditBoot->text(), lineEditLoss->text(), lineEditClose->text(), lineEditBlind->text()});
    if (!result.ok || nType == 0)
        CMessageBox::showInformation(QApplication::activeWindow(), tabText("Tips"), tabText(result.message),
                                     tabText("OK"));
    return result.ok;
}

void UpgradeLogoWidget::on_btnCheckBoot_clicked()
{
    checkBootLogo(0);
}
