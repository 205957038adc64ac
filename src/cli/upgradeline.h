// The upgrade tab's engine as the work of a line (brevikctl upgrade --watch): each new
// device becomes a row of one store and joins the engine's next batch.
#pragma once

#include "cli/batchfollower.h"
#include "cli/watchloop.h"
#include "device/devicestore.h"
#include "upgrade/upgradeengine.h"

#include <QElapsedTimer>
#include <QObject>

#include <map>
#include <vector>

class UpgradeLineWork : public LineWork
{
public:
    UpgradeLineWork(const UpgradeBatchJob &job, int parallel, const char *context);

    void take(const std::vector<SDK_SEARCH_RECORD> &records) override;
    bool idle() override;
    // Every device worked so far, in the order they ended.
    const std::vector<DeviceReport> &reports() const { return m_reports; }

private:
    void startPending();
    void deviceEnded(int row, bool success);

    const UpgradeBatchJob m_job;
    DeviceStore m_store;
    UpgradeEngine m_engine;
    BatchFollower m_follower;
    QObject m_context;
    std::vector<DEV_INFO> m_pending;       // taken, waiting for the engine's worker
    std::map<int, QElapsedTimer> m_taken;  // rows in work, since when
    std::vector<DeviceReport> m_reports;
};
