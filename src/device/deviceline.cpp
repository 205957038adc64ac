#include "device/deviceline.h"

#include "device/devicestore.h"
#include "device/linesearch.h"

DeviceLine::DeviceLine(DeviceStore &store, const LineDayKeys &keys, AppendRow append, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_keys(keys)
    , m_append(std::move(append))
{
}

DeviceLine::~DeviceLine() = default;

void DeviceLine::setTiming(int everyMs, int searchWaitMs)
{
    m_everyMs = everyMs;
    m_searchWaitMs = searchWaitMs;
}

void DeviceLine::begin()
{
    // The table was emptied for this line: rows of an earlier one are gone.
    m_pending.clear();
    m_taken.clear();
    // The last line's search may still be answering; its answer goes with it.
    delete m_search;
    m_search = new LineSearch(m_everyMs, m_searchWaitMs, false, this);
    connect(m_search, &LineSearch::fresh, this, &DeviceLine::take);
    m_search->start();
}

void DeviceLine::stop()
{
    if (m_search)
        m_search->stop();
}

bool DeviceLine::isSearching() const
{
    return m_search && !m_search->isStopped();
}

bool DeviceLine::isRunning() const
{
    return isSearching() || !m_pending.empty();
}

LineDayCount DeviceLine::dayCount() const
{
    return readLineDayCount(m_keys);
}

void DeviceLine::take(const std::vector<SDK_SEARCH_RECORD> &records)
{
    std::vector<int> rows;
    for (const SDK_SEARCH_RECORD &record : records) {
        const int row = m_append(record);
        DEV_INFO copy;
        // A full table takes no more: the device stays seen and untouched in this line.
        if (row < 0 || !m_store.getDevInfo(row, 0, &copy))
            continue;
        m_taken[row] = LineSeen::macKey(record.mac, sizeof record.mac);
        m_pending.push_back(copy);
        rows.push_back(row);
    }
    if (rows.empty())
        return;
    emit rowsTaken(rows);
    startPending();
}

void DeviceLine::workerIdle()
{
    startPending();
}

void DeviceLine::startPending()
{
    if (m_pending.empty() || workerBusy())
        return;
    if (startWorker(m_pending))
        m_pending.clear();
}

void DeviceLine::deviceEnded(int row, bool success)
{
    const auto taken = m_taken.find(row);
    if (taken == m_taken.end())
        return;
    if (m_search)
        m_search->seen().ended(taken->second, success);
    m_taken.erase(taken);
    addLineDayEnd(m_keys, success);
    emit countChanged();
}
