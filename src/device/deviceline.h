// A tab's line mode, whatever work it does: searches every few seconds, gives each device
// not seen before in this line (by its MAC) a new row of the tab's table, and hands the new
// rows to the tab's worker as soon as it takes a batch. Each end is added to the day's count
// in the settings. A subclass brings the worker; the tab appends the rows and shows the
// count. No widgets.
//
// Threads: the GUI thread; the worker's ends must reach deviceEnded() and workerIdle() there.
#pragma once

#include "core/linedaycount.h"
#include "device/devinfo.h"
#include "sdk/sdk_types.h"

#include <QObject>

#include <functional>
#include <map>
#include <vector>

class DeviceStore;
class LineSearch;

class DeviceLine : public QObject
{
    Q_OBJECT
public:
    // Appends a found device to the table; its row, -1 when the table cannot take it.
    using AppendRow = std::function<int(const SDK_SEARCH_RECORD &record)>;
    ~DeviceLine() override;

    // For tests: seconds between searches and how long a search waits for answers.
    void setTiming(int everyMs, int searchWaitMs);
    // No more searches; the devices already taken still start and finish.
    void stop();
    bool isSearching() const;
    // Searching, or devices taken that have not started yet.
    bool isRunning() const;
    LineDayCount dayCount() const;

    // The worker's reports: a device of the line ended; the worker may take a batch again.
    void deviceEnded(int row, bool success);
    void workerIdle();

signals:
    // New rows of the line, before they are started.
    void rowsTaken(const std::vector<int> &rows);
    void countChanged();

protected:
    DeviceLine(DeviceStore &store, const LineDayKeys &keys, AppendRow append, QObject *parent);
    // A new line on an emptied table: every device counts as unseen again.
    void begin();
    // Whether the worker is still busy with a batch, and the start of one (false when the
    // worker would not take it: the devices stay waiting).
    virtual bool workerBusy() const = 0;
    virtual bool startWorker(const std::vector<DEV_INFO> &records) = 0;

private:
    void take(const std::vector<SDK_SEARCH_RECORD> &records);
    void startPending();

    DeviceStore &m_store;
    const LineDayKeys m_keys;
    const AppendRow m_append;
    int m_everyMs = 3000;
    int m_searchWaitMs = 2000;
    LineSearch *m_search = nullptr;
    std::vector<DEV_INFO> m_pending;  // taken, waiting for the worker
    std::map<int, QString> m_taken;   // rows of this line in work: their MACs
};
