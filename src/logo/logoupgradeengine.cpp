#include "logo/logoupgradeengine.h"

#include "sdk/sdk.h"

#include <QFileInfo>

#include <cstring>

namespace {

[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Get Upgrade information failed"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Make Program Failed"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Program built: %1"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "App link not taken: built before 20200113"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "iOS app link not taken: the device offers none"),
};

constexpr int kUpgradeInfoWaitMs = 4000;
constexpr int kAppLinkWaitMs = 2000;

} // namespace

// A device's turn at the builder: entered when every device before it in the batch has
// passed (built, or ended before building), passed on when it goes out of scope or leaves.
class BuildTurn
{
public:
    BuildTurn(LogoUpgradeEngine &engine, int index) : m_engine(engine), m_index(index) {}
    ~BuildTurn() { leave(); }
    void enter()
    {
        if (m_entered)
            return;
        std::unique_lock lock(m_engine.m_turnMutex);
        m_engine.m_turnChanged.wait(lock, [&] { return m_engine.m_buildTurn >= m_index; });
        m_entered = true;
    }
    void leave()
    {
        if (m_left)
            return;
        enter();
        {
            std::lock_guard lock(m_engine.m_turnMutex);
            m_engine.m_buildTurn = m_index + 1;
        }
        m_left = true;
        m_engine.m_turnChanged.notify_all();
    }

private:
    LogoUpgradeEngine &m_engine;
    const int m_index;
    bool m_entered = false;
    bool m_left = false;
};

AppLinkSupport queryAppLinkSupport(int32_t loginId, const SDK_DEVICE_INFO &info)
{
    AppLinkSupport s;
    s.supported = buildDateText(info) >= QLatin1String(kFirstAppLinkBuildDate);
    if (!s.supported)
        return s;
    AppLinkInfo links;
    std::memset(&links, 0, sizeof links);
    uint32_t returned = 0;
    if (SdkGetConfig(loginId, SDK_CFG_APP_LINK, -1, &links, sizeof links, &returned, kAppLinkWaitMs) < 0) {
        s.error = SdkGetLastError();
        return s;
    }
    s.answered = true;
    s.iosOffered = links.supportIos != 0;
    return s;
}

LogoUpgradeEngine::LogoUpgradeEngine(DeviceStore &store, const char *context, const IpRepairVariant &ipRepair,
                                     const QString &appDir, QObject *parent)
    : UpgradeEngine(store, context, ipRepair, parent)
    , m_builder(appDir)
{
}

LogoUpgradeEngine::~LogoUpgradeEngine()
{
    stopWorker();
}

void LogoUpgradeEngine::setPerDeviceAppLinks(const LogoLinks &typed)
{
    m_typedLinks = typed;
}

void LogoUpgradeEngine::setLinkRefusal(int row, LinkRefusal refusal)
{
    std::lock_guard lock(m_refusalsMutex);
    if (refusal == LinkRefusal::None)
        m_refusals.erase(row);
    else
        m_refusals[row] = refusal;
}

QString LogoUpgradeEngine::withLinkNote(int row, const QString &text) const
{
    if (!m_linkNotesInRows)
        return text;
    LinkRefusal refusal = LinkRefusal::None;
    {
        std::lock_guard lock(m_refusalsMutex);
        if (const auto it = m_refusals.find(row); it != m_refusals.end())
            refusal = it->second;
    }
    switch (refusal) {
    case LinkRefusal::None:
        return text;
    case LinkRefusal::All:
        return text + QLatin1String("; ") + translated("App link not taken: built before 20200113");
    case LinkRefusal::Ios:
        return text + QLatin1String("; ") + translated("iOS app link not taken: the device offers none");
    }
    return text;
}

QString LogoUpgradeEngine::rowText(const RowEvent &event) const
{
    const QString text = UpgradeEngine::rowText(event);
    // Of a device that failed, the failure is what counts.
    return event.isEnd() && event.succeeded() ? withLinkNote(event.row, text) : text;
}

