// The logo tab: device table of the recorders on the LAN, the four logo pictures with
// their check, the app download links, and the two build buttons.
#pragma once

#include "device/devinfo.h"
#include "sdk/sdk_types.h"

#include <QDialog>
#include <QModelIndex>

class CBatchDealThread;
class DeviceTableController;
class LogoUpgradeEngine;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class UpgradeLogoWidget : public QDialog
{
    Q_OBJECT
public:
    explicit UpgradeLogoWidget(QWidget *parent = nullptr);
    ~UpgradeLogoWidget() override;

    DeviceTableController *table() const { return m_table; }
    LogoUpgradeEngine *engine() const { return m_engine; }
    CBatchDealThread *batchThread() const { return m_batchThread; }

    // Shows or hides the iOS link widgets; the Android caption says "App Link" when it
    // is the only link.
    void setIosLinkVisible(bool visible);

signals:
    void sendDevInfoSignal(DEV_INFO &info);
    void releaseMouseSignal();

public slots:
    void on_SearchButton_clicked();
    void on_addBtn_clicked();
    void fillDeviceTable(SDK_SEARCH_RECORD record);
    void SelectDevice();
    void stopSearch();
    void on_tableView_doubleClicked(QModelIndex nIndex);
    void on_tableView_clicked(QModelIndex index);
    int ModifyIP(int nIndex, int nType);
    void onReleaseMouse();
    void on_btnReverse_clicked();
    void on_btnSelectBoot_clicked();
    void on_btnSelectClose_clicked();
    void on_btnSelectLoss_clicked();
    void on_btnSelectBlind_clicked();
    // nType 0 announces success as well; failures are always announced.
    bool checkBootLogo(int nType);
    void on_btnCheckBoot_clicked();
    void on_btnModify_clicked();
    void on_btnGeneral_clicked();
    void onUpgradeDeviceLogo();
    void BatchOpr(int nCmd);
    void onDealBathMsg(int ret, int nError, int nIndex, int nCmd);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUi();
    void setupBootGroup();
    void setupLossGroup();
    void setupCloseGroup();
    void setupBlindGroup();
    void setupLinkGroup();
    void retranslateUi();
    void chooseLogo(QLineEdit *target, const char *filter);
    // Batches, app links and batch operations (upgradelogowidget_batch.cpp).
    void setupBatch();
    void teardownBatch();
    void prompt(const char *text);
    void startBuild(bool burn);
    void showInFileManager(const QString &path);

    QGridLayout *gridLayout_11;
    QTableView *tableView;
    QPushButton *SearchButton;
    QPushButton *selectBtn;
    QPushButton *btnReverse;
    QPushButton *addBtn;
    QLabel *label_2;
    QLineEdit *lineEditPassword;

    QGroupBox *groupBox;
    QLineEdit *lineEditBoot;
    QPushButton *btnSelectBoot;
    QPushButton *btnCheckBoot;
    QLabel *label_3;
    QLabel *label_4;
    QLabel *label_5;
    QLabel *label_6;
    QLabel *label;
    QLabel *label_7;

    QGroupBox *groupBox_2;
    QLineEdit *lineEditLoss;
    QPushButton *btnSelectLoss;
    QLabel *label_10;
    QLabel *label_12;
    QLabel *label_8;

    QGroupBox *groupBox_3;
    QLineEdit *lineEditClose;
    QPushButton *btnSelectClose;
    QLabel *label_15;
    QLabel *label_17;
    QLabel *label_16;
    QLabel *label_13;

    QGroupBox *groupBox_5;
    QLineEdit *lineEditBlind;
    QPushButton *btnSelectBlind;
    QLabel *label_23;
    QLabel *label_20;
    QLabel *label_21;

    QGroupBox *groupBoxLink;
    QLabel *labelIOS;
    QLabel *labelIosLink;
    QLineEdit *lineEditIOS;
    QLabel *labelAndroid;
    QLineEdit *lineEditAndroid;
    QLabel *label_14;
    QLabel *label_9;

    QPushButton *btnGeneral;
    QPushButton *btnModify;

    DeviceTableController *m_table = nullptr;
    LogoUpgradeEngine *m_engine = nullptr;
    CBatchDealThread *m_batchThread = nullptr;
    QString m_strPassword;
    bool m_bModifyIP = false;
    bool m_bHasAppLink = false;
    bool m_bAppLinkSupported = false;
    bool m_bBurnMode = false;
};
