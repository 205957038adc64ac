#include "upgrade/upgradewidget.h"

#include "core/settings.h"
#include "device/csearchdevicethread.h"
#include "device/devicestore.h"
#include "device/devicetablecontroller.h"
#include "device/iprepair.h"
#include "sdk/sdk.h"
#include "upgrade/packageinspection.h"
#include "upgrade/upgradeengine.h"
#include "widgets/messagebox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace {
const char *const kContext = "UpgradeWidget";

[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "Prompt"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "OK"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Please Select a Program"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Please Select a Device"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Choose a file to open"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Upgrade File(*.bin);;Files(*.*)"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Config File(*.cfg)"),
};

QString tabText(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

QSpacerItem *horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}
} // namespace

UpgradeWidget::UpgradeWidget(QWidget *parent)
    : QDialog(parent)
{
    setupUi();

    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);

    m_table = new DeviceTableController(TabKind::Upgrade, kContext,
                                        {this, tableView, SearchButton, selectBtn}, this);
    m_engine = std::make_unique<UpgradeEngine>(*m_table->store(), kContext, upgradeTabIpRepair());

    CSearchDeviceThread *search = m_table->searchThread();
    connect(search, &CSearchDeviceThread::deviceSearch, this, &UpgradeWidget::fillDeviceTable);
    connect(search, &CSearchDeviceThread::stop, this, &UpgradeWidget::stopSearch);
    connect(selectBtn, &QPushButton::clicked, this, &UpgradeWidget::SelectDevice);
    // One batch worker at a time: the button comes back once every device was started.
    connect(m_engine.get(), &UpgradeEngine::workerFinished, this, [this] { upgradeBtn->setEnabled(true); },
            Qt::QueuedConnection);
}

UpgradeWidget::~UpgradeWidget()
{
    m_engine.reset();
    delete m_table;  // logs out every row that is still logged in
    m_table = nullptr;
    SdkCleanup();
}

void UpgradeWidget::setupUi()
{
    setObjectName(QStringLiteral("Search"));
    resize(745, 387);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    verticalLayout->addWidget(tableView);

    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    selectBtn = new QPushButton(this);
    selectBtn->setObjectName(QStringLiteral("selectBtn"));
    btnReverse = new QPushButton(this);
    btnReverse->setObjectName(QStringLiteral("btnReverse"));
    SearchButton = new QPushButton(this);
    SearchButton->setObjectName(QStringLiteral("SearchButton"));
    SearchButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addBtn = new QPushButton(this);
    addBtn->setObjectName(QStringLiteral("addBtn"));
    horizontalLayout->addItem(horizontalSpacer());
    horizontalLayout->addWidget(selectBtn);
    horizontalLayout->addItem(horizontalSpacer());
    horizontalLayout->addWidget(btnReverse);
    horizontalLayout->addItem(horizontalSpacer());
    horizontalLayout->addWidget(SearchButton);
    horizontalLayout->addItem(horizontalSpacer());
    horizontalLayout->addWidget(addBtn);
    horizontalLayout->addItem(horizontalSpacer());
    verticalLayout->addLayout(horizontalLayout);

    auto *horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    label_2 = new QLabel(this);
    label_2->setObjectName(QStringLiteral("label_2"));
    lineEditPassword = new QLineEdit(this);
    lineEditPassword->setObjectName(QStringLiteral("lineEditPassword"));
    lineEditPassword->setEchoMode(QLineEdit::Password);
    lineEditPassword->setMinimumWidth(100);
    lineEditPassword->setMaximumWidth(120);
    horizontalLayout_3->addItem(horizontalSpacer());
    horizontalLayout_3->addWidget(label_2);
    horizontalLayout_3->addWidget(lineEditPassword);
    verticalLayout->addLayout(horizontalLayout_3);

    auto *horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    const QMargins defaults = horizontalLayout_4->contentsMargins();
    horizontalLayout_4->setContentsMargins(0, 0, defaults.right(), defaults.bottom());
    label_3 = new QLabel(this);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setMinimumWidth(60);
    lineEditCfg = new QLineEdit(this);
    lineEditCfg->setObjectName(QStringLiteral("lineEditCfg"));
    browseCfgBtn = new QPushButton(this);
    browseCfgBtn->setObjectName(QStringLiteral("browseCfgBtn"));
    horizontalLayout_4->addWidget(label_3);
    horizontalLayout_4->addWidget(lineEditCfg);
    horizontalLayout_4->addWidget(browseCfgBtn);
    verticalLayout->addLayout(horizontalLayout_4);

    auto *horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setMinimumWidth(60);
    lineEditFileName = new QLineEdit(this);
    lineEditFileName->setObjectName(QStringLiteral("lineEditFileName"));
    lineEditFileName->setReadOnly(true);
    browseBtn = new QPushButton(this);
    browseBtn->setObjectName(QStringLiteral("browseBtn"));
    upgradeBtn = new QPushButton(this);
    upgradeBtn->setObjectName(QStringLiteral("upgradeBtn"));
    horizontalLayout_2->addWidget(label);
    horizontalLayout_2->addWidget(lineEditFileName);
    horizontalLayout_2->addWidget(browseBtn);
    horizontalLayout_2->addWidget(upgradeBtn);
    verticalLayout->addLayout(horizontalLayout_2);

    retranslateUi();
    QMetaObject::connectSlotsByName(this);
}

