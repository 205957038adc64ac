/*
 * Owns a device table's store, search thread, source model and sort proxy, and keeps the model in
 * step with the store. Store cell writes arrive queued in mirrorCell and gather in pending maps
 * keyed by row and column or by row and role. They reach the model together in flushPendingCells
 * 40 ms after the first write, which also re-marks shared IP addresses when an address cell
 * changes. Search answers append rows to the store, then to the model; a search pressed while one
 * runs waits for the thread to finish. Select-all and reverse touch only the rows the filter
 * shows, while the ticked count covers every row.
 */
#include "device/ui/devicetablecontroller.h"

#include "device/csearchdevicethread.h"
#include "device/devicestore.h"
#include "device/logintexts.h"
#include "device/ui/devicesortproxy.h"
#include "device/ui/logindlgrecord.h"
#include "device/ui/statuscelldelegate.h"
#include "sdk/sdk.h"
#include "widgets/logindlg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <cstring>

namespace {

// Never read: the macro only marks these texts for Qt's translation tools, under the context in
// which countText and markAddressConflicts translate them.
[[maybe_unused]] const char *const kOwnTexts[] = {
    QT_TRANSLATE_NOOP("DeviceTableController", "Another device in the list has the IP address %1"),
    QT_TRANSLATE_NOOP("DeviceTableController", "IP changed from %1 to %2"),
    QT_TRANSLATE_NOOP("DeviceTableController", "%1 devices, %2 ticked"),
    QT_TRANSLATE_NOOP("DeviceTableController", "%1 of %2 devices shown, %3 ticked"),
    QT_TRANSLATE_NOOP("DeviceTableController", "%1 devices"),
    QT_TRANSLATE_NOOP("DeviceTableController", "%1 of %2 devices shown"),
};

// A header's untranslated text and its starting width in pixels.
struct Column {
    const char *header;
    int width;
};

using ColumnSet = std::array<Column, kColumnCount>;

// Cell writes are held and applied together this many milliseconds after the first write that
// finds the timer idle.
constexpr int kCellFlushMs = 40;

// The status columns hold "Upgrade Progress: 100" and a failure's text on one line.
const ColumnSet kUpgradeColumns = {{{"NO.", 50}, {"IP Address", 100}, {"Port", 60}, {"Destribe", 200},
                                    {"Mac Address", 120}, {"CloudID", 120}, {"Version", 280}, {"BuildDate", 120}}};
const ColumnSet kLogoColumns = {{{"NO.", 50}, {"IP Address", 100}, {"DevType", 80}, {"Status", 200},
                                 {"Gateway", 100}, {"CloudID", 120}, {"Version", 280}, {"BuildDate", 120}}};
const ColumnSet kOemColumns = {{{"NO.", 50}, {"IP Address", 100}, {"Destribe", 150}, {"Status", 150},
                                {"Mac Address", 140}, {"Version", 280}, {"BuildDate", 120}, {"CloudID", 120}}};
// The status, last, takes the width left: "upgraded 1.2.0 → 1.3.0" or a camera's reason.
const ColumnSet kOnvifColumns = {{{"No.", 45}, {"Name", 100}, {"IP", 95}, {"Manufacturer", 115},
                                  {"Model", 85}, {"Firmware", 80}, {"MAC", 120}, {"Status", 150}}};

// Also never read: it marks the header and button texts for translation under each context a tab
// may pass.
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "NO."), QT_TRANSLATE_NOOP("UpgradeWidget", "IP Address"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Port"), QT_TRANSLATE_NOOP("UpgradeWidget", "Destribe"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Mac Address"), QT_TRANSLATE_NOOP("UpgradeWidget", "CloudID"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Version"), QT_TRANSLATE_NOOP("UpgradeWidget", "BuildDate"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "SelectAll"), QT_TRANSLATE_NOOP("UpgradeWidget", "UnSelectAll"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Login Success"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "NO."), QT_TRANSLATE_NOOP("UpgradeLogoWidget", "IP Address"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "DevType"), QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Status"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Gateway"), QT_TRANSLATE_NOOP("UpgradeLogoWidget", "CloudID"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Version"), QT_TRANSLATE_NOOP("UpgradeLogoWidget", "BuildDate"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "SelectAll"), QT_TRANSLATE_NOOP("UpgradeLogoWidget", "UnSelectAll"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Login Success"),
    QT_TRANSLATE_NOOP("QObject", "NO."), QT_TRANSLATE_NOOP("QObject", "IP Address"),
    QT_TRANSLATE_NOOP("QObject", "Destribe"), QT_TRANSLATE_NOOP("QObject", "Status"),
    QT_TRANSLATE_NOOP("QObject", "Mac Address"), QT_TRANSLATE_NOOP("QObject", "Version"),
    QT_TRANSLATE_NOOP("QObject", "BuildDate"), QT_TRANSLATE_NOOP("QObject", "CloudID"),
    QT_TRANSLATE_NOOP("OnvifTab", "No."), QT_TRANSLATE_NOOP("OnvifTab", "Name"),
    QT_TRANSLATE_NOOP("OnvifTab", "IP"), QT_TRANSLATE_NOOP("OnvifTab", "Manufacturer"),
    QT_TRANSLATE_NOOP("OnvifTab", "Model"), QT_TRANSLATE_NOOP("OnvifTab", "Firmware"),
    QT_TRANSLATE_NOOP("OnvifTab", "MAC"), QT_TRANSLATE_NOOP("OnvifTab", "Status"),
    QT_TRANSLATE_NOOP("OnvifTab", "SelectAll"), QT_TRANSLATE_NOOP("OnvifTab", "UnSelectAll"),
};

