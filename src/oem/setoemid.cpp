#include "oem/setoemid.h"

#include "core/settings.h"
#include "device/csearchdevicethread.h"
#include "oem/oemline.h"

#include "ui_setoemid.h"
#include "widgets/messagebox.h"

#include <QCheckBox>
#include <QCoreApplication>

namespace {
const char *const kContext = "SetOEMID";
// Message-box titles of this tab are short words that are not translated.
const QString kWarningTitle = QStringLiteral("warning");
} // namespace

SetOEMID::SetOEMID(QWidget *parent)
    : DeviceTab(parent)
    , ui(std::make_unique<Ui::SetOEMID>())
{
    ui->setupUi(this);
    connect(ui->setconfig, &QCheckBox::clicked, this, &SetOEMID::setConfigCheckBox);
    connect(ui->setoemid, &QCheckBox::clicked, this, &SetOEMID::setOEMIECheckBox);
    connect(ui->searchbtn, &QPushButton::clicked, this, &SetOEMID::searchbtnclick);
    connect(ui->updatelog, &QPushButton::clicked, this, &SetOEMID::updatelogbtnclick);

    // Rows carry no check box: every device found is worked on.
    setUpDeviceTable(TabKind::Oem, kContext, {this, ui->tableView, ui->searchbtn, nullptr}, "QObject");

    const bool vip = Settings::integer(Setting::LimitVip) == 1;
    table()->setStatusColumnVisible(vip);
    ui->setconfig->setVisible(vip);

    searchDone = false;
    warned = false;
    ui->setoemidbtn->hide();
    ui->checkBox->setEnabled(false);
    initProvisioning();
    initLine();
}

// The line's search goes before the base releases the device library, and the run in
// progress ends before the store it writes to goes.
SetOEMID::~SetOEMID()
{
    delete m_line;
    m_line = nullptr;
    m_provisioner->wait();
}

void SetOEMID::showEvent(QShowEvent *event)
{
    DeviceTab::showEvent(event);
    loadProductInfo();
}

void SetOEMID::warnOnce()
{
    if (warned)
        return;
    warned = true;
    CMessageBox::showInformation(window(), kWarningTitle, tr("Please be careful"));
}

void SetOEMID::setOEMIECheckBox()
{
    if (ui->setoemid->isChecked()) {
        ui->checkBox->setEnabled(true);
        ui->checkBox->setCheckable(true);
        warnOnce();
    } else {
        ui->checkBox->setEnabled(false);
        ui->checkBox->setCheckable(false);
    }
}

void SetOEMID::setConfigCheckBox()
{
    warnOnce();
}

bool SetOEMID::batchWorkerRunning() const
{
    // The search is the run's first half: its end starts the writing. A line's rows would
    // be emptied by a search, and a run of all rows would work the line's devices twice.
    return table()->searchThread()->isRunning() || m_provisioner->isRunning() || m_searchRun || m_line->isRunning();
}

void SetOEMID::promptStillRunning()
{
    CMessageBox::showWarning(window(), kWarningTitle, tr("The previous operation is still running, please wait"));
}

void SetOEMID::searchbtnclick()
{
    if (refuseNewBatch() || refuseWithoutOption())
        return;
    startSearch();
}

bool SetOEMID::refuseWithoutOption()
{
    if (ui->setoemid->isChecked() || ui->setconfig->isChecked())
        return false;
    CMessageBox::showInformation(window(), kWarningTitle, tr("Please choose way"));
    return true;
}

void SetOEMID::startSearch()
{
    table()->startSearch();
}

void SetOEMID::fillDeviceTable(SDK_SEARCH_RECORD device)
{
    DeviceTab::fillDeviceTable(device);
    releaseMouse();
}

void SetOEMID::stopSearch()
{
    DeviceTab::stopSearch();
    releaseMouse();
    searchDone = true;
    runProvisioning();
}
