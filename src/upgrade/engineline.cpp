#include "upgrade/engineline.h"

#include "device/devicestore.h"
#include "device/linesearch.h"

EngineLine::EngineLine(UpgradeEngine &engine, DeviceStore &store, const LineDayKeys &keys, AppendRow append,
                       QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_store(store)
    , m_keys(keys)
    , m_append(std::move(append))
{
    connect(&m_engine, &UpgradeEngine::deviceEnded, this, &EngineLine::deviceEnded, Qt::QueuedConnection);
    connect(&m_engine, &UpgradeEngine::workerFinished, this, &EngineLine::startPending, Qt::QueuedConnection);
}

EngineLine::~EngineLine() = default;

void EngineLine::setTiming(int everyMs, int searchWaitMs)
{
    m_everyMs = everyMs;
    m_searchWaitMs = searchWaitMs;
}

void EngineLine::start(const UpgradeBatchJob &job)
{
    if (isSearching())
        return;
    m_job = job;
    // The table was emptied for this line: rows of an earlier one are gone.
    m_pending.clear();
    m_taken.clear();
    // The last line's search may still be answering; its answer goes with it.
    delete m_search;
    m_search = new LineSearch(m_everyMs, m_searchWaitMs, false, this);
    connect(m_search, &LineSearch::fresh, this, &EngineLine::take);
    m_search->start();
}

void EngineLine::stop()
{
    if (m_search)
        m_search->stop();
}

bool EngineLine::isSearching() const
{
    return m_search && !m_search->isStopped();
}

bool EngineLine::isRunning() const
{
    return isSearching() || !m_pending.empty();
}

LineDayCount EngineLine::dayCount() const
{
    return readLineDayCount(m_keys);
}

void EngineLine::take(const std::vector<SDK_SEARCH_RECORD> &records)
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

void EngineLine::startPending()
{
    // The engine takes a batch only once the last one's devices have all started.
    if (m_pending.empty() || m_engine.isWorkerRunning())
        return;
    if (m_engine.startBatch(m_pending, m_job))
        m_pending.clear();
}

void EngineLine::deviceEnded(int row, bool success)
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