const ColumnSet &columnsOf(TabKind kind)
{
    switch (kind) {
    case TabKind::Upgrade: return kUpgradeColumns;
    case TabKind::Logo: return kLogoColumns;
    case TabKind::Oem: return kOemColumns;
    case TabKind::Onvif: return kOnvifColumns;
    }
    // Reached only for a value outside the four kinds.
    return kUpgradeColumns;
}

// The select-all button takes the width of the widest text it shows, so that neither the
// focus frame nor the change of text cuts it, in any language.
void fitWidestText(QPushButton *button, const QStringList &texts)
{
    // Each text is set in turn so that sizeHint measures it with the button's current font and
    // style, then the shown text is put back.
    const QString shown = button->text();
    int widest = 0;
    for (const QString &text : texts) {
        button->setText(text);
        widest = std::max(widest, button->sizeHint().width());
    }
    button->setText(shown);
    button->setMinimumWidth(std::max(button->minimumWidth(), widest));  // never shrinks under the pointer
    // The maximum likewise only grows, letting the button reach the widest text.
    button->setMaximumWidth(std::max(button->maximumWidth(), widest));
}

} // namespace

DeviceTableController::DeviceTableController(TabKind kind, const char *context, const Widgets &widgets,
                                             QObject *parent, const char *headerContext)
    : QObject(parent)
    , m_kind(kind)
    , m_context(context)
    , m_widgets(widgets)
    , m_store(new DeviceStore(this))
    , m_search(new CSearchDeviceThread(this))
    , m_model(new QStandardItemModel(0, kColumnCount, this))
    , m_proxy(new DeviceSortProxy(this))
    , m_flushTimer(new QTimer(this))
{
    // Single-shot: mirrorCell and setPendingRole start it only when it is idle, so a steady stream
    // of writes still flushes every 40 ms.
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(kCellFlushMs);
    connect(m_flushTimer, &QTimer::timeout, this, &DeviceTableController::flushPendingCells);
    m_search->setWaitTime(5000);
    // Queued behind the thread's last records and its stop signal.
    connect(m_search, &QThread::finished, this, &DeviceTableController::searchThreadFinished, Qt::QueuedConnection);

    const ColumnSet &columns = columnsOf(kind);
    // Headers are translated in headerContext when one is given, otherwise in the tab's context.
    for (int c = 0; c < kColumnCount; ++c)
        m_model->setHorizontalHeaderItem(
            c, new QStandardItem(QCoreApplication::translate(headerContext ? headerContext : m_context,
                                                             columns[c].header)));

    if (m_widgets.selectButton) {
        showSelectText(m_widgets.selectButton->text());
        // Lets eventFilter refit the button when its style or focus changes.
        m_widgets.selectButton->installEventFilter(this);
    }

    m_proxy->setSourceModel(m_model);
    QTableView *view = m_widgets.tableView;
    view->setModel(m_proxy);
    // Found order until a header is clicked; a third click of it gives that order back.
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view->horizontalHeader()->setSortIndicatorClearable(true);
    view->setSortingEnabled(true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->setAlternatingRowColors(true);
    if (kind == TabKind::Oem)
        view->verticalHeader()->hide();
    for (int c = 0; c < kColumnCount; ++c)
        view->setColumnWidth(c, columns[c].width);
    // Only the kind's status column is drawn by the delegate, which shows the progress, outcome
    // and code roles.
    view->setItemDelegateForColumn(statusColumn(kind), new StatusCellDelegate(view));

    // A press on a check box goes to the box alone (the view emits no pressed()); the box's
    // toggle comes with the release, right before the view's clicked().
    connect(view, &QAbstractItemView::pressed, this, [this] { m_tickedRow = -1; });
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &DeviceTableController::countsChanged);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &DeviceTableController::countsChanged);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &DeviceTableController::countsChanged);
    // Every check toggle records its source row for clickToggledCheck; a change with no roles
    // listed means any role may have changed, so the count is refreshed then too.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &, const QList<int> &roles) {
                if (roles.contains(Qt::CheckStateRole))
                    m_tickedRow = topLeft.row();
                if (roles.isEmpty() || roles.contains(Qt::CheckStateRole))
                    emit countsChanged();
            });

    // Cell writes may come from any thread; the model is only touched here, in order.
    connect(m_store, &DeviceStore::cellTextChanged, this, &DeviceTableController::mirrorCell, Qt::QueuedConnection);
}

