// Firmware uploads: one connection per upgrade handle, served with the other uploads' by a
// few loop threads (kept a while for later uploads); the reports come from those threads.
#pragma once

#include "sdk/handletable.h"
#include "sdk/sdk.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace brevik::sdk {

class UpgradeJob;

class UpgradeRegistry {
public:
    static UpgradeRegistry &instance();
    int32_t add(std::shared_ptr<UpgradeJob> job);
    std::shared_ptr<UpgradeJob> take(int32_t handle);
    // Stops every upload and waits until no loop thread is left (the caller's own excepted):
    // idle loops too, which the next upload starts afresh.
    void cancelAllAndWait();

    // An upload started, an upload let go by its loop.
    void workerStarted();
    void workerFinished();
    // True once no upload runs (within ms).
    bool waitUntilNoWorker(int ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    HandleTable<UpgradeJob> m_jobs;
    int m_workers = 0;
};

// Test hooks: how long a device may stay silent during an upgrade before it counts as a
// time-out, and the wait for the device's answer to the start request.
void setUpgradeIdleWaitMs(int ms);
void setUpgradeStartWaitMs(int ms);
// Test hook: waits until no upload runs, so no upgrade callback can follow any more;
// false when one still runs after ms.
bool waitForUpgradeWorkers(int ms);

} // namespace brevik::sdk
