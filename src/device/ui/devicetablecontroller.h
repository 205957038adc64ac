// The GUI side of a tab's device table: the item model and view set-up, search start and
// end, rows from search answers, selection, and the add and double-click logins. Each
// tab forwards its slots here; the engines only see the DeviceStore.
#pragma once

#include "device/devicerow.h"
#include "device/devinfo.h"
#include "sdk/sdk_types.h"

#include <QColor>
#include <QHash>
#include <QVariant>
#include <QObject>
#include <QTimer>
#include <QPointer>

#include <vector>

class CSearchDeviceThread;
class QAbstractItemModel;
class DeviceSortProxy;
class DeviceStore;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QWidget;

class DeviceTableController : public QObject
{
    Q_OBJECT
public:
    struct Widgets {
        QWidget *tab;              // gets the wait cursor during a search
        QTableView *tableView;
        QPushButton *searchButton;
        QPushButton *selectButton; // none in the OEM ID tab
    };

    // Texts are translated in `context`, the header texts in `headerContext` when one is
    // given (the OEM ID tab takes its headers from the generic "QObject" context).
    DeviceTableController(TabKind kind, const char *context, const Widgets &widgets, QObject *parent,
                          const char *headerContext = nullptr);

    DeviceStore *store() const { return m_store; }
    TabKind kind() const { return m_kind; }
    CSearchDeviceThread *searchThread() const { return m_search; }
    // The rows in DeviceStore order, one per record; the view shows them through viewModel(),
    // sorted and filtered, so a view's index is mapped with recordRow() before use.
    QStandardItemModel *model() const { return m_model; }
    QAbstractItemModel *viewModel() const;
    // The DeviceStore row of an index of either model; -1 for none.
    int recordRow(const QModelIndex &index) const;
    // Shows only the rows with a cell containing the text (any case); empty shows all.
    void setFilterText(const QString &text);
    // "N devices, M ticked" (only "N devices" where rows carry no check box).
    QString countText() const;
    // True when the press that led to this click of the view toggled the row's check box:
    // ticking a box is not a click on the row.
    bool clickToggledCheck(const QModelIndex &index);

    // Narrows the OEM ID tab's status column to one pixel unless the VIP option is on.
    void setStatusColumnVisible(bool visible);

    // Clears the table and searches; pressed while a search still runs, it searches again
    // once that one has ended.
    void startSearch();
    // Empties the table (a line mode fills it itself).
    void clearRows();
    void searchStopped();
    // The row it became, -1 when the table is full or the record unusable.
    int appendSearchRecord(const SDK_SEARCH_RECORD &record);
    // For a tab that lists rows from a search of its own (the ONVIF tab's cameras):
    // startListing empties the table and holds Search (wait cursor) until searchStopped();
    // appendRow adds a row, false when the table is full.
    void startListing();
    bool appendRow(const DeviceRow &row);
    void toggleSelectAll();
    void reverseSelection();
    std::vector<int> checkedRows() const;
    bool isChecked(int row) const;

    // Logs in to a device typed in by address and appends it; false when the table is
    // full or the dialog was cancelled.
    bool addDeviceByAddress(DEV_INFO *added = nullptr);
    // Edits the credentials of the row's device and logs in again.
    void reloginRow(const QModelIndex &index);

    QString translated(const char *text) const;

signals:
    // The number of rows, of ticked rows or of shown rows changed.
    void countsChanged();

public:

    // The status cell's marks (StatusCellDelegate): a percentage bar, the row's end.
    // Applied with the next mirrored texts, so a mark never runs ahead of its text.
    void setRowProgress(int row, int percent);
    void setRowOutcome(int row, bool success);
    // The result code of a row's failed end, for the status cell's tooltip.
    void setRowCode(int row, int code);
    void clearRowState(int row);

    // Marks every row whose IP address another row has too (colour and tooltip), and
    // unmarks the rest; the number of rows marked.
    int markAddressConflicts();
    // The row listing this address, -1 when none does.
    int rowOfAddress(const char *ip) const;

    static QColor conflictColor();

private:
    // Shows a text on the select-all button, which keeps room for the widest of its texts.
    void showSelectText(const QString &text);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void setPendingRole(int row, int role, const QVariant &value);
    void mirrorCell(int row, int column, const QString &text);
    void flushPendingCells();
    void searchThreadFinished();
    void insertModelRow(const DeviceRow &row);
    void restoreCursor();
    // Select-all and reverse touch only the rows the filter shows.
    bool isShown(int row) const;
    void showRow(int row);

    const TabKind m_kind;
    const char *const m_context;
    Widgets m_widgets;
    DeviceStore *m_store;
    CSearchDeviceThread *m_search;
    bool m_restartPending = false;
    QStandardItemModel *m_model;
    DeviceSortProxy *m_proxy;
    // The row whose check box changed since the view was last pressed.
    int m_tickedRow = -1;
    bool m_selectAllState = false;
    // Cell texts waiting for the next repaint: a batch of many devices reports far faster
    // than anyone can read, so only the latest text of each cell reaches the model.
    QHash<QPair<int, int>, QString> m_pendingCells;
    // (row, role) of the status cell; an invalid value removes the role.
    QHash<QPair<int, int>, QVariant> m_pendingRoles;
    QTimer *m_flushTimer;
    // The address each readdressed row had when it was listed; until the next search.
    QHash<int, QString> m_listedAddress;
};
