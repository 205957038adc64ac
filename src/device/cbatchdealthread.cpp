/*
 * Runs the batch over its own copies of the device records and turns each message() report into
 * row text. A device without a login is logged in for the command and logged out after, and a
 * failed login is reported with command 0.
 */
#include "device/cbatchdealthread.h"

#include "device/logintexts.h"
#include "sdk/sdk.h"

#include <QCoreApplication>

namespace {

// Never read: it puts the four result texts into the translation catalogue under
// UpgradeLogoWidget, while batchResultText looks them up at run time in whatever context it is
// given.
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Reset Config Successfully"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Reboot Successfully"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Reset Config Failed"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Reboot Failed"),
};

constexpr int kResetBlockSize = 11;

} // namespace

CBatchDealThread::CBatchDealThread(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("batch"));  // in the log
}

CBatchDealThread::~CBatchDealThread()
{
    // Blocks until run() has returned, so the object is not destroyed while the thread still walks
    // the copies.
    wait();
}

void CBatchDealThread::addDevice(const DEV_INFO *info)
{
    if (!info)
        return;
    // Keys are 0, 1, 2 in the order of adding, and run() goes through the map in that order. The
    // map only grows until run() empties it, so a key is never taken twice.
    const int key = int(m_devices.size());
    m_devices[key] = std::make_unique<DEV_INFO>(*info);
}

void CBatchDealThread::run()
{
    // Ten flags set: every part of the configuration goes back to its defaults.
    char resetBlock[kResetBlockSize] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    for (auto &[key, dev] : m_devices) {
        if (!dev)
            continue;
        bool ownLogin = false;
        if (dev->loginId <= 0) {
            int32_t error = 0;
            dev->loginId = SdkLogin(dev->ip, uint16_t(dev->port), dev->userName, dev->password, &dev->deviceInfo, 1,
                                    &error);
            if (dev->loginId <= 0) {
                emit message(-1, error, dev->rowIndex, 0);
                continue;
            }
            ownLogin = true;
        }
        if (m_nCmd == ResetConfig) {
            // The raw result goes out as both ret and nError, and batchResultText judges it,
            // counting a timeout as done.
            const int r = SdkSetConfig(dev->loginId, 33, -1, resetBlock, kResetBlockSize, m_nWaitTime);
            emit message(r, r, dev->rowIndex, ResetConfig);
        } else if (m_nCmd == Reboot) {
            bool ok = SdkControlDevice(dev->loginId, 0, m_nWaitTime);
            int error = 0;
            if (!ok) {
                error = SdkGetLastError();
                // A reboot that times out is taken as done, though error still carries the timeout
                // code.
                if (error == SDK_ERR_TIMEOUT)
                    ok = true;
            }
            emit message(ok ? 1 : 0, error, dev->rowIndex, Reboot);
        }
        // A login opened for this run is this run's to close; the table's own stays.
        if (ownLogin)
            SdkLogout(dev->loginId);
    }
    // Emptied so that the next batch starts again at key 0 with none of these copies.
    m_devices.clear();
}

QString batchResultText(int ret, int nError, int nCmd, const char *context, bool *success)
{
    const bool ok = nCmd == CBatchDealThread::Reboot ? ret == 1 : (ret >= 0 || ret == SDK_ERR_TIMEOUT);
    if (success)
        *success = ok;
    if (ok) {
        if (nCmd == CBatchDealThread::ResetConfig)
            return QCoreApplication::translate(context, "Reset Config Successfully");
        if (nCmd == CBatchDealThread::Reboot)
            return QCoreApplication::translate(context, "Reboot Successfully");
        return QString();
    }
    if (nCmd == CBatchDealThread::ResetConfig)
        return QCoreApplication::translate(context, "Reset Config Failed");
    if (nCmd == CBatchDealThread::Reboot)
        return QCoreApplication::translate(context, "Reboot Failed");
    return loginErrorText(nError, context);
}