QString DeviceTableController::translated(const char *text) const
{
    return QCoreApplication::translate(m_context, text);
}

QAbstractItemModel *DeviceTableController::viewModel() const
{
    return m_proxy;
}

// Takes an index of the proxy or of the source model and gives the source row; an invalid index,
// or one of any other model, gives -1.
int DeviceTableController::recordRow(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    if (index.model() == m_proxy)
        return m_proxy->mapToSource(index).row();
    return index.model() == m_model ? index.row() : -1;
}

bool DeviceTableController::isShown(int row) const
{
    // A row that the filter hides maps to an invalid proxy index.
    return m_proxy->mapFromSource(m_model->index(row, 0)).isValid();
}

void DeviceTableController::showRow(int row)
{
    const QModelIndex shown = m_proxy->mapFromSource(m_model->index(row, 0));
    // Nothing is selected or scrolled for a row that the filter hides.
    if (!shown.isValid())
        return;
    m_widgets.tableView->selectRow(shown.row());
    m_widgets.tableView->scrollTo(shown);
}

void DeviceTableController::setFilterText(const QString &text)
{
    // A fixed string, not a pattern; spaces typed around the text are dropped.
    m_proxy->setFilterFixedString(text.trimmed());
    emit countsChanged();
}

QString DeviceTableController::countText() const
{
    const int rows = m_model->rowCount();
    const int shown = m_proxy->rowCount();
    const char *context = "DeviceTableController";
    // OEM rows have no check boxes, so no ticked count is shown. For other kinds, 10 rows with 3
    // passing the filter and 2 ticked read "3 of 10 devices shown, 2 ticked"; ticks on hidden rows
    // are counted too.
    if (m_kind == TabKind::Oem)
        return shown == rows ? QCoreApplication::translate(context, "%1 devices").arg(rows)
                             : QCoreApplication::translate(context, "%1 of %2 devices shown").arg(shown).arg(rows);
    const int ticked = int(checkedRows().size());
    return shown == rows
        ? QCoreApplication::translate(context, "%1 devices, %2 ticked").arg(rows).arg(ticked)
        : QCoreApplication::translate(context, "%1 of %2 devices shown, %3 ticked").arg(shown).arg(rows).arg(ticked);
}

