/*
 * Keeps each row as a heap-allocated record plus cell texts in a vector guarded by one mutex,
 * which every public accessor locks for its whole body; the Locked helpers expect the caller to
 * hold it already. clear() empties the vector and raises the generation, so later calls that pass
 * an older generation fail in validLocked. The destructor logs out whatever is still logged in.
 */
#include "device/devicestore.h"

#include "sdk/sdk.h"

#include <algorithm>

DeviceStore::DeviceStore(QObject *parent)
    : QObject(parent)
{
}

DeviceStore::~DeviceStore()
{
    // Unlike clear(), this logs out while holding the mutex, so an accessor on another thread
    // waits for every logout to finish.
    std::lock_guard lock(m_tableMutex);
    logoutAllLocked();
}

int DeviceStore::rowCount() const
{
    std::lock_guard lock(m_tableMutex);
    return int(m_rows.size());
}

void DeviceStore::setRowLimit(int rows)
{
    std::lock_guard lock(m_tableMutex);
    // A negative limit becomes 0, so the table is full at once and every appendRow returns -1.
    m_rowLimit = std::max(0, rows);
}

int DeviceStore::rowLimit() const
{
    std::lock_guard lock(m_tableMutex);
    return m_rowLimit;
}

bool DeviceStore::isFull() const
{
    std::lock_guard lock(m_tableMutex);
    return int(m_rows.size()) >= m_rowLimit;
}

uint64_t DeviceStore::generation() const
{
    std::lock_guard lock(m_tableMutex);
    return m_generation;
}

bool DeviceStore::validLocked(int row, uint64_t generation) const
{
    // kAnyGeneration is 0, while the generation starts at 1 and only grows, so 0 matches every
    // generation. A batch started at generation 2 fails here once a clear() has made it 3.
    return row >= 0 && row < int(m_rows.size()) && (generation == kAnyGeneration || generation == m_generation);
}

int DeviceStore::appendRow(const DEV_INFO &record, const RowTexts &cells)
{
    std::lock_guard lock(m_tableMutex);
    if (int(m_rows.size()) >= m_rowLimit)
        return -1;
    const int row = int(m_rows.size());
    auto r = std::make_unique<Row>();
    r->record = record;
    // The caller's rowIndex is overwritten, and rows are only appended or all cleared, so a
    // record's rowIndex is always its position.
    r->record.rowIndex = row;
    r->cells = cells;
    m_rows.push_back(std::move(r));
    return row;
}

void DeviceStore::logoutAllLocked()
{
    for (auto &r : m_rows) {
        // Only positive handles are logged out; 0 and the -1 that IP repair leaves are skipped.
        if (r->record.loginId > 0) {
            SdkLogout(r->record.loginId);
            r->record.loginId = 0;
        }
    }
}

void DeviceStore::clear()
{
    std::vector<int> handles;
    {
        std::lock_guard lock(m_tableMutex);
        for (auto &r : m_rows)
            if (r->record.loginId > 0)
                handles.push_back(r->record.loginId);
        m_rows.clear();
        ++m_generation;
    }
    // Logouts talk to devices: done outside the lock so workers are not held up.
    for (int h : handles)
        SdkLogout(h);
    emit cleared();
}

bool DeviceStore::setCellText(int row, int column, const QString &text, uint64_t generation)
{
    std::lock_guard lock(m_tableMutex);
    if (!validLocked(row, generation) || column < 0 || column >= kColumnCount)
        return false;
    m_rows[row]->cells[column] = text;
    // Emitted under the lock so that the signal order is the write order.
    emit cellTextChanged(row, column, text);
    return true;
}

QString DeviceStore::cellText(int row, int column) const
{
    std::lock_guard lock(m_tableMutex);
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= kColumnCount)
        return QString();
    return m_rows[row]->cells[column];
}

bool DeviceStore::getDevInfo(int row, int column, DEV_INFO *destination, uint64_t generation) const
{
    std::lock_guard lock(m_tableMutex);
    // Only column 0 carries the record, so any other column gives false.
    if (column != 0 || !destination || !validLocked(row, generation))
        return false;
    *destination = m_rows[row]->record;
    return true;
}

bool DeviceStore::clearLoginId(int row, uint64_t generation)
{
    std::lock_guard lock(m_tableMutex);
    if (!validLocked(row, generation))
        return false;
    m_rows[row]->record.loginId = 0;
    return true;
}

bool DeviceStore::updateRecord(int row, const std::function<void(DEV_INFO &)> &change, uint64_t generation)
{
    std::lock_guard lock(m_tableMutex);
    if (!validLocked(row, generation))
        return false;
    // The change runs with the mutex held, so it must not call back into this store, because
    // std::mutex is not recursive.
    change(m_rows[row]->record);
    return true;
}
