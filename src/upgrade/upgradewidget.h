// The firmware upgrade tab: device table, upgrade and configuration files, password,
// and the batch upgrade of the ticked devices.
#pragma once

#include "device/devinfo.h"
#include "sdk/sdk_types.h"

#include <QDialog>
#include <QModelIndex>

#include <memory>

class DeviceTableController;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class UpgradeEngine;

class UpgradeWidget : public QDialog
{
    Q_OBJECT
public:
    explicit UpgradeWidget(QWidget *parent = nullptr);
    ~UpgradeWidget() override;

    DeviceTableController *table() const { return m_table; }
    UpgradeEngine *engine() const { return m_engine.get(); }

signals:
    void sendDevInfoSignal(DEV_INFO &info);

public slots:
    void on_SearchButton_clicked();
    void on_browseBtn_clicked();
    void on_browseCfgBtn_clicked();
    void on_upgradeBtn_clicked();
    void on_addBtn_clicked();
    void fillDeviceTable(SDK_SEARCH_RECORD record);
    void SelectDevice();
    void stopSearch();
    void on_tableView_doubleClicked(QModelIndex nIndex);
    void on_getLogoBinFile(QString strFilePath);
    void on_tableView_clicked(QModelIndex index);
    int ModifyIP(int nIndex, int nType);
    void on_btnReverse_clicked();
    int ImportDevConfig(long lLoginID, int nIndex);

private:
    void setupUi();
    void retranslateUi();
    void prompt(const char *text);

    QTableView *tableView;
    QPushButton *selectBtn;
    QPushButton *btnReverse;
    QPushButton *SearchButton;
    QPushButton *addBtn;
    QLabel *label_2;
    QLineEdit *lineEditPassword;
    QLabel *label_3;
    QLineEdit *lineEditCfg;
    QPushButton *browseCfgBtn;
    QLabel *label;
    QLineEdit *lineEditFileName;
    QPushButton *browseBtn;
    QPushButton *upgradeBtn;

    DeviceTableController *m_table = nullptr;
    std::unique_ptr<UpgradeEngine> m_engine;
};
