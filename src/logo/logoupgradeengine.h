// The logo tab's batch: the upgrade engine's worker, login and upload, with a logo
// package built for each device from its own logo-area information first. In burn mode
// the package goes into the device; otherwise the built file is announced.
#pragma once

#include "logo/logopackage.h"
#include "logo/logopackagecache.h"
#include "upgrade/upgradeengine.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>

// What a device says about app download links: taken only from a build date of
// 20200113 on, and then command 186 tells whether it offers an iOS link.
struct AppLinkSupport {
    bool supported = false;   // build date late enough
    bool answered = false;    // command 186 answered (only asked when supported)
    bool iosOffered = false;
    int error = 0;            // the library's error when command 186 was not answered
};
AppLinkSupport queryAppLinkSupport(int32_t loginId, const SDK_DEVICE_INFO &info);

class LogoUpgradeEngine : public UpgradeEngine
{
    Q_OBJECT
public:
    LogoUpgradeEngine(DeviceStore &store, const char *context, const IpRepairVariant &ipRepair,
                      const QString &appDir, QObject *parent = nullptr);
    // Joins the batch's starters before the builder and its turn go.
    ~LogoUpgradeEngine() override;

    // Set up before a batch starts; the worker alone uses it (under its build lock) while
    // the batch runs.
    LogoPackageBuilder &builder() { return m_builder; }
    // Each device gets the app-link file its own build date and command-186 answer allow,
    // from these typed links.
    void setPerDeviceAppLinks(const LogoLinks &typed);
    // On: a device that takes no typed link, or not the iOS one, says so after its row's
    // success text ("Upgrade Success" or "Program built: ..."). The companion leaves it off,
    // so its lines stay as they were.
    void setLinkNotesInRows(bool on) { m_linkNotesInRows = on; }

    // Starts the worker; the devices that end (early, or by the final report of their
    // upgrade) are counted, and allDevicesEnded() follows the last.
    bool startLogoBatch(const std::vector<DEV_INFO> &records, const QString &password, bool modifyIp);
    int finishedCount() const { return m_nFinishedCount; }

signals:
    void allDevicesEnded();
    // A package built for the operator (not burnt): its row already names the file, and
    // the device ends with success next.
    void programBuilt(int row, const QString &path);

protected:
    void startDevice(BatchRecord &rec) override;
    void onFinalReport(BatchRecord &rec, bool success) override;
    // A success's text with the row's app-link note.
    QString rowText(const RowEvent &event) const override;

private:
    void startLogoUpgrade(BatchRecord &rec);
    // The device's package: the one already built for the same content in this batch, or a
    // new build. Empty when the build failed.
    QString packageFor(const DEV_INFO &dev);
    void endLogoDevice();
    // What of the typed links the row's device did not take.
    enum class LinkRefusal { None, All, Ios };
    void setLinkRefusal(int row, LinkRefusal refusal);
    // The text with the row's note after it, when notes go into rows.
    QString withLinkNote(int row, const QString &text) const;

    friend class BuildTurn;
    // The builder's staging tree serves one build at a time: devices log in and report
    // their logo area concurrently, then build (and start their upload) one after another
    // in table order, so the packages come out in the order they always did.
    std::mutex m_turnMutex;
    std::condition_variable m_turnChanged;
    int m_buildTurn = 0;
    LogoPackageBuilder m_builder;
    LogoPackageCache m_packages;  // used in the build turn only
    LogoLinks m_typedLinks;
    bool m_linkNotesInRows = false;
    mutable std::mutex m_refusalsMutex;
    std::map<int, LinkRefusal> m_refusals;  // by row, of the latest batch
    std::atomic<int> m_nFinishedCount{0};
    std::atomic<int> m_nBatchCount{0};
};
