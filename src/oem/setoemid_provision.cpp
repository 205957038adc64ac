// The OEM ID tab's provisioning: the product database load, the run's refusals and its
// start and end. The run itself is OemProvisioner's, on a worker thread, so the window
// stays responsive while the buttons stay disabled.
#include "oem/setoemid.h"

#include "core/appdir.h"
#include "core/settings.h"
#include "device/devicestore.h"
#include "device/ui/devicetablecontroller.h"
#include "oem/factoryloghookup.h"
#include "ui_setoemid.h"
#include "widgets/messagebox.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

void SetOEMID::initProvisioning()
{
    m_provisioner = new OemProvisioner(*table()->store(), this);
    // Queued: the run's thread never waits for a box the operator has not closed yet.
    connect(m_provisioner, &OemProvisioner::rowEnded, this, &DeviceTab::deviceEnded, Qt::QueuedConnection);
    connect(m_provisioner, &OemProvisioner::finished, this, &SetOEMID::endProvisioning, Qt::QueuedConnection);
    connect(m_provisioner, &OemProvisioner::recordWriteFailed, this, &SetOEMID::showRecordWriteFailed,
            Qt::QueuedConnection);
    const FactoryLogHookup log = factoryLogHookup(applicationDirectory());
    setFactoryLog(log.dirsOk, log.writer, log.check);
}

void SetOEMID::setFactoryLog(bool ok, RecordWriter writer, RecordCheck check)
{
    dirsOk = ok;
    m_recordWriter = std::move(writer);
    m_recordCheck = std::move(check);
}

bool SetOEMID::findlicense()
{
    return ProductDatabase::findlicense(ProductDatabase::defaultPath(applicationDirectory()));
}

void SetOEMID::loadProductInfo()
{
    // A database made or replaced while the program runs is taken at the next need.
    if (!m_productDb.reloadIfChanged(ProductDatabase::defaultPath(applicationDirectory()),
                                     Settings::text(Setting::ProductDbKey).toUtf8()))
        return;
    ui->label->setText(m_productDb.oemIdChosen() ? m_productDb.oemId() : QString());
}

bool SetOEMID::prepareRun(ProvisionOptions *options)
{
    loadProductInfo();
    m_provisioner->setProductInfo(m_productDb.oemId(), m_productDb.dbState(), m_productDb.dbError());
    m_provisioner->setFactoryLog(dirsOk, m_recordWriter, m_recordCheck);
    if (const auto refusal = m_provisioner->refusal()) {
        if (refusal->showOemIdInLabel)
            ui->label->setText(m_productDb.oemId());
        if (refusal->warning)
            CMessageBox::showWarning(window(), refusal->title, refusal->text);
        else
            CMessageBox::showInformation(window(), refusal->title, refusal->text);
        return false;
    }
    modifyIp = Settings::integer(Setting::ModifyIP) != 0;
    options->setOemId = ui->setoemid->isChecked();
    options->allowRepeat = ui->checkBox->isChecked();
    options->h264 = ui->setconfig->isChecked();
    options->modifyIp = modifyIp;
    m_provisioner->setKeyPositions(OemProvisioner::keyPositionsFromSettings());
    return true;
}

void SetOEMID::runProvisioning()
{
    // Only the end of a search starts a run.
    searchDone = false;
    ProvisionOptions options;
    if (m_provisioner->isRunning() || !prepareRun(&options))
        return;

    setCursor(Qt::WaitCursor);
    ui->setoemidbtn->setEnabled(false);
    ui->searchbtn->setEnabled(false);
    ui->updatelog->setEnabled(false);
    std::vector<int> rows(std::size_t(table()->store()->rowCount()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        rows[r] = int(r);
    // Each row ends through the provisioner's rowEnded, judged as the companion judges it.
    beginBatch(rows);
    m_searchRun = true;
    m_provisioner->start(options, rows);
}

void SetOEMID::endProvisioning()
{
    // The line's runs end quietly: their rows have ended one by one.
    if (!m_searchRun)
        return;
    m_searchRun = false;
    m_provisioner->wait();
    ui->setoemidbtn->setEnabled(true);
    ui->searchbtn->setEnabled(true);
    ui->updatelog->setEnabled(true);
    setCursor(Qt::ArrowCursor);
    releaseMouse();
    emit provisioningFinished();
}

void SetOEMID::showRecordWriteFailed()
{
    CMessageBox::showInformation(window(), QStringLiteral("file"), tr("Creat logfile Failed"));
}
