// The firmware upgrade tab: device table, upgrade and configuration files, password,
// and the batch upgrade of the ticked devices.
#pragma once

#include "device/ui/devicetab.h"

#include <memory>

class EngineLine;
class PackageFolderChoice;
class QCheckBox;
class QLabel;
class UpgradeEngine;
struct UpgradeBatchJob;

namespace Ui {
class Search;
}

// Search, select-all, reverse, add, double-click login and IP repair come from the base.
class UpgradeWidget : public SelectableDeviceTab
{
    Q_OBJECT
public:
    explicit UpgradeWidget(QWidget *parent = nullptr);
    ~UpgradeWidget() override;

    UpgradeEngine *engine() const { return m_engine.get(); }
    PackageFolderChoice *folderChoice() const { return m_folderChoice; }
    // Line mode: the switch, the day's count beside it, and the line itself.
    QCheckBox *lineSwitch() const { return m_lineSwitch; }
    QLabel *lineCount() const { return m_lineCount; }
    EngineLine *line() const { return m_line; }
    bool lineRunning() const override;

public slots:
    void on_browseBtn_clicked();
    void on_browseCfgBtn_clicked();
    void on_upgradeBtn_clicked();
    void on_getLogoBinFile(QString strFilePath);
    void on_tableView_clicked(QModelIndex index);
    int ImportDevConfig(long lLoginID, int nIndex);

protected:
    bool batchWorkerRunning() const override;
    void promptStillRunning() override;

private:
    // The batch the upgrade button or the line starts; false after telling the operator why not.
    bool makeJob(UpgradeBatchJob *job);
    void switchLine(bool on);
    void showLineCount();
    void prompt(const char *text);
    void promptText(const QString &text);

    // The form (upgradewidget.ui); its widgets are ui->tableView, ui->upgradeBtn, ...
    std::unique_ptr<Ui::Search> ui;
    std::unique_ptr<UpgradeEngine> m_engine;
    PackageFolderChoice *m_folderChoice = nullptr;
    QCheckBox *m_lineSwitch = nullptr;
    QLabel *m_lineCount = nullptr;
    EngineLine *m_line = nullptr;
};
