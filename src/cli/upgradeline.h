// The upgrade engine (the upgrade tab's or the logo tab's) as the work of a line (brevikctl
// upgrade --watch, logo --watch): each new device becomes a row of the engine's store, which
// is never cleared, and joins the engine's next batch.
#pragma once

#include "cli/batchfollower.h"
#include "cli/watchloop.h"
#include "device/devicerow.h"
#include "device/devicestore.h"
#include "upgrade/upgradeengine.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <map>
#include <vector>

class UpgradeLineWork : public LineWork
{
public:
    // Starts the engine's batch on these records; false when it cannot take one now.
    using BatchStart = std::function<bool(const std::vector<DEV_INFO> &records)>;
    // store is the engine's; both outlive the work. kind makes the rows.
    UpgradeLineWork(UpgradeEngine &engine, DeviceStore &store, TabKind kind, BatchStart start);

    void take(const std::vector<SDK_SEARCH_RECORD> &records) override;
    bool idle() override;
    // Every device worked so far, in the order they ended.
    const std::vector<DeviceReport> &reports() const { return m_reports; }

private:
    void startPending();
    void deviceEnded(int row, bool success);

    UpgradeEngine &m_engine;
    DeviceStore &m_store;
    const TabKind m_kind;
    const BatchStart m_start;
    BatchFollower m_follower;
    QObject m_context;
    std::vector<DEV_INFO> m_pending;       // taken, waiting for the engine's worker
    std::map<int, QElapsedTimer> m_taken;  // rows in work, since when
    std::vector<DeviceReport> m_reports;
};
