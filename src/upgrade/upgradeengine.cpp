#include "upgrade/upgradeengine.h"

#include "core/settings.h"
#include "device/devicestore.h"
#include "sdk/sdk.h"
#include "upgrade/rowevent.h"
#include "upgrade/upgradetexts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <system_error>

namespace {

constexpr int kStatusColumn = 3;
constexpr int kIpRepairSettleMs = 1000;
constexpr int kImportBufferSize = 131072;
constexpr int kImportWaitMs = 10000;
// A callback that outruns the worker waits this long for "Start Upgrade" to be written,
// so the row's texts keep their order.
constexpr auto kStartDecidedWait = std::chrono::seconds(5);

} // namespace

UpgradeEngine::UpgradeEngine(DeviceStore &store, const char *context, const IpRepairVariant &ipRepair,
                             QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_context(context)
    , m_ipRepair(ipRepair)
{
    qRegisterMetaType<RowEvent>();
}

void UpgradeEngine::stopWorker()
{
    m_stopping = true;
    m_stopped.set();
    m_gate.close();
    if (m_worker.joinable())
        m_worker.join();
}

UpgradeEngine::~UpgradeEngine()
{
    stopWorker();

    // Upgrades still running are cancelled: once released, the SDK reports no more, so
    // the records can go.
    for (const auto &rec : m_keeper.records()) {
        const int32_t handle = rec->upgradeHandle.load();
        if (rec->mayReport && handle > 0)
            SdkReleaseUpgrade(handle);
        if (rec->channel)
            rec->channel->abort();
    }
    m_keeper.reap(true);
}

QString UpgradeEngine::translated(const char *text) const
{
    return QCoreApplication::translate(m_context, text);
}

QString UpgradeEngine::getUpgradeErrorString(int code) const
{
    return upgradeErrorText(code, m_context);
}

void UpgradeEngine::setStatus(const BatchRecord &rec, const QString &text)
{
    std::lock_guard lock(m_reportMutex);
    m_store.setCellText(rec.dev.rowIndex, kStatusColumn, text, rec.generation);
}

QString UpgradeEngine::rowText(const RowEvent &event) const
{
    return rowEventText(event, m_context);
}

void UpgradeEngine::report(const RowEvent &event, uint64_t generation)
{
    // One lock, so the table's texts and the events come out in the same order per row.
    std::lock_guard lock(m_reportMutex);
    // An event of an earlier search's rows would name a row that now shows another device.
    if (!m_store.setCellText(event.row, kStatusColumn, rowText(event), generation)
        && generation != DeviceStore::kAnyGeneration && m_store.generation() != generation)
        return;
    emit rowEvent(event);
}

void UpgradeEngine::reportThrough(RowChannel &channel, const RowEvent &event, uint64_t generation)
{
    channel.write(event, [this, generation](const RowEvent &e) { report(e, generation); });
}

void UpgradeEngine::setParallelLimit(int n)
{
    m_gate.setLimit(n);
}

int UpgradeEngine::activeUpgrades() const
{
    return m_gate.active();
}

bool UpgradeEngine::isIdle()
{
    return !m_workerRunning && m_keeper.idle();
}

bool UpgradeEngine::startBatch(const std::vector<DEV_INFO> &records, const UpgradeBatchJob &job)
{
    if (m_workerRunning || records.empty())
        return false;
    if (m_worker.joinable())
        m_worker.join();
    m_keeper.reap(false);

    m_job = job;
    {
        std::lock_guard lock(m_packagesMutex);
        m_packages.clear();
    }
    const uint64_t generation = m_store.generation();
    std::vector<std::shared_ptr<BatchRecord>> batch;
    batch.reserve(records.size());
    for (const DEV_INFO &d : records) {
        auto rec = std::make_shared<BatchRecord>();
        rec->dev = d;
        rec->engine = this;
        rec->generation = generation;
        rec->batchIndex = int(batch.size());
        batch.push_back(rec);
    }
    m_keeper.add(batch);
    const int starters = std::max(1, m_concurrentStarts > 0 ? m_concurrentStarts.load()
                                                             : Settings::integer(Setting::ConcurrentStarts));
    m_workerRunning = true;
    m_worker = std::thread([this, starters, batch = std::move(batch)]() mutable {
        pthread_setname_np(pthread_self(), "upgrade-engine");  // in the log
        runWorker(std::move(batch), starters);
    });
    return true;
}

void UpgradeEngine::startOne(BatchRecord &rec)
{
    startDevice(rec);
    if (!rec.mayReport)
        endDevice(rec, false);
    rec.startDecided.set();
}

void UpgradeEngine::runWorker(std::vector<std::shared_ptr<BatchRecord>> batch, int starters)
{
    // Starters take the devices in table order; each device's steps stay on one thread.
    // A device once taken is always run, so every device before it in the batch is too.
    std::atomic<size_t> next{0};
    const auto startDevices = [&] {
        while (!m_stopping) {
            const size_t i = next++;
            if (i >= batch.size())
                break;
            startOne(*batch[i]);
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < starters && size_t(i) < batch.size(); ++i) {
        try {
            helpers.emplace_back(startDevices);
        } catch (const std::system_error &) {
            break;  // fewer starters, same work
        }
    }
    startDevices();
    for (auto &t : helpers)
        t.join();
    batch.clear();
    // Devices the worker never reached (the engine is going away) end here.
    m_keeper.endUnreported();
    m_workerRunning = false;
    emit workerFinished();
}

bool UpgradeEngine::loginForBatch(BatchRecord &rec)
{
    DEV_INFO &dev = rec.dev;
    const int r = dev.rowIndex;
    // The table was searched again since the batch began: its rows show other devices now,
    // and nobody would see this one's progress.
    if (m_stopping || rec.generation != m_store.generation())
        return false;
    if (dev.loginId >= 1)
        return true;

    const QByteArray password = m_job.password.toLocal8Bit();
    copyField(dev.password, password.constData());
    if (m_job.modifyIp) {
        m_store.updateRecord(r, [&](DEV_INFO &d) { copyField(d.password, password.constData()); }, rec.generation);
        // A row without a record goes on with the batch's copy; a refusal or nothing to
        // change ends the device here.
        const IpRepairOutcome repaired = repairIp(m_store, r, 1, m_ipRepair, rec.generation);
        if (repaired != IpRepairOutcome::Changed && repaired != IpRepairOutcome::NoRecord)
            return false;
        DEV_INFO table;
        if (m_store.getDevInfo(r, 0, &table, rec.generation))
            std::memcpy(dev.ip, table.ip, sizeof dev.ip);
        m_stopped.waitFor(std::chrono::milliseconds(kIpRepairSettleMs));
    }

    int32_t error = 0;
    dev.loginId = SdkLogin(dev.ip, uint16_t(dev.port), dev.userName, dev.password, &dev.deviceInfo, 1, &error);
    if (dev.loginId < 1) {
        report(RowEvent::end(r, RowEvent::Outcome::LoginFailed, error), rec.generation);
        return false;
    }
    report(RowEvent::phase(r, RowEvent::Kind::LoggedIn), rec.generation);
    return true;
}

void UpgradeEngine::startDevice(BatchRecord &rec)
{
    DEV_INFO &dev = rec.dev;
    const int r = dev.rowIndex;
    if (!loginForBatch(rec))
        return;

    dev.deviceInfo.hardware[sizeof dev.deviceInfo.hardware - 1] = '\0';
    const QString hardware = QString::fromLocal8Bit(dev.deviceInfo.hardware);
    QString file = m_job.file;
    if (m_job.folder) {
        const FolderPackage *package = m_job.folder->packageFor(hardware);
        if (!package) {
            report(RowEvent::noPackage(r, hardware), rec.generation);
            return;
        }
        file = package->path;
    } else if (hardware != m_job.hardware) {
        report(RowEvent::end(r, RowEvent::Outcome::InvalidHardware), rec.generation);
        return;
    }
    {
        std::lock_guard lock(m_packagesMutex);
        m_packages[r] = QFileInfo(file).fileName();
    }
    importConfig(dev.loginId, r, rec.generation);
    startUpgrade(rec, file);
}

QString UpgradeEngine::packageOf(int row) const
{
    std::lock_guard lock(m_packagesMutex);
    const auto it = m_packages.find(row);
    return it == m_packages.end() ? QString() : it->second;
}

void UpgradeEngine::releaseActiveSlot(BatchRecord &rec)
{
    if (rec.countedActive.exchange(false))
        m_gate.release();
}

void UpgradeEngine::launchProgressThread(const std::shared_ptr<BatchRecord> &rec)
{
    std::shared_ptr<RowChannel> channel = rec->channel;
    std::weak_ptr<BatchRecord> weak = rec;
    const uint64_t generation = rec->generation;
    m_keeper.startThread([this, channel, weak, generation] {
        ProgressChannelContext ctx{&m_store, [this, generation](const RowEvent &e) { report(e, generation); },
                                   [this, weak](bool success) {
                                       if (auto r = weak.lock())
                                           endDevice(*r, success);
                                   },
                                   generation};
        runProgressChannel(ctx, *channel);
    });
}

bool UpgradeEngine::startUpgrade(BatchRecord &rec, const QString &file)
{
    DEV_INFO &dev = rec.dev;
    const int r = dev.rowIndex;
    const std::shared_ptr<BatchRecord> shared = m_keeper.openChannel(rec);
    if (!shared)
        return false;
    launchProgressThread(shared);

    if (!m_gate.acquire()) {
        rec.channel->finish();
        rec.channel->event.set();
        return false;
    }
    rec.countedActive = true;
    rec.mayReport = true;
    const QByteArray path = QFile::encodeName(file);
    const int32_t handle = SdkStartUpgrade(dev.loginId, path.constData(), 0, &UpgradeEngine::upgradeCallback, &rec);
    if (handle < 1) {
        rec.mayReport = false;
        const int code = SdkGetLastError();
        report(RowEvent::end(r, RowEvent::Outcome::StartFailed, code), rec.generation);
        rec.channel->finish();
        rec.channel->event.set();
        releaseActiveSlot(rec);
        return false;
    }
    rec.upgradeHandle = handle;
    report(RowEvent::phase(r, RowEvent::Kind::Started), rec.generation);
    return true;
}

void UpgradeEngine::endDevice(BatchRecord &rec, bool success)
{
    if (rec.ended.exchange(true))
        return;
    emit deviceEnded(rec.dev.rowIndex, success);
}

void UpgradeEngine::onFinalReport(BatchRecord &, bool)
{
}

void UpgradeEngine::upgradeCallback(int32_t, int32_t lUpgradeHandle, int32_t nTotal, int32_t nSendSize, void *pUser)
{
    auto *rec = static_cast<BatchRecord *>(pUser);
    if (!rec || !rec->engine)
        return;
    rec->engine->handleReport(*rec, lUpgradeHandle, nTotal, nSendSize);
}

void UpgradeEngine::finishReport(BatchRecord &rec, const RowEvent &end, const std::function<void()> &releaseAndWake)
{
    RowChannel &channel = *rec.channel;
    const bool success = end.succeeded();
    channel.finish();
    reportThrough(channel, end, rec.generation);
    rec.dev.loginId = 0;
    m_store.clearLoginId(rec.dev.rowIndex, rec.generation);
    releaseAndWake();
    endDevice(rec, success);
    releaseActiveSlot(rec);
    onFinalReport(rec, success);
    rec.mayReport = false;  // last touch of the record by this report
}

void UpgradeEngine::handleReport(BatchRecord &rec, int32_t handle, int32_t nTotal, int32_t nSent)
{
    rec.startDecided.waitFor(kStartDecidedWait);
    RowChannel &channel = *rec.channel;
    const int row = rec.dev.rowIndex;

    if (nSent == -1) {
        // Success: the handle is released here. A progress thread that follows the device
        // wakes on the finished flag; one still waiting for the device's phase (a device that
        // named success without a percentage) is woken too, or it would wait for ever.
        finishReport(rec, RowEvent::end(row, RowEvent::Outcome::Success), [&] {
            SdkReleaseUpgrade(handle);
            channel.event.set();
        });
    } else if (nSent == -2) {
        qDebug() << "Upgrade Fail";
        // The progress thread releases this handle after a pause.
        finishReport(rec, RowEvent::end(row, RowEvent::Outcome::Failure), [&] {
            channel.pendingHandle = handle;
            channel.event.set();
        });
    } else if (nSent < -2) {
        const RowEvent end = RowEvent::end(row, RowEvent::Outcome::ResultCode, nSent);
        qDebug() << rowText(end);
        finishReport(rec, end, [&] {
            SdkReleaseUpgrade(handle);
            channel.event.set();
        });
    } else if (nTotal == -1) {
        reportThrough(channel, RowEvent::phase(row, RowEvent::Kind::Burning, nSent), rec.generation);
        channel.event.set();
    } else if (nTotal > 0) {
        // 64-bit so that counts past 21474836 bytes still give the right percentage.
        const qint64 percent = qint64(nSent) * 100 / nTotal;
        reportThrough(channel, RowEvent::phase(row, RowEvent::Kind::Sending, int(percent)), rec.generation);
    }
}

int UpgradeEngine::ImportDevConfig(int32_t lLoginID, int nIndex)
{
    return importConfig(lLoginID, nIndex, DeviceStore::kAnyGeneration);
}

int UpgradeEngine::importConfig(int32_t lLoginID, int nIndex, uint64_t generation)
{
    if (m_job.cfgFile.isEmpty())
        return 0;
    QFile file(m_job.cfgFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // One byte more than the device takes, to tell a file that fits from one that doesn't:
    // a cut configuration would leave the device half configured.
    const QByteArray data = file.read(kImportBufferSize + 1);
    file.close();
    if (data.isEmpty())
        return 0;
    if (data.size() > kImportBufferSize) {
        report(RowEvent::phase(nIndex, RowEvent::Kind::ConfigImportFailed), generation);
        return -1;
    }
    const int ret = SdkSetConfig(lLoginID, SDK_CFG_IMPORT, -1, data.constData(), uint32_t(data.size()), kImportWaitMs);
    const bool imported = ret >= 0 || ret == SDK_ERR_NEED_REBOOT;
    report(RowEvent::phase(nIndex, imported ? RowEvent::Kind::ConfigImported : RowEvent::Kind::ConfigImportFailed),
           generation);
    return ret;
}
