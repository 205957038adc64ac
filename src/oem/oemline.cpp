/*
 * Ties a DeviceLine to the tab's OemProvisioner: start() keeps the options and begins the line,
 * and each batch of found records is handed to the provisioner as their row indexes, with its row
 * and end signals coming back to this line.
 */
#include "oem/oemline.h"

OemLine::OemLine(OemProvisioner &provisioner, DeviceStore &store, const LineDayKeys &keys, AppendRow append,
                 QObject *parent)
    : DeviceLine(store, keys, std::move(append), parent)
    , m_provisioner(provisioner)
{
    // Queued because start() on the provisioner emits rowEnded and finished from its own worker
    // thread; the slots then run on this object's thread.
    connect(&m_provisioner, &OemProvisioner::rowEnded, this, &OemLine::deviceEnded, Qt::QueuedConnection);
    connect(&m_provisioner, &OemProvisioner::finished, this, &OemLine::workerIdle, Qt::QueuedConnection);
}

void OemLine::start(const ProvisionOptions &options)
{
    if (isSearching())
        return;
    m_options = options;
    begin();
}

// The provisioner works one run at a time; devices found meanwhile wait for its end.
bool OemLine::workerBusy() const
{
    return m_provisioner.isRunning();
}

bool OemLine::startWorker(const std::vector<DEV_INFO> &records)
{
    std::vector<int> rows;
    rows.reserve(records.size());
    for (const DEV_INFO &record : records)
        rows.push_back(record.rowIndex);
    return m_provisioner.start(m_options, rows);
}
