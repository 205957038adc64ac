/*
 * A tab starts the device library when made and releases it last when destroyed. setUpDeviceTable
 * creates the table controller, passes the search thread's records and stop through the tab to it,
 * and rebuilds the table's place in the form as a column of filter bar, view and hidden summary
 * line. Batch events pass through BatchTally, which says whether a row still counts, and through
 * m_ends, which remembers the current ends, before marks reach the controller; the tally's
 * finished signal shows the summary and becomes batchFinished. SelectableDeviceTab turns its
 * buttons into controller calls, refusing a search or an added row while a batch worker runs.
 */
#include "device/ui/devicetab.h"

#include "device/csearchdevicethread.h"
#include "device/devicestore.h"
#include "device/ui/batchtally.h"
#include "sdk/sdk.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The layout, at any depth under `root`, that holds `widget` itself.
QLayout *layoutHolding(QLayout *root, QWidget *widget)
{
    if (!root)
        return nullptr;
    if (root->indexOf(widget) >= 0)
        return root;
    for (int i = 0; i < root->count(); ++i)
        if (QLayout *found = layoutHolding(root->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

} // namespace

DeviceTab::DeviceTab(QWidget *parent)
    : QDialog(parent)
{
    // Each tab starts the library itself; the destructor's SdkCleanup balances it.
    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);
}

DeviceTab::~DeviceTab()
{
    // A tab's engine (a member of the tab) is gone by now; the rows' logouts come next.
    delete m_table;
    m_table = nullptr;
    // The controller is deleted by hand, not with the tab's other children after this body, so its
    // teardown comes before the library is released here.
    SdkCleanup();
}

void DeviceTab::setUpDeviceTable(TabKind kind, const char *context, const DeviceTableController::Widgets &widgets,
                                 const char *headerContext)
{
    m_table = new DeviceTableController(kind, context, widgets, this, headerContext);
    CSearchDeviceThread *search = m_table->searchThread();
    connect(search, &CSearchDeviceThread::deviceSearch, this, &DeviceTab::fillDeviceTable);
    connect(search, &CSearchDeviceThread::stop, this, &DeviceTab::stopSearch);

    // The summary goes right under the table, in the table's own place of the form, so it
    // never covers a row and every other control keeps its place.
    m_tally = new BatchTally(this);
    connect(m_tally, &BatchTally::finished, this, &DeviceTab::showSummary);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("batchSummary"));
    m_summary->setMargin(3);
    m_summary->setWordWrap(true);
    // As high as its text, never more: the table keeps the free height.
    m_summary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_summary->hide();
    QTableView *view = widgets.tableView;
    // The view is rebuilt into the column only when it sits in a layout of its parent; the area
    // takes the view's size policy, so the form gives it the same room.
    if (QLayout *holder = layoutHolding(view->parentWidget()->layout(), view)) {
        auto *area = new QWidget(view->parentWidget());
        area->setObjectName(QStringLiteral("tableArea"));
        area->setSizePolicy(view->sizePolicy());
        // replaceWidget hands back the view's old layout item, which the caller owns.
        delete holder->replaceWidget(view, area);
        auto *column = new QVBoxLayout(area);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addLayout(makeFilterBar(area));
        column->addWidget(view, 1);
        column->addWidget(m_summary);
    }
    // Each search start empties the table, so the tab forgets the old rows' batch state.
    connect(search, &QThread::started, this, &DeviceTab::rowsReplaced);
}

void DeviceTab::rowsReplaced()
{
    m_summary->hide();
    m_tally->rowsReplaced();
    m_ends.clear();
}

bool DeviceTab::refuseNewBatch()
{
    // A new batch is blocked both by the tally's unended devices and by a worker that the tally
    // does not see.
    if (devicesStillUpgrading() == 0 && !batchWorkerRunning())
        return false;
    promptStillRunning();
    return true;
}

