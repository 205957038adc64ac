// The OEM ID tab: one button searches the LAN and works on every device found, with the
// options "SetOEMID" (write the product's OEM ID) and "265X->264" (switch H.265X off).
#pragma once

#include "device/ui/devicetab.h"

#include <memory>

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

public slots:
    void setConfigCheckBox();
    void setOEMIECheckBox();
    void searchbtnclick();
    void updatelogbtnclick();

public:
    // Slots of the base: each also releases the mouse; the end of the search is noted.
    void fillDeviceTable(SDK_SEARCH_RECORD device) override;
    void stopSearch() override;

private:
    void warnOnce();

    // The form (setoemid.ui); its widgets are ui->tableView, ui->searchbtn, ...
    std::unique_ptr<Ui::SetOEMID> ui;
    bool searchDone = false;
    bool warned = false;  // "Please be careful" is shown once in the tab's life
};