void UpgradeWidget::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("Search", "Dialog"));
    selectBtn->setText(QCoreApplication::translate("Search", "Select"));
    btnReverse->setText(QCoreApplication::translate("Search", "Reverse"));
    SearchButton->setText(QCoreApplication::translate("Search", "Search"));
    addBtn->setText(QCoreApplication::translate("Search", "Add"));
    label_2->setText(QCoreApplication::translate("Search", "Password"));
    label_3->setText(QCoreApplication::translate("Search", "ConfigFile"));
    browseCfgBtn->setText(QCoreApplication::translate("Search", "Browse"));
    label->setText(QCoreApplication::translate("Search", "FileName"));
    browseBtn->setText(QCoreApplication::translate("Search", "Browse"));
    upgradeBtn->setText(QCoreApplication::translate("Search", "Upgrade"));
}

void UpgradeWidget::prompt(const char *text)
{
    CMessageBox::showWarning(QApplication::activeWindow(), tabText("Prompt"), tabText(text), tabText("OK"));
}

void UpgradeWidget::on_SearchButton_clicked()
{
    m_table->startSearch();
}

void UpgradeWidget::fillDeviceTable(SDK_SEARCH_RECORD record)
{
    m_table->appendSearchRecord(record);
}

void UpgradeWidget::stopSearch()
{
    m_table->searchStopped();
}

void UpgradeWidget::SelectDevice()
{
    m_table->toggleSelectAll();
}

void UpgradeWidget::on_btnReverse_clicked()
{
    m_table->reverseSelection();
}

void UpgradeWidget::on_addBtn_clicked()
{
    DEV_INFO added;
    if (m_table->addDeviceByAddress(&added))
        emit sendDevInfoSignal(added);
}

void UpgradeWidget::on_tableView_doubleClicked(QModelIndex nIndex)
{
    m_table->reloginRow(nIndex);
}

void UpgradeWidget::on_tableView_clicked(QModelIndex index)
{
    DEV_INFO info;
    if (index.isValid() && m_table->store()->getDevInfo(index.row(), 0, &info))
        emit sendDevInfoSignal(info);
}

void UpgradeWidget::on_getLogoBinFile(QString strFilePath)
{
    lineEditFileName->setText(strFilePath);
}

int UpgradeWidget::ModifyIP(int nIndex, int nType)
{
    return modifyIp(*m_table->store(), nIndex, nType, upgradeTabIpRepair());
}

int UpgradeWidget::ImportDevConfig(long lLoginID, int nIndex)
{
    return m_engine->ImportDevConfig(int32_t(lLoginID), nIndex);
}

void UpgradeWidget::on_browseBtn_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, tabText("Choose a file to open"), QStringLiteral("/home"),
                                                      tabText("Upgrade File(*.bin);;Files(*.*)"));
    if (!file.isEmpty())
        lineEditFileName->setText(file);
}

void UpgradeWidget::on_browseCfgBtn_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, tabText("Choose a file to open"), QStringLiteral("/home"),
                                                      tabText("Config File(*.cfg)"));
    if (!file.isEmpty())
        lineEditCfg->setText(file);
}

void UpgradeWidget::on_upgradeBtn_clicked()
{
    if (m_engine->isWorkerRunning())
        return;

    UpgradeBatchJob job;
    job.modifyIp = Settings::integer(Setting::ModifyIP) != 0;
    job.file = lineEditFileName->text();
    if (job.file.isEmpty()) {
        prompt("Please Select a Program");
        return;
    }
    job.cfgFile = lineEditCfg->text();

    const PackageInspection inspection = inspectPackage(job.file, scratchDirectory());
    if (const char *text = inspection.prompt()) {
        prompt(text);
        return;
    }
    job.hardware = inspection.hardware;
    job.password = lineEditPassword->text();

    std::vector<DEV_INFO> records;
    for (int row : m_table->checkedRows()) {
        DEV_INFO copy;
        if (m_table->store()->getDevInfo(row, 0, &copy))
            records.push_back(copy);
    }
    if (records.empty()) {
        prompt("Please Select a Device");
        return;
    }
    if (m_engine->startBatch(records, job))
        upgradeBtn->setEnabled(false);
}
