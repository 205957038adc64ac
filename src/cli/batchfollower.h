// Follows a companion batch on the tabs' engine: per selected row, its address and status
// texts as the table shows them, its percentage, its outcome and when it ended, into the
// live view and the report. Lives and runs on the command's thread; the store's and the
// engine's signals reach it queued.
#pragma once

#include "cli/upgradereport.h"

#include <QElapsedTimer>

#include <map>

class DeviceStore;
class ProgressView;
class UpgradeEngine;

struct FollowedDevice {
    int line = -1;  // the view's line, -1 without a view
    DeviceReport report;
    bool ended = false;
    bool lastEventSucceeded = false;  // the row's latest event is its successful end
};

class BatchFollower
{
public:
    // view may be null: nothing is drawn.
    BatchFollower(DeviceStore &store, ProgressView *view);

    // Takes a row into the batch (and the view) before the engine starts.
    FollowedDevice &follow(int row, const QString &ip, const QString &mac, const QString &cloudId);
    const FollowedDevice *find(const QString &ip) const;
    std::map<int, FollowedDevice> &devices() { return m_devices; }

    // Follows the engine's events from here on (before it starts) and starts the clock of
    // the devices' seconds.
    void attach(UpgradeEngine &engine);
    // Runs the event loop, redrawing the view, until the engine is idle.
    void runUntilIdle(UpgradeEngine &engine);

    // Each row's final text from the store's status column and its verdict from its end
    // event, never from the text; rows that never ended get the time so far.
    void closeReports(const DeviceStore &store, int statusColumn);

private:
    DeviceStore &m_store;
    ProgressView *m_view;
    QElapsedTimer m_clock;
    std::map<int, FollowedDevice> m_devices;
};
