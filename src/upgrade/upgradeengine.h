// The upgrade engine: one batch worker that starts up to N devices at once (login,
// optional IP repair, package checks, upgrade start; N from the ConcurrentStarts setting,
// each device's steps on one thread so its row's texts keep their order), the upgrade
// callback that follows
// each device's transfer and burn, and one progress-channel thread per started row. The
// parallel bound is a ParallelGate; what outlives a batch is kept by a BatchKeeper.
// Built once; the upgrade tab, the logo tab and the companion each own an instance.
#pragma once

#include "device/devinfo.h"
#include "device/iprepair.h"
#include "upgrade/batchkeeper.h"
#include "upgrade/manualresetevent.h"
#include "upgrade/packagefolder.h"
#include "upgrade/parallelgate.h"
#include "upgrade/progresschannel.h"
#include "upgrade/rowevent.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DeviceStore;

// What a press of the upgrade button fixes for the whole batch.
struct UpgradeBatchJob {
    QString file;       // upgrade file sent to every device
    QString password;   // for rows not yet logged in
    QString hardware;   // expected hardware name from the package
    QString cfgFile;    // configuration file imported before the upgrade; may be empty
    bool modifyIp = false;
    // Set for a folder of packages: each device gets the one its hardware names, and file
    // and hardware are not used.
    std::shared_ptr<const PackageFolder> folder;
};

class UpgradeEngine : public QObject
{
    Q_OBJECT
public:
    UpgradeEngine(DeviceStore &store, const char *context, const IpRepairVariant &ipRepair,
                  QObject *parent = nullptr);
    ~UpgradeEngine() override;

    // Starts the batch worker on copies of the records (taken up in table order). False
    // while the previous worker is still starting its devices. The batch writes only to
    // the store's rows of the generation current now.
    bool startBatch(const std::vector<DEV_INFO> &records, const UpgradeBatchJob &job);
    // How many devices a batch starts at once; 0 (the default) reads the ConcurrentStarts
    // setting at each batch start.
    void setConcurrentStarts(int n) { m_concurrentStarts = n; }
    bool isWorkerRunning() const { return m_workerRunning; }
    // No worker, no device still upgrading, no progress thread left.
    bool isIdle();
    // At most n devices between their upgrade start and the SDK's final report at once;
    // 0 = no bound.
    void setParallelLimit(int n);
    int activeUpgrades() const;

    // The file name of the package the row's device was given in the latest batch; empty
    // when it got none (it ended before, or no package names its hardware).
    QString packageOf(int row) const;

    int ImportDevConfig(int32_t lLoginID, int nIndex);
    QString getUpgradeErrorString(int code) const;

    QString translated(const char *text) const;

signals:
    // Every step and end of a row, in the order its status texts were written; from the
    // engine's threads.
    void rowEvent(const RowEvent &event);
    // Once per device of a batch, at its first end (failure before the start, the SDK's
    // final report or the device's own final progress frame).
    void deviceEnded(int row, bool success);
    void workerFinished();

protected:
    // Ends the batch: no device starts any more, and the worker and its starters are
    // joined. A variant whose members its startDevice uses calls it in its own destructor.
    void stopWorker();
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
    // Writes the event's text (rowText) to the row's status and emits rowEvent; nothing
    // when the rows are no longer of the given generation.
    void report(const RowEvent &event, uint64_t generation);
    // The same through the row's channel, which keeps a late progress from replacing an end.
    void reportThrough(RowChannel &channel, const RowEvent &event, uint64_t generation);
    // The status text of an event; the tab context's text unless a variant words it its own way.
    virtual QString rowText(const RowEvent &event) const;
    // A status text of the variant's own, with no event behind it.
    void setStatus(const BatchRecord &rec, const QString &text);

private:
    static void upgradeCallback(int32_t lLoginID, int32_t lUpgradeHandle, int32_t nTotal, int32_t nSendSize,
                                void *pUser);
    void handleReport(BatchRecord &rec, int32_t handle, int32_t nTotal, int32_t nSent);
    // The actions shared by the three final reports.
    void finishReport(BatchRecord &rec, const RowEvent &end, const std::function<void()> &releaseAndWake);
    int importConfig(int32_t loginId, int row, uint64_t generation);
    void runWorker(std::vector<std::shared_ptr<BatchRecord>> batch, int starters);
    void startOne(BatchRecord &rec);
    void launchProgressThread(const std::shared_ptr<BatchRecord> &rec);
    void releaseActiveSlot(BatchRecord &rec);

    DeviceStore &m_store;
    const char *const m_context;
    const IpRepairVariant m_ipRepair;
    UpgradeBatchJob m_job;
    std::atomic<int> m_concurrentStarts{0};

    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false};
    std::atomic<bool> m_stopping{false};
    ManualResetEvent m_stopped;  // set with m_stopping, ends the worker's pauses

    std::mutex m_reportMutex;
    mutable std::mutex m_packagesMutex;
    std::map<int, QString> m_packages;  // by row, of the latest batch
    BatchKeeper m_keeper;
    ParallelGate m_gate;
};
