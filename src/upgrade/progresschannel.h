// The per-row thread that, once the device starts burning, connects to the device's
// progress port and shows the percentages from the device's own frames.
#pragma once

#include "sdk/netio.h"
#include "upgrade/progressscan.h"
#include "upgrade/rowevent.h"
#include "upgrade/manualresetevent.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <cstdint>
#include <vector>

class DeviceStore;

// State one started row shares between the upgrade callback and its progress thread.
struct RowChannel {
    explicit RowChannel(int r);
    const int row;
    ManualResetEvent event;                // device-side phase begun, or the upgrade ended
    std::atomic<int32_t> pendingHandle{0}; // upgrade handle the thread releases after a failure

    // The SDK reported the end of the upgrade; wakes a thread waiting on the device.
    void finish();
    bool finished() const { return m_finished; }
    // The owner is going away: every wait of the thread ends.
    void abort();
    bool aborted() const { return m_abort; }
    // Pauses up to ms; false when the owner went away meanwhile.
    bool pauseUnlessAborted(int ms) { return !m_aborted.waitFor(std::chrono::milliseconds(ms)); }
    // Readable once finish() or abort() was called.
    int wakeFd() const { return m_wake.get(); }

    // The callback and the progress thread both report the row's progress and end. Once
    // either has reported an end, a late progress must not replace it: write() is not
    // called for it.
    void write(const RowEvent &e, const std::function<void(const RowEvent &)> &sink);

private:
    void wake();

    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_abort{false};
    ManualResetEvent m_aborted;
    brevik::sdk::Fd m_wake;
    std::mutex m_statusMutex;
    bool m_endWritten = false;
};

struct ProgressChannelContext {
    DeviceStore *store;  // the row's record; its login is cleared at the device's end
    std::function<void(const RowEvent &)> report;         // shows an event on the row
    std::function<void(bool success)> deviceReportedEnd;  // the device's own 515 or 514
    uint64_t generation = 0;  // the rows the batch was started on (DeviceStore::generation)
};

// Runs on its own thread for one row until the device or the SDK reports the end.
void runProgressChannel(const ProgressChannelContext &ctx, RowChannel &channel);
