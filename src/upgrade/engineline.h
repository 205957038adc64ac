// A tab's line mode over an upgrade engine: each new device of the line is started once
// with the job fixed when the line was switched on (the line itself is DeviceLine's).
//
// Threads: the GUI thread; the engine's ends come queued.
#pragma once

#include "device/deviceline.h"
#include "upgrade/upgradeengine.h"

class EngineLine : public DeviceLine
{
    Q_OBJECT
public:
    EngineLine(UpgradeEngine &engine, DeviceStore &store, const LineDayKeys &keys, AppendRow append,
               QObject *parent = nullptr);

    // A new line on an emptied table; nothing while a line still searches.
    void start(const UpgradeBatchJob &job);

protected:
    bool workerBusy() const override;
    bool startWorker(const std::vector<DEV_INFO> &records) override;

private:
    UpgradeEngine &m_engine;
    UpgradeBatchJob m_job;
};
