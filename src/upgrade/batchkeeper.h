// What a batch leaves behind while devices still upgrade: the records the SDK and the
// progress threads use, the newest channel of each row and the progress threads.
// Thread contract: every member may be called from any thread; none blocks except
// reap(), which joins finished threads (all of them with all = true).
#pragma once

#include "device/devinfo.h"
#include "upgrade/manualresetevent.h"
#include "upgrade/progresschannel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class UpgradeEngine;

// A batch's copy of one row's record. The SDK gets its address as the upgrade's user
// value, so the copy lives until its upgrade can no longer report.
struct BatchRecord {
    DEV_INFO dev;
    UpgradeEngine *engine = nullptr;
    uint64_t generation = 0;               // the table rows the batch was started on
    int batchIndex = 0;                    // place in the batch (table order)
    std::shared_ptr<RowChannel> channel;
    std::atomic<int32_t> upgradeHandle{0};
    std::atomic<bool> ended{false};        // the device's end was reported (once)
    std::atomic<bool> mayReport{false};    // an SDK upgrade runs that will still call back
    std::atomic<bool> countedActive{false}; // holds a slot of the parallel gate
    ManualResetEvent startDecided;         // the worker has written the start's outcome
};

class BatchKeeper
{
public:
    void add(const std::vector<std::shared_ptr<BatchRecord>> &batch);
    // Gives the kept record a new channel for its row; a channel the row still had from an
    // earlier upgrade stops. nullptr (no channel made) when the record is not kept here.
    std::shared_ptr<BatchRecord> openChannel(BatchRecord &rec);
    // Runs body on a thread of its own, joined by reap().
    void startThread(std::function<void()> body);
    std::vector<std::shared_ptr<BatchRecord>> records() const;
    // Records no report will end (the worker stopped before them) count as ended.
    void endUnreported();
    // Every thread done, every record ended with no SDK report to come.
    bool idle() const;
    // Joins the finished threads and forgets the records nothing uses any more; with all,
    // joins every thread and forgets every record.
    void reap(bool all);

private:
    struct Thread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<BatchRecord>> m_records;
    // By row; as many as rows were started, which a companion batch does not bound to a tab's table.
    std::unordered_map<int, std::shared_ptr<RowChannel>> m_rowChannels;
    std::vector<Thread> m_threads;
};
