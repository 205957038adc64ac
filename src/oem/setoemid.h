// The OEM ID tab: one button searches the LAN and works on every device found, with the
// options "SetOEMID" (write the product's OEM ID) and "265X->264" (switch H.265X off).
#pragma once

#include "device/ui/devicetab.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

class SetOEMID : public DeviceTab
{
    Q_OBJECT
public:
    explicit SetOEMID(QWidget *parent = nullptr);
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
    void setupUi();
    void retranslateUi();
    void warnOnce();

    QTableView *tableView;
    QLabel *label_2;
    QLabel *label;
    QPushButton *setoemidbtn;
    QProgressBar *progressBar;
    QCheckBox *setoemid;
    QCheckBox *checkBox;
    QCheckBox *setconfig;
    QPushButton *searchbtn;
    QPushButton *updatelog;
    bool searchDone = false;
    bool warned = false;  // "Please be careful" is shown once in the tab's life
};
