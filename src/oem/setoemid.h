// The OEM ID tab: one button searches the LAN and works on every device found, with the
// options "SetOEMID" (write the product's OEM ID) and "265X->264" (switch H.265X off). Its
// "Line mode" switch works each device that appears once, the same way.
#pragma once

#include "device/ui/devicetab.h"
#include "oem/oemprovisioner.h"
#include "oem/productdb.h"

#include <memory>

class OemLine;
class QCheckBox;
class QLabel;

namespace Ui {
class SetOEMID;
}

class SetOEMID : public DeviceTab
{
    Q_OBJECT
public:
    explicit SetOEMID(QWidget *parent = nullptr);
    ~SetOEMID() override;

    // Set when the search thread has reported its end, until a run takes it.
    bool isSearchDone() const { return searchDone; }

    void startSearch();

    // Provisioning (setoemid_provision.cpp).
    // Loads the product database after the tab is in the main window, and again whenever
    // the tab needs it (shown, or a run about to start) and the file or its key changed.
    void loadProductInfo();
    // Whether the factory record folders are usable, the writer of one record and its check.
    void setFactoryLog(bool dirsOk, RecordWriter writer, RecordCheck check = {});
    void runProvisioning();
    bool isProvisioning() const { return m_provisioner->isRunning(); }
    OemProvisioner *provisioner() const { return m_provisioner; }
    const ProductDatabase &productDb() const { return m_productDb; }

    // Line mode (setoemid_line.cpp): the switch, the day's count beside it, and the line.
    QCheckBox *lineSwitch() const { return m_lineSwitch; }
    QLabel *lineCount() const { return m_lineCount; }
    OemLine *line() const { return m_line; }
    bool lineRunning() const override;

signals:
    void provisioningFinished();

public slots:
    void setConfigCheckBox();
    void setOEMIECheckBox();
    void searchbtnclick();
    void updatelogbtnclick();
    bool findlicense();
    void setprogress(int done, int total);  // upload progress, after each record

public:
    // Slots of the base: each also releases the mouse; the end of the search is noted.
    void fillDeviceTable(SDK_SEARCH_RECORD device) override;
    void stopSearch() override;

protected:
    bool batchWorkerRunning() const override;
    void promptStillRunning() override;
    void showEvent(QShowEvent *event) override;

private:
    void initProvisioning();
    // Readies the provisioner for a run of the chosen options; false after the box that
    // refuses it.
    bool prepareRun(ProvisionOptions *options);
    void endProvisioning();
    void showRecordWriteFailed();
    // "Please choose way" when neither option is ticked.
    bool refuseWithoutOption();
    void initLine();
    void switchLine(bool on);
    void showLineCount();

    void warnOnce();

    // The form (setoemid.ui); its widgets are ui->tableView, ui->searchbtn, ...
    std::unique_ptr<Ui::SetOEMID> ui;
    bool searchDone = false;
    bool warned = false;  // "Please be careful" is shown once in the tab's life

    ProductDatabase m_productDb;
    OemProvisioner *m_provisioner = nullptr;
    bool m_searchRun = false;  // a SearchAndSet run has started and not yet ended
    bool dirsOk = false;  // stays false, refusing every run, until a record log is joined in
    RecordWriter m_recordWriter;
    RecordCheck m_recordCheck;
    bool modifyIp = false;

    QCheckBox *m_lineSwitch = nullptr;
    QLabel *m_lineCount = nullptr;
    OemLine *m_line = nullptr;
};
