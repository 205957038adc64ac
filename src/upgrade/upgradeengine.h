// The upgrade engine: one batch worker that starts the devices one after another (login,
// optional IP repair, package checks, upgrade start), the upgrade callback that follows
// each device's transfer and burn, and one progress-channel thread per started row.
// Built once; the upgrade tab, the logo tab and the companion each own an instance.
#pragma once

#include "device/devinfo.h"
#include "device/iprepair.h"
#include "upgrade/manualresetevent.h"
#include "upgrade/progresschannel.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DeviceStore;
class UpgradeEngine;

// What a press of the upgrade button fixes for the whole batch.
struct UpgradeJob {
    QString file;       // upgrade file sent to every device
    QString password;   // for rows not yet logged in
    QString hardware;   // expected hardware name from the package
    QString cfgFile;    // configuration file imported before the upgrade; may be empty
    bool modifyIp = false;
};

// A batch's copy of one row's record. The SDK gets its address as the upgrade's user
// value, so the copy lives until its upgrade can no longer report.
struct BatchRecord {
    DEV_INFO dev;
    UpgradeEngine *engine = nullptr;
    std::shared_ptr<RowChannel> channel;
    std::atomic<int32_t> upgradeHandle{0};
    std::atomic<bool> ended{false};        // the device's end was reported (once)
    std::atomic<bool> mayReport{false};    // an SDK upgrade runs that will still call back
    std::atomic<bool> countedActive{false}; // counted against the parallel limit
    ManualResetEvent startDecided;         // the worker has written the start's outcome
};

class UpgradeEngine : public QObject
{
    Q_OBJECT
public:
    UpgradeEngine(DeviceStore &store, const char *context, const IpRepairVariant &ipRepair,
                  QObject *parent = nullptr);
    ~UpgradeEngine() override;

    // Starts the batch worker on copies of the records (in table order). False while the
    // previous worker is still starting its devices.
    bool startBatch(const std::vector<DEV_INFO> &records, const UpgradeJob &job);
    bool isWorkerRunning() const { return m_workerRunning; }
    // No worker, no device still upgrading, no progress thread left.
    bool isIdle();
    // At most n devices between their upgrade start and the SDK's final report at once;
    // 0 = no bound.
    void setParallelLimit(int n);
    int activeUpgrades() const;

    int ImportDevConfig(int32_t lLoginID, int nIndex);
    QString getUpgradeErrorString(int code) const;

    QString translated(const char *text) const;

signals:
    // Once per device of a batch, at its first end (failure before the start, the SDK's
    // final report or the device's own final progress frame).
    void deviceEnded(int row, bool success);
    void workerFinished();

protected:
    // Starts one device; the firmware variant. The logo tab's engine overrides it.
    virtual void startDevice(BatchRecord &rec);
    // Called from the SDK callback's three final cases, after their actions.
    virtual void onFinalReport(BatchRecord &rec, bool success);

    // Step shared by the variants: log in unless the copy is logged in already (with the
    // optional IP repair first). False when the device is done with (status written).
    bool loginForBatch(BatchRecord &rec);
    // Creates the row's progress channel and starts the SDK upgrade with the file.
    bool startUpgrade(BatchRecord &rec, const QString &file);
    void endDevice(BatchRecord &rec, bool success);
    void setStatus(int row, const QString &text);

private:
    static void upgradeCallback(int32_t lLoginID, int32_t lUpgradeHandle, int32_t nTotal, int32_t nSendSize,
                                void *pUser);
    void handleReport(BatchRecord &rec, int32_t handle, int32_t nTotal, int32_t nSent);
    // The actions shared by the three final reports.
    void finishReport(BatchRecord &rec, const QString &text, bool success, const std::function<void()> &releaseAndWake);
    void runWorker(std::vector<std::shared_ptr<BatchRecord>> batch);
    void launchProgressThread(const std::shared_ptr<BatchRecord> &rec);
    bool waitForUpgradeSlot();
    void releaseActiveSlot(BatchRecord &rec);
    void reapRecordsAndThreads(bool all);

    DeviceStore &m_store;
    const char *const m_context;
    const IpRepairVariant m_ipRepair;
    UpgradeJob m_job;

    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false};
    std::atomic<bool> m_stopping{false};

    // Every batch record that may still be used by a thread or the SDK.
    std::mutex m_recordsMutex;
    std::vector<std::shared_ptr<BatchRecord>> m_records;
    std::array<std::shared_ptr<RowChannel>, kMaxDeviceRows> m_rowChannels;

    struct ProgressThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<ProgressThread> m_progressThreads;

    mutable std::mutex m_activeMutex;
    std::condition_variable m_activeChanged;
    int m_active = 0;
    int m_parallelLimit = 0;
};