bool LogoUpgradeEngine::startLogoBatch(const std::vector<DEV_INFO> &records, const QString &password, bool modifyIp)
{
    if (isWorkerRunning())
        return false;
    m_nFinishedCount = 0;
    m_nBatchCount = int(records.size());
    {
        std::lock_guard lock(m_turnMutex);
        m_buildTurn = 0;
    }
    m_packages.reset(m_builder.appDir() + QStringLiteral("/LogoBinTmp/batch"));
    {
        std::lock_guard lock(m_refusalsMutex);
        m_refusals.clear();
    }
    // No package check and no configuration import: each device's package is built here.
    UpgradeBatchJob job;
    job.password = password;
    job.modifyIp = modifyIp;
    return startBatch(records, job);
}

void LogoUpgradeEngine::endLogoDevice()
{
    // Increased by the worker and by the library's callback threads alike.
    if (++m_nFinishedCount == m_nBatchCount)
        emit allDevicesEnded();
}

void LogoUpgradeEngine::onFinalReport(BatchRecord &, bool)
{
    endLogoDevice();
}

void LogoUpgradeEngine::startDevice(BatchRecord &rec)
{
    startLogoUpgrade(rec);
}

QString LogoUpgradeEngine::packageFor(const DEV_INFO &dev)
{
    // A failed staging (an app-link file not replaced) may hold an earlier device's link:
    // nothing from it is built or shared.
    if (!m_builder.stagingOk())
        return {};
    const bool upload = m_builder.burnMode();
    // A device whose app-link file cannot be read back gets a build of its own.
    const std::optional<LogoPackageContent> content = logoPackageContent(m_builder);
    if (content) {
        const QString shared = m_packages.find(*content, m_builder.upgradeFileName(&dev), upload);
        if (!shared.isEmpty())
            return shared;
    }
    QString unused, built;
    if (m_builder.makeUpgradeBin(unused, -1, built, true, &dev) < 0)
        return {};
    return content ? m_packages.add(*content, built, upload) : built;
}

void LogoUpgradeEngine::startLogoUpgrade(BatchRecord &rec)
{
    DEV_INFO &dev = rec.dev;
    const int r = dev.rowIndex;
    BuildTurn turn(*this, rec.batchIndex);
    if (!loginForBatch(rec))
        return endLogoDevice();

    LogoUpgradeInfo info;
    std::memset(&info, 0, sizeof info);
    uint32_t returned = 0;
    if (SdkGetConfig(dev.loginId, SDK_CFG_LOGO_UPGRADE, -1, &info, sizeof info, &returned, kUpgradeInfoWaitMs) < 0) {
        setStatus(rec, QStringLiteral("%1,ErrorCode:%2").arg(translated("Get Upgrade information failed")).arg(SdkGetLastError()));
        return endLogoDevice();
    }
    const AppLinkSupport support = queryAppLinkSupport(dev.loginId, dev.deviceInfo);

    // Held until the upload has opened its package, unless the batch keeps that file: the
    // next build may replace a file of the same name.
    turn.enter();
    LogoLinks links = m_typedLinks;
    links.iosShown = support.iosOffered;
    const bool typed = !links.android.isEmpty() || !links.ios.isEmpty();
    if (typed && !support.supported)
        setLinkRefusal(r, LinkRefusal::All);
    else if (support.supported && !links.ios.isEmpty() && !support.iosOffered)
        setLinkRefusal(r, LinkRefusal::Ios);
    m_builder.setLinks(links);
    m_builder.setAppLinkFlags(hasAppLink(links), support.supported);
    m_builder.applyAppLinks();
    m_builder.setUpgradeInfo(info);
    const QString file = packageFor(dev);
    if (file.isEmpty()) {
        setStatus(rec, translated("Make Program Failed"));
        return endLogoDevice();
    }

    if (m_builder.burnMode()) {
        if (m_packages.keeps(file))
            turn.leave();
        if (!startUpgrade(rec, file))
            endLogoDevice();
        return;
    }
    // Built for the operator: named in its row and shown, not burnt. That is the device's
    // success, though not an end that allDevicesEnded() counts.
    setStatus(rec, withLinkNote(r, translated("Program built: %1").arg(QFileInfo(file).fileName())));
    emit programBuilt(r, file);
    endDevice(rec, true);
}