bool DeviceTableController::clickToggledCheck(const QModelIndex &index)
{
    const int row = recordRow(index);
    // True only for a click on column 0 of the row whose check state changed since the last press.
    const bool toggled = row >= 0 && row == m_tickedRow && index.column() == 0;
    // Reset so that one toggle answers a single click.
    m_tickedRow = -1;
    return toggled;
}

void DeviceTableController::setStatusColumnVisible(bool visible)
{
    // The header would otherwise keep the column at its style's minimum section size.
    if (!visible)
        m_widgets.tableView->horizontalHeader()->setMinimumSectionSize(1);
    // Column 3 is narrowed to 1 pixel rather than hidden, and gets 150 back when shown again; the
    // lowered minimum section size stays.
    m_widgets.tableView->setColumnWidth(3, visible ? 150 : 1);
}

void DeviceTableController::mirrorCell(int row, int column, const QString &text)
{
    // An end's colour belongs to the end's text: any later status text is neutral until
    // its own end is reported (setRowOutcome, which follows its text).
    if (column == statusColumn(m_kind)) {
        m_pendingRoles.insert({row, StatusCellDelegate::OutcomeRole}, QVariant());
        m_pendingRoles.insert({row, StatusCellDelegate::CodeRole}, QVariant());
    }
    // A second write to the same cell before the flush replaces the first, so only the last text
    // is shown.
    m_pendingCells.insert({row, column}, text);
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void DeviceTableController::flushPendingCells()
{
    bool readdressed = false;
    for (auto it = m_pendingCells.cbegin(); it != m_pendingCells.cend(); ++it) {
        const int row = it.key().first;
        const int column = it.key().second;
        // Writes for rows that were removed since (a cleared table) are skipped.
        if (row < 0 || row >= m_model->rowCount())
            continue;
        QStandardItem *item = m_model->item(row, column);
        if (column == addressColumn(m_kind) && item && item->text() != it.value()) {
            if (!m_listedAddress.contains(row))
                m_listedAddress.insert(row, item->text());
            readdressed = true;
        }
        if (item)
            item->setText(it.value());
        else
            m_model->setItem(row, column, new QStandardItem(it.value()));
    }
    // The texts are in; markAddressConflicts below reads the store's records, not these cells.
    m_pendingCells.clear();
    // An IP repair: the marks of the old address go, those of the new one come.
    if (readdressed)
        markAddressConflicts();

    const int status = statusColumn(m_kind);
    // Applied after the texts; the key's second half is the role, and a missing status item is
    // made so that a mark can come before its text.
    for (auto it = m_pendingRoles.cbegin(); it != m_pendingRoles.cend(); ++it) {
        const int row = it.key().first;
        if (row < 0 || row >= m_model->rowCount())
            continue;
        QStandardItem *item = m_model->item(row, status);
        if (!item) {
            item = new QStandardItem;
            m_model->setItem(row, status, item);
        }
        item->setData(it.value(), it.key().second);
    }
    m_pendingRoles.clear();
}

void DeviceTableController::setPendingRole(int row, int role, const QVariant &value)
{
    // A newer value for the same row and role replaces one still pending; in the same way, a mark
    // set after its text replaces mirrorCell's clearing of that row's outcome and code.
    m_pendingRoles.insert({row, role}, value);
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void DeviceTableController::setRowProgress(int row, int percent)
{
    // Clamped: 130 shows as 100 and -5 as 0.
    setPendingRole(row, StatusCellDelegate::ProgressRole, qBound(0, percent, 100));
}

void DeviceTableController::setRowOutcome(int row, bool success)
{
    // The row's progress goes with its outcome, in the same flush.
    setPendingRole(row, StatusCellDelegate::ProgressRole, QVariant());
    setPendingRole(row, StatusCellDelegate::OutcomeRole,
                   success ? StatusCellDelegate::Succeeded : StatusCellDelegate::Failed);
}

void DeviceTableController::setRowCode(int row, int code)
{
    setPendingRole(row, StatusCellDelegate::CodeRole, code);
}

void DeviceTableController::clearRowState(int row)
{
    setPendingRole(row, StatusCellDelegate::ProgressRole, QVariant());
    setPendingRole(row, StatusCellDelegate::OutcomeRole, QVariant());
    setPendingRole(row, StatusCellDelegate::CodeRole, QVariant());
}

QColor DeviceTableController::conflictColor()
{
    return QColor(255, 200, 120);
}

int DeviceTableController::rowOfAddress(const char *ip) const
{
    // Scans every stored row; the first whose IP matches within the field's size wins, and -1
    // means none.
    const int rows = m_store->rowCount();
    for (int r = 0; r < rows; ++r) {
        DEV_INFO dev;
        if (m_store->getDevInfo(r, 0, &dev) && std::strncmp(dev.ip, ip, sizeof dev.ip) == 0)
            return r;
    }
    return -1;
}

int DeviceTableController::markAddressConflicts()
{
    QHash<QByteArray, QList<int>> rowsByAddress;
    // Only rows present in both the store and the model are marked.
    const int rows = std::min(m_store->rowCount(), m_model->rowCount());
    for (int r = 0; r < rows; ++r) {
        DEV_INFO dev;
        if (m_store->getDevInfo(r, 0, &dev))
            rowsByAddress[QByteArray(dev.ip, int(strnlen(dev.ip, sizeof dev.ip)))].append(r);
    }
    int marked = 0;
    for (auto it = rowsByAddress.cbegin(); it != rowsByAddress.cend(); ++it) {
        const bool conflict = it.value().size() > 1;
        const QString address = QString::fromLatin1(it.key());
        for (int r : it.value()) {
            QStringList tips;
            if (conflict)
                tips << QCoreApplication::translate("DeviceTableController",
                                                    "Another device in the list has the IP address %1")
                            .arg(address);
            if (const auto listed = m_listedAddress.constFind(r); listed != m_listedAddress.cend())
                tips << QCoreApplication::translate("DeviceTableController", "IP changed from %1 to %2")
                            .arg(listed.value(), address);
            // An empty list clears any earlier tip.
            const QVariant tip = tips.isEmpty() ? QVariant() : QVariant(tips.join(QLatin1Char('\n')));
            for (int c = 0; c < kColumnCount; ++c) {
                QStandardItem *item = m_model->item(r, c);
                if (!item)
                    continue;
                // Set or cleared on every cell of every row, so a row whose clash has gone loses
                // its tint.
                item->setData(conflict ? QVariant(QBrush(conflictColor())) : QVariant(), Qt::BackgroundRole);
                item->setData(tip, Qt::ToolTipRole);
            }
            marked += conflict ? 1 : 0;
        }
    }
    return marked;
}

void DeviceTableController::startSearch()
{
    // The button comes back with the first answer, so it can be pressed while the search
    // still runs; that press must not clear rows the running search will not list again,
    // nor be lost. The new search starts once the thread has ended.
    if (m_search->isRunning()) {
        // The flag also keeps searchStopped and appendSearchRecord from enabling the button until
        // searchThreadFinished starts the new search.
        m_restartPending = true;
        m_widgets.searchButton->setEnabled(false);
        return;
    }
    // Rows are cleared before the thread starts, so its first answer lands in an empty table.
    startListing();
    m_search->start(QThread::InheritPriority);
}

void DeviceTableController::startListing()
{
    clearRows();
    m_widgets.searchButton->setEnabled(false);
    m_widgets.tab->setCursor(Qt::WaitCursor);
}

void DeviceTableController::clearRows()
{
    if (m_widgets.selectButton)
        showSelectText(translated("SelectAll"));
    // The store is emptied first, and the pending writes are then applied to the old rows before
    // they go, so none is left over for a new row with the same number.
    m_store->clear();
    flushPendingCells();
    m_model->removeRows(0, m_model->rowCount());
    // Repair tips refer to the old rows, so they go too.
    m_listedAddress.clear();
}

bool DeviceTableController::appendRow(const DeviceRow &row)
{
    // The store may refuse the row; the model then gets none.
    if (m_store->appendRow(row.record, row.cells) < 0)
        return false;
    insertModelRow(row);
    return true;
}

void DeviceTableController::restoreCursor()
{
    m_widgets.tab->setCursor(Qt::ArrowCursor);
}

void DeviceTableController::searchStopped()
{
    // Writes still held are applied first, so the conflict marks cover every answer.
    flushPendingCells();
    markAddressConflicts();
    if (!m_restartPending)
        m_widgets.searchButton->setEnabled(true);
    restoreCursor();
}

void DeviceTableController::searchThreadFinished()
{
    if (!m_restartPending)
        return;
    // Cleared before startSearch runs again for the deferred press.
    m_restartPending = false;
    startSearch();
}

void DeviceTableController::insertModelRow(const DeviceRow &row)
{
    QList<QStandardItem *> items;
    for (int c = 0; c < kColumnCount; ++c)
        items.append(new QStandardItem(row.cells[c]));
    if (m_kind != TabKind::Oem) {
        // Only non-OEM rows get a check box, which starts unticked.
        items[0]->setCheckable(true);
        items[0]->setCheckState(Qt::Unchecked);
    }
    // The record's rowIndex is kept in column 0's user role.
    items[0]->setData(row.record.rowIndex, Qt::UserRole);
    m_model->appendRow(items);
}

int DeviceTableController::appendSearchRecord(const SDK_SEARCH_RECORD &record)
{
    if (!m_restartPending)
        m_widgets.searchButton->setEnabled(true);
    // The store's count before the append is the new row's index.
    const int rowIndex = m_store->rowCount();
    int appended = -1;
    // A record that gives no row, or that the store refuses, returns -1 and leaves the table
    // unchanged.
    if (std::optional<DeviceRow> row = deviceRowFromSearch(record, m_kind, rowIndex)) {
        appended = m_store->appendRow(row->record, row->cells);
        if (appended >= 0)
            insertModelRow(*row);
        // OEM tables are repainted at once rather than on a later paint event.
        if (m_kind == TabKind::Oem)
            m_widgets.tableView->viewport()->repaint();
    }
    // Each answer restores the arrow cursor that startListing set.
    restoreCursor();
    return appended;
}

// The program applies its style sheet after the tabs are made, and the skin's focus frame
// is wider: the button is fitted again when either changes its size hint, not when its text
// changes under the pointer.
bool DeviceTableController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widgets.selectButton &&
        (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange || event->type() == QEvent::FocusIn))
        showSelectText(m_widgets.selectButton->text());
    // The event is never consumed; the filter only measures.
    return QObject::eventFilter(watched, event);
}

