// The per-row thread that, once the device starts burning, connects to the device's
// progress port and shows the percentages from the device's own frames.
#pragma once

#include "upgrade/manualresetevent.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <cstdint>
#include <vector>

class DeviceStore;

constexpr int kProgressReceiveSize = 2048;

// "Ret" of a body {"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":n}; -1 for any
// other text, including one that is not JSON or has values of other types.
int parseUpgradeProcess(const char *text);

struct ProgressScan {
    std::vector<int> percents;  // 0..100 reports, in order
    int result = 0;             // 1 the device reported success (515), -1 failure (514)
};

// Scans one receive: `buffer` holds kProgressReceiveSize + 1 bytes pre-filled with 0xFE,
// of which the first `received` came from the device. Each receive is scanned on its own.
ProgressScan scanProgressBuffer(const uint8_t *buffer, int received);

// State one started row shares between the upgrade callback and its progress thread.
struct RowChannel {
    explicit RowChannel(int r) : row(r) {}
    const int row;
    ManualResetEvent event;                // device-side phase begun, or the upgrade ended
    std::atomic<bool> finished{false};     // the SDK reported the end of the upgrade
    std::atomic<int32_t> pendingHandle{0}; // upgrade handle the thread releases after a failure
    std::atomic<bool> abort{false};        // the owner is going away

    // The callback and the progress thread both write the row's status. Once either has
    // written an end text, a late progress text must not replace it.
    void writeStatus(DeviceStore &store, int column, const QString &text, bool isEnd);

private:
    std::mutex m_statusMutex;
    bool m_endWritten = false;
};

struct ProgressChannelContext {
    DeviceStore *store;
    const char *context;  // translation context of the tab
    int statusColumn;
    std::function<void(bool success)> deviceReportedEnd;  // the device's own 515 or 514
};

// Runs on its own thread for one row until the device or the SDK reports the end.
void runProgressChannel(const ProgressChannelContext &ctx, RowChannel &channel);
