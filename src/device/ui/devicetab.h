// What the tabs share. DeviceTab: the tab's own start and end of the device library, its
// device table controller and the search thread's wiring. SelectableDeviceTab adds what the
// upgrade and logo tabs have in common: rows with check boxes, select-all and reverse, the
// add button, double-click logins and IP repair with the tab's variant.
//
// A tab builds its form first, then hands the form's table view and buttons to
// setUpDeviceTable. Slots named on_<object>_<signal> are connected by the form's set-up,
// so they are declared once here and never again in a tab.
#pragma once

#include "device/devinfo.h"
#include "device/devicerow.h"
#include "device/iprepair.h"
#include "device/ui/devicetablecontroller.h"
#include "sdk/sdk_types.h"

#include <QDialog>
#include <QHash>
#include <QModelIndex>

#include <vector>

class BatchTally;
class QHBoxLayout;
class QLabel;
class QLineEdit;

class DeviceTab : public QDialog
{
    Q_OBJECT
public:
    // Logs out every row that is still logged in, then releases the device library.
    ~DeviceTab() override;

    DeviceTableController *table() const { return m_table; }

    // Devices of the tab's batches that have not ended yet.
    int devicesStillUpgrading() const;
    // The tab's line mode still searches or has devices waiting to start.
    virtual bool lineRunning() const { return false; }
    // True (after telling the operator) while a batch of the tab still runs: a second one
    // would send to devices that are still receiving and mix its rows' ends with the first's.
    bool refuseNewBatch();
    // The line under the table that sums up the last batch; hidden until one has ended.
    QLabel *batchSummary() const { return m_summary; }
    BatchTally *tally() const { return m_tally; }
    // Above the table: the filter field and "N devices, M ticked".
    QLineEdit *tableFilter() const { return m_filter; }
    QLabel *deviceCount() const { return m_count; }

signals:
    // Every device of the tab's batch has ended.
    void batchFinished(int succeeded, int failed);

public slots:
    // A tab is a page of the window, not a dialog: Escape (QDialog's reject) would hide it
    // and leave its page blank, so it does nothing.
    void reject() override {}
    virtual void fillDeviceTable(SDK_SEARCH_RECORD record);
    virtual void stopSearch();
    // A device of the batch ended (the engine's first end of the row).
    void deviceEnded(int row, bool success);

protected:
    // Starts the device library for this tab, with a connect wait of 2000 ms and one try.
    explicit DeviceTab(QWidget *parent);

    // Texts are translated in `context`, the headers in `headerContext` when given.
    void setUpDeviceTable(TabKind kind, const char *context, const DeviceTableController::Widgets &widgets,
                          const char *headerContext = nullptr);

    // A search empties the table: the summary hides, and ends still to come belong to rows
    // that are gone. Called for the search thread's start; a tab listing rows from a search
    // of its own calls it when that starts.
    void rowsReplaced();
    // A batch starts on these rows: their old marks go and the summary hides.
    void beginBatch(const std::vector<int> &rows);
    // Rows join the running batch (a line's new devices): their old marks go, the counts go on.
    void joinBatch(const std::vector<int> &rows);
    // A send or burn percentage of a row of the running batch.
    void rowProgress(int row, int percent);
    // The engine reported a row's end (with its result code, 0 when none). Its text may
    // come after the device was counted as ended (the device's own last frame can beat the
    // library's final report); the row's mark is given again to go with it.
    void rowEndReported(int row, int code);
    // A row's end that the tab words itself, outside the engines' batches (a reset or
    // reboot): the status text, then the row's mark, which must not reach the cell before
    // the text does (the text's mirror drops the marks it finds).
    void showRowEnd(int row, const QString &text, bool success);
    // Whether a batch of the tab's own (an engine's worker, a reset or reboot thread) still
    // runs beyond what the tally counts.
    virtual bool batchWorkerRunning() const { return false; }
    // The tab's prompt for a refused action.
    virtual void promptStillRunning() {}

private:
    void showSummary(int succeeded, int failed);
    QHBoxLayout *makeFilterBar(QWidget *area);

    DeviceTableController *m_table = nullptr;
    QLineEdit *m_filter = nullptr;
    QLabel *m_count = nullptr;
    BatchTally *m_tally = nullptr;
    QLabel *m_summary = nullptr;
    // How the rows of the current batch ended, for marks whose text comes later.
    QHash<int, bool> m_ends;
};

class SelectableDeviceTab : public DeviceTab
{
    Q_OBJECT
signals:
    void sendDevInfoSignal(DEV_INFO &info);

public slots:
    void on_SearchButton_clicked();
    void on_addBtn_clicked();
    void SelectDevice();
    void on_tableView_doubleClicked(QModelIndex nIndex);
    int ModifyIP(int nIndex, int nType);
    void on_btnReverse_clicked();

protected:
    SelectableDeviceTab(QWidget *parent, const IpRepairVariant &ipRepair);

    // Also connects the select button to SelectDevice().
    void setUpDeviceTable(TabKind kind, const char *context, const DeviceTableController::Widgets &widgets);
    // True (after telling the operator) while a batch worker of the tab still runs: a new
    // search or an added row would renumber the rows that batch is writing to.
    bool refuseTableChange();

private:
    const IpRepairVariant m_ipRepair;
};
