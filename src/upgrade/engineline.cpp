/*
 * Binds DeviceLine's line mode to an UpgradeEngine: the line asks whether the engine's worker
 * runs, and hands each new set of devices to startBatch with the job saved by start().
 */
#include "upgrade/engineline.h"

EngineLine::EngineLine(UpgradeEngine &engine, DeviceStore &store, const LineDayKeys &keys, AppendRow append,
                       QObject *parent)
    : DeviceLine(store, keys, std::move(append), parent)
    , m_engine(engine)
{
    // Queued, so ends raised on engine threads reach the line on the GUI thread.
    connect(&m_engine, &UpgradeEngine::deviceEnded, this, &EngineLine::deviceEnded, Qt::QueuedConnection);
    connect(&m_engine, &UpgradeEngine::workerFinished, this, &EngineLine::workerIdle, Qt::QueuedConnection);
}

void EngineLine::start(const UpgradeBatchJob &job)
{
    if (isSearching())
        return;
    m_job = job;
    begin();
}

// The engine takes a batch only once the last one's devices have all started.
bool EngineLine::workerBusy() const
{
    return m_engine.isWorkerRunning();
}

bool EngineLine::startWorker(const std::vector<DEV_INFO> &records)
{
    return m_engine.startBatch(records, m_job);
}
