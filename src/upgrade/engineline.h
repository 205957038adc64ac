// A tab's line mode over an upgrade engine: searches every few seconds, gives each device
// not seen before in this line (by its MAC) a new row of the tab's table, and starts it
// once with the job fixed when the line was switched on. Each end is added to the day's
// count in the settings. No widgets: the tab appends the rows and shows the count.
//
// Threads: the GUI thread; the engine's ends come queued.
#pragma once

#include "core/linedaycount.h"
#include "device/devinfo.h"
#include "sdk/sdk_types.h"
#include "upgrade/upgradeengine.h"

#include <QObject>

#include <functional>
#include <map>
#include <vector>

class DeviceStore;
class LineSearch;

class EngineLine : public QObject
{
    Q_OBJECT
public:
    // Appends a found device to the table; its row, -1 when the table cannot take it.
    using AppendRow = std::function<int(const SDK_SEARCH_RECORD &record)>;
    EngineLine(UpgradeEngine &engine, DeviceStore &store, const LineDayKeys &keys, AppendRow append,
               QObject *parent = nullptr);
    ~EngineLine() override;

    // For tests: seconds between searches and how long a search waits for answers.
    void setTiming(int everyMs, int searchWaitMs);
    // A new line on an emptied table: every device counts as unseen again.
    void start(const UpgradeBatchJob &job);
    // No more searches; the devices already taken still start and finish.
    void stop();
    bool isSearching() const;
    // Searching, or devices taken that have not started yet.
    bool isRunning() const;
    LineDayCount dayCount() const;

signals:
    // New rows of the line, before they are started.
    void rowsTaken(const std::vector<int> &rows);
    void countChanged();

private:
    void take(const std::vector<SDK_SEARCH_RECORD> &records);
    void startPending();
    void deviceEnded(int row, bool success);

    UpgradeEngine &m_engine;
    DeviceStore &m_store;
    const LineDayKeys m_keys;
    const AppendRow m_append;
    UpgradeBatchJob m_job;
    int m_everyMs = 3000;
    int m_searchWaitMs = 2000;
    LineSearch *m_search = nullptr;
    std::vector<DEV_INFO> m_pending;  // taken, waiting for the engine's worker
    std::map<int, QString> m_taken;   // rows of this line in work: their MACs
};
