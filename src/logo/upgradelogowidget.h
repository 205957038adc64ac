// The logo tab: device table of the recorders on the LAN, the four logo pictures with
// their check, the app download links, and the two build buttons.
#pragma once

#include "device/ui/devicetab.h"
#include "logo/logocheck.h"

#include <memory>

class CBatchDealThread;
class LogoUpgradeEngine;
class QLineEdit;

namespace Ui {
class UpgradeLogoWidget;
}

// Search, select-all, reverse, add, double-click login and IP repair come from the base.
class UpgradeLogoWidget : public SelectableDeviceTab
{
    Q_OBJECT
public:
    explicit UpgradeLogoWidget(QWidget *parent = nullptr);
    ~UpgradeLogoWidget() override;

    LogoUpgradeEngine *engine() const { return m_engine; }
    CBatchDealThread *batchThread() const { return m_batchThread; }

    // Shows or hides the iOS link widgets; the Android caption says "App Link" when it
    // is the only link.
    void setIosLinkVisible(bool visible);

signals:
    void releaseMouseSignal();

public slots:
    void on_tableView_clicked(QModelIndex index);
    void onReleaseMouse();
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
    bool batchWorkerRunning() const override;
    void promptStillRunning() override;

private:
    // Opens the file dialog for a picture slot and checks the chosen picture at once.
    void chooseLogo(QLineEdit *target, LogoSlot slot);
    // The check's message with its measured reason; a failure with the warning icon.
    void announceCheck(const LogoCheckResult &result);
    // Batches, app links and batch operations (upgradelogowidget_batch.cpp).
    void setupBatch();
    void teardownBatch();
    void prompt(const char *text);
    void startBuild(bool burn);
    // A program built for the operator, shown where it lies.
    void showInFileManager(const QString &path);
    // After a GetLogoPrograms batch the summary names the folder, as a link that opens it.
    void nameProgramsFolder();

    // The form (upgradelogowidget.ui); its widgets are ui->tableView, ui->lineEditBoot, ...
    // ui->btnModify carries the object name "BtnModify" once the form is set up.
    std::unique_ptr<Ui::UpgradeLogoWidget> ui;

    LogoUpgradeEngine *m_engine = nullptr;
    CBatchDealThread *m_batchThread = nullptr;
    QString m_strPassword;
    bool m_bModifyIP = false;
    bool m_bBurnMode = false;
};