QHBoxLayout *DeviceTab::makeFilterBar(QWidget *area)
{
    m_filter = new QLineEdit(area);
    m_filter->setObjectName(QStringLiteral("tableFilter"));
    m_filter->setPlaceholderText(tr("Filter"));
    m_filter->setToolTip(tr("Show only the devices with a cell containing this text"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setMaximumWidth(240);
    connect(m_filter, &QLineEdit::textChanged, m_table, &DeviceTableController::setFilterText);
    m_count = new QLabel(area);
    m_count->setObjectName(QStringLiteral("deviceCount"));
    const auto count = [this] { m_count->setText(m_table->countText()); };
    connect(m_table, &DeviceTableController::countsChanged, m_count, count);
    count();
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(m_filter);
    bar->addStretch(1);
    bar->addWidget(m_count);
    return bar;
}

int DeviceTab::devicesStillUpgrading() const
{
    return m_tally ? m_tally->running() : 0;
}

void DeviceTab::beginBatch(const std::vector<int> &rows)
{
    m_summary->hide();
    m_ends.clear();
    // Each row's old progress, outcome and code are queued for clearing before the tally counts
    // it.
    for (int row : rows)
        m_table->clearRowState(row);
    m_tally->begin(rows);
}

void DeviceTab::joinBatch(const std::vector<int> &rows)
{
    for (int row : rows)
        m_table->clearRowState(row);
    m_tally->join(rows);
}

void DeviceTab::rowProgress(int row, int percent)
{
    // Rows left from an earlier batch, or rows now showing other devices after a search, get no
    // progress from this call.
    if (m_tally->isRunning(row))
        m_table->setRowProgress(row, percent);
}

void DeviceTab::rowEndReported(int row, int code)
{
    const auto ended = m_ends.constFind(row);
    // Dropped unless the row is in the current batch or has already ended in it. Example:
    // deviceEnded(3, true) stores 3 → true and takes the row out of the tally; rowEndReported(3,
    // 7) then queues code 7 and the succeeded mark again, after the status text whose mirror
    // cleared them.
    if (!m_tally->isRunning(row) && ended == m_ends.cend())
        return;
    if (code != 0)
        m_table->setRowCode(row, code);
    if (ended != m_ends.cend())
        m_table->setRowOutcome(row, ended.value());
}

void DeviceTab::deviceEnded(int row, bool success)
{
    // Only current-batch rows get a mark and an m_ends entry; the tally still hears every end, so
    // a row of an earlier batch stops counting as running.
    if (m_tally->isRunning(row)) {
        m_table->setRowOutcome(row, success);
        m_ends.insert(row, success);
    }
    m_tally->end(row, success);
}

void DeviceTab::showRowEnd(int row, const QString &text, bool success)
{
    m_table->store()->setCellText(row, statusColumn(m_table->kind()), text);
    // Queued behind the text's mirror, which the store posts to the table.
    DeviceTableController *table = m_table;
    // The lambda runs in the controller's thread and is dropped if the controller is destroyed
    // first.
    QMetaObject::invokeMethod(
        table, [table, row, success] { table->setRowOutcome(row, success); }, Qt::QueuedConnection);
}

void DeviceTab::showSummary(int succeeded, int failed)
{
    m_summary->setText(tr("Batch finished: %1 succeeded, %2 failed").arg(succeeded).arg(failed));
    const QColor colour = failed > 0 ? QColor(255, 225, 225) : QColor(220, 245, 220);
    m_summary->setStyleSheet(QStringLiteral("QLabel#batchSummary{background:%1;color:black;}").arg(colour.name()));
    m_summary->show();
    emit batchFinished(succeeded, failed);
}

void DeviceTab::fillDeviceTable(SDK_SEARCH_RECORD record)
{
    m_table->appendSearchRecord(record);
}

void DeviceTab::stopSearch()
{
    m_table->searchStopped();
}

SelectableDeviceTab::SelectableDeviceTab(QWidget *parent, const IpRepairVariant &ipRepair)
    : DeviceTab(parent)
    , m_ipRepair(ipRepair)
{
}

void SelectableDeviceTab::setUpDeviceTable(TabKind kind, const char *context,
                                           const DeviceTableController::Widgets &widgets)
{
    DeviceTab::setUpDeviceTable(kind, context, widgets);
    connect(widgets.selectButton, &QPushButton::clicked, this, &SelectableDeviceTab::SelectDevice);
}

void SelectableDeviceTab::on_SearchButton_clicked()
{
    // Unlike refuseNewBatch, devices still burning do not block a search; only a running worker
    // does.
    if (refuseTableChange())
        return;
    table()->startSearch();
}

bool SelectableDeviceTab::refuseTableChange()
{
    if (!batchWorkerRunning())
        return false;
    promptStillRunning();
    return true;
}

void SelectableDeviceTab::SelectDevice()
{
    table()->toggleSelectAll();
}

void SelectableDeviceTab::on_btnReverse_clicked()
{
    table()->reverseSelection();
}

void SelectableDeviceTab::on_addBtn_clicked()
{
    if (refuseTableChange())
        return;
    DEV_INFO added;
    // Emitted only when the row was added; `added` then holds the store's copy.
    if (table()->addDeviceByAddress(&added))
        emit sendDevInfoSignal(added);
}

void SelectableDeviceTab::on_tableView_doubleClicked(QModelIndex nIndex)
{
    table()->reloginRow(nIndex);
}

int SelectableDeviceTab::ModifyIP(int nIndex, int nType)
{
    return modifyIp(*table()->store(), nIndex, nType, m_ipRepair);
}
