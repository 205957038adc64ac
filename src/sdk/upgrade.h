// Firmware uploads: one connection per upgrade handle, sent by a worker thread of its own
// while it runs (workers are kept a while and reused by later uploads).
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
    // Stops every upload and waits until no worker thread is left (the caller's own excepted):
    // idle workers too, which the next upload starts afresh.
    void cancelAllAndWait();

    void workerStarted();
    void workerFinished();
    // True once no worker runs (within ms).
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
// Test hook: waits until no upload worker runs, so no upgrade callback can follow any more;
// false when one still runs after ms.
bool waitForUpgradeWorkers(int ms);

} // namespace brevik::sdk
