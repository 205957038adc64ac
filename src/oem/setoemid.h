// The OEM ID tab: one button searches the LAN and works on every device found, with the
// options "SetOEMID" (write the product's OEM ID) and "265X->264" (switch H.265X off).
#pragma once

#include "sdk/sdk_types.h"

#include <QDialog>

class DeviceTableController;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

class SetOEMID : public QDialog
{
    Q_OBJECT
public:
    explicit SetOEMID(QWidget *parent = nullptr);
    ~SetOEMID() override;

    DeviceTableController *table() const { return m_table; }
    // Set when the search thread has reported its end, until a run takes it.
    bool isSearchDone() const { return searchDone; }

    void startSearch();

public slots:
    void setConfigCheckBox();
    void setOEMIECheckBox();
    void searchbtnclick();
    void updatelogbtnclick();
    void fillDeviceTable(SDK_SEARCH_RECORD device);
    void stopSearch();
    void setprogress(int done, int total);  // upload progress, after each record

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

    DeviceTableController *m_table = nullptr;
    bool searchDone = false;
    bool warned = false;  // "Please be careful" is shown once in the tab's life
};