// Measured again with each text, in the button's state then (its focus frame included).
void DeviceTableController::showSelectText(const QString &text)
{
    QPushButton *button = m_widgets.selectButton;
    // Measures the current text, the new one and both select-all texts, so the width fits
    // whichever is shown later.
    fitWidestText(button, {button->text(), text, translated("SelectAll"), translated("UnSelectAll")});
    button->setText(text);
}

void DeviceTableController::toggleSelectAll()
{
    // The flag flips on each press, and the button then names the next action. Only rows the
    // filter shows change, so hidden rows keep their ticks.
    m_selectAllState = !m_selectAllState;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (QStandardItem *item = isShown(r) ? m_model->item(r, 0) : nullptr)
            item->setCheckState(m_selectAllState ? Qt::Checked : Qt::Unchecked);
    if (m_widgets.selectButton)
        showSelectText(translated(m_selectAllState ? "UnSelectAll" : "SelectAll"));
}

void DeviceTableController::reverseSelection()
{
    // Hidden rows keep their ticks here too.
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (QStandardItem *item = isShown(r) ? m_model->item(r, 0) : nullptr)
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

bool DeviceTableController::isChecked(int row) const
{
    const QStandardItem *item = m_model->item(row, 0);
    return item && item->checkState() == Qt::Checked;
}

std::vector<int> DeviceTableController::checkedRows() const
{
    std::vector<int> rows;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (isChecked(r))
            rows.push_back(r);
    return rows;
}

bool DeviceTableController::addDeviceByAddress(DEV_INFO *added)
{
    // A full store adds nothing, and the dialog never opens.
    if (m_store->isFull())
        return false;
    LoginDlg dialog;
    const LoginDlgRecord login(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Two rows of one device would start two upgrades of it at once: show the listed one.
    if (const int listed = rowOfAddress(login.record().ip); listed >= 0) {
        // A login that the dialog already made for the duplicate (a positive id) is closed, so
        // only the listed row keeps one.
        if (login.record().loginId > 0)
            SdkLogout(login.record().loginId);
        showRow(listed);
        return false;
    }
    const int rowIndex = m_store->rowCount();
    const DeviceRow row = deviceRowFromLogin(login.record(), m_kind, rowIndex, translated("Login Success"));
    // If the store refuses the row, no row is added and `added` stays untouched.
    if (m_store->appendRow(row.record, row.cells) < 0)
        return false;
    insertModelRow(row);
    showRow(rowIndex);
    // `added` gets the stored copy, read back from the store.
    if (added)
        m_store->getDevInfo(rowIndex, 0, added);
    return true;
}

void DeviceTableController::reloginRow(const QModelIndex &index)
{
    const int row = recordRow(index);
    // An index outside the proxy and model, or a row the store cannot read, does nothing.
    if (row < 0)
        return;
    DEV_INFO current;
    if (!m_store->getDevInfo(row, 0, &current))
        return;

    LoginDlg dialog;
    const LoginDlgRecord edit(dialog, current);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // The old login is closed and cleared in the store before the new attempt, even if that
    // attempt then fails.
    if (current.loginId > 0) {
        SdkLogout(current.loginId);
        m_store->clearLoginId(row);
    }
    DEV_INFO dev = current;
    dev.loginId = 0;
    const DEV_INFO &edited = edit.record();
    std::memcpy(dev.userName, edited.userName, sizeof dev.userName);
    std::memcpy(dev.password, edited.password, sizeof dev.password);
    // The copied names always end in a terminating zero, whatever the dialog's buffers held.
    dev.userName[sizeof dev.userName - 1] = '\0';
    dev.password[sizeof dev.password - 1] = '\0';

    int32_t error = 0;
    dev.loginId = SdkLogin(dev.ip, uint16_t(dev.port), dev.userName, dev.password, &dev.deviceInfo, 1, &error);
    // The store gets the new id and credentials; the device info is replaced only after a
    // successful login, so a failure keeps the old one.
    m_store->updateRecord(row, [&](DEV_INFO &d) {
        d.loginId = dev.loginId;
        std::memcpy(d.userName, dev.userName, sizeof d.userName);
        std::memcpy(d.password, dev.password, sizeof d.password);
        if (dev.loginId > 0)
            d.deviceInfo = dev.deviceInfo;
    });

    const int status = statusColumn(m_kind);
    if (dev.loginId > 0) {
        m_store->setCellText(row, status, translated("Login Success"));
        const SDK_DEVICE_INFO &info = dev.deviceInfo;
        m_store->setCellText(row, versionColumn(m_kind),
                             QString::fromLocal8Bit(info.softwareVersion, int(strnlen(info.softwareVersion, sizeof info.softwareVersion))));
        m_store->setCellText(row, buildDateColumn(m_kind), buildDateText(info.buildYear, info.buildMonth, info.buildDay));
    } else {
        // A failed login shows the library's error text, translated in the tab's context, and
        // leaves version and build date as they were.
        m_store->setCellText(row, status, loginErrorText(error, m_context));
    }
}
