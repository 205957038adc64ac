#include "oem/setoemid.h"

#include "core/settings.h"
#include "device/csearchdevicethread.h"
#include "device/devicetablecontroller.h"
#include "sdk/sdk.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace {
const char *const kContext = "SetOEMID";
// Message-box titles of this tab are short words that are not translated.
const QString kWarningTitle = QStringLiteral("warning");

QSpacerItem *horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}
} // namespace

SetOEMID::SetOEMID(QWidget *parent)
    : QDialog(parent)
{
    setupUi();
    connect(setconfig, &QCheckBox::clicked, this, &SetOEMID::setConfigCheckBox);
    connect(setoemid, &QCheckBox::clicked, this, &SetOEMID::setOEMIECheckBox);
    connect(searchbtn, &QPushButton::clicked, this, &SetOEMID::searchbtnclick);
    connect(updatelog, &QPushButton::clicked, this, &SetOEMID::updatelogbtnclick);

    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);

    // Rows carry no check box: every device found is worked on.
    m_table = new DeviceTableController(TabKind::Oem, kContext, {this, tableView, searchbtn, nullptr}, this,
                                        "QObject");
    CSearchDeviceThread *search = m_table->searchThread();
    connect(search, &CSearchDeviceThread::deviceSearch, this, &SetOEMID::fillDeviceTable);
    connect(search, &CSearchDeviceThread::stop, this, &SetOEMID::stopSearch);

    const bool vip = Settings::integer(Setting::LimitVip) == 1;
    m_table->setStatusColumnVisible(vip);
    setconfig->setVisible(vip);

    searchDone = false;
    warned = false;
    setoemidbtn->hide();
    checkBox->setEnabled(false);
}

SetOEMID::~SetOEMID()
{
    delete m_table;  // logs out every row that is still logged in
    m_table = nullptr;
    SdkCleanup();
}

void SetOEMID::setupUi()
{
    setObjectName(QStringLiteral("SetOEMID"));
    resize(749, 342);

    auto *verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(6);
    verticalLayout_2->setContentsMargins(11, 11, 11, 11);

    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    verticalLayout_2->addWidget(tableView);

    auto *horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(6);
    label_2 = new QLabel(this);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setLayoutDirection(Qt::LeftToRight);
    label_2->setAlignment(Qt::AlignCenter);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    setoemidbtn = new QPushButton(this);
    setoemidbtn->setObjectName(QStringLiteral("setoemidbtn"));
    setoemidbtn->setEnabled(false);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setValue(0);
    horizontalLayout_3->addWidget(label_2);
    horizontalLayout_3->addWidget(label);
    horizontalLayout_3->addWidget(setoemidbtn);
    horizontalLayout_3->addItem(horizontalSpacer());
    horizontalLayout_3->addItem(horizontalSpacer());
    horizontalLayout_3->addWidget(progressBar);
    verticalLayout_2->addLayout(horizontalLayout_3);

    auto *horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(6);
    auto *verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    auto *horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    setoemid = new QCheckBox(this);
    setoemid->setObjectName(QStringLiteral("setoemid"));
    checkBox = new QCheckBox(this);
    checkBox->setObjectName(QStringLiteral("checkBox"));
    horizontalLayout_4->addWidget(setoemid);
    horizontalLayout_4->addWidget(checkBox);
    verticalLayout->addLayout(horizontalLayout_4);
    setconfig = new QCheckBox(this);
    setconfig->setObjectName(QStringLiteral("setconfig"));
    verticalLayout->addWidget(setconfig);
    horizontalLayout_2->addLayout(verticalLayout);
    horizontalLayout_2->addItem(horizontalSpacer());
    searchbtn = new QPushButton(this);
    searchbtn->setObjectName(QStringLiteral("searchbtn"));
    searchbtn->setAutoDefault(true);
    searchbtn->setDefault(false);
    horizontalLayout_2->addWidget(searchbtn);
    horizontalLayout_2->addItem(horizontalSpacer());
    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout_2->addLayout(horizontalLayout);
    horizontalLayout_2->addItem(horizontalSpacer());
    updatelog = new QPushButton(this);
    updatelog->setObjectName(QStringLiteral("updatelog"));
    horizontalLayout_2->addWidget(updatelog);
    verticalLayout_2->addLayout(horizontalLayout_2);

    retranslateUi();
}

void SetOEMID::retranslateUi()
{
    label_2->setText(QCoreApplication::translate("SetOEMID", "OEMID:"));
    label->setText(QString());
    setoemidbtn->setText(QCoreApplication::translate("SetOEMID", "SearchAndSet"));
    setoemid->setText(QCoreApplication::translate("SetOEMID", "SetOEMID"));
    checkBox->setText(QCoreApplication::translate("SetOEMID", "allowrepeat"));
    setconfig->setText(QCoreApplication::translate("SetOEMID", "265X->264      "));
    searchbtn->setText(QCoreApplication::translate("SetOEMID", "SearchAndSet"));
    updatelog->setText(QCoreApplication::translate("SetOEMID", "uploadsetedlog"));
}

void SetOEMID::warnOnce()
{
    if (warned)
        return;
    warned = true;
    QMessageBox::information(this, kWarningTitle, tr("Please be careful"));
}

void SetOEMID::setOEMIECheckBox()
{
    if (setoemid->isChecked()) {
        checkBox->setEnabled(true);
        checkBox->setCheckable(true);
        warnOnce();
    } else {
        checkBox->setEnabled(false);
        checkBox->setCheckable(false);
    }
}

void SetOEMID::setConfigCheckBox()
{
    warnOnce();
}

void SetOEMID::searchbtnclick()
{
    if (setoemid->isChecked() || setconfig->isChecked())
        startSearch();
    else
        QMessageBox::information(this, kWarningTitle, tr("Please choose way"));
}

void SetOEMID::startSearch()
{
    m_table->startSearch();
}

void SetOEMID::fillDeviceTable(SDK_SEARCH_RECORD device)
{
    m_table->appendSearchRecord(device);
    releaseMouse();
}

void SetOEMID::stopSearch()
{
    m_table->searchStopped();
    releaseMouse();
    searchDone = true;
}
