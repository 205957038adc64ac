/*
 * Gives a row's device a new last address octet, or restores a remembered one, by writing its
 * network block without login. repairIp changes a copy of the row's record, which it reads with
 * the batch's generation. It passes the copy's block to the writer, then copies the block back
 * with updateRecord and sets cells with setCellText under the same generation. The variants differ
 * only in context, status column, texts, logout and mode.
 */
#include "device/iprepair.h"

#include "device/devicestore.h"
#include "device/searchresults.h"
#include "sdk/sdk.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkInterface>

#include <algorithm>
#include <cstring>

namespace {
// Never read. It lists the status texts per tab context so translation tools extract them; at run
// time they are looked up with the variant's context.
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "Need Reboot"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Set Ip Fail"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "IP changed to %1"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Need Reboot"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Set Ip Fail"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "IP changed to %1"),
    QT_TRANSLATE_NOOP("SetOEMID", "Need Reboot"),
    QT_TRANSLATE_NOOP("SetOEMID", "change IP failed"),
};

// The last octet must stay a usable host address; a row past this would wrap to 0.
constexpr int kHighestLastOctet = 254;
constexpr int kFirstRowOctet = 20;
} // namespace

IpRepairVariant upgradeTabIpRepair() { return {"UpgradeWidget", 3, "Set Ip Fail", false, false, "IP changed to %1"}; }
IpRepairVariant logoTabIpRepair() { return {"UpgradeLogoWidget", 3, "Set Ip Fail", false, false, "IP changed to %1"}; }
IpRepairVariant oemTabIpRepair() { return {"SetOEMID", 2, "change IP failed", true, true}; }

QByteArray runningInterfaceMac()
{
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces())
        if (nic.flags() & QNetworkInterface::IsRunning)
            return nic.hardwareAddress().toLocal8Bit();
    return QByteArray();
}

int ipRepairResult(IpRepairOutcome outcome)
{
    switch (outcome) {
    case IpRepairOutcome::Changed:
    case IpRepairOutcome::NoRecord:
        return 1;
    case IpRepairOutcome::NothingToChange:
        return 0;
    case IpRepairOutcome::Failed:
        break;
    }
    return -1;
}

int modifyIp(DeviceStore &store, int nIndex, int nType, const IpRepairVariant &variant)
{
    // No generation is passed, so the row is used whatever search it came from.
    return ipRepairResult(repairIp(store, nIndex, nType, variant));
}

IpRepairOutcome repairIp(DeviceStore &store, int nIndex, int nType, const IpRepairVariant &v, uint64_t generation)
{
    return repairIp(store, nIndex, nType, v, generation, [](const SDK_NET_CONFIG_BLOCK &block, int mode) {
        return SdkSetConfigWithoutLogin(SDK_CFG_NET, mode, &block, sizeof block, 20000);
    });
}

IpRepairOutcome repairIp(DeviceStore &store, int nIndex, int nType, const IpRepairVariant &v, uint64_t generation,
                         const NetBlockWriter &write)
{
    const auto status = [&](const char *text) {
        store.setCellText(nIndex, v.statusColumn, QCoreApplication::translate(v.context, text), generation);
    };

    DEV_INFO dev;
    if (!store.getDevInfo(nIndex, 0, &dev, generation))
        return IpRepairOutcome::NoRecord;

    if (v.logoutFirst) {
        if (dev.loginId > 0)
            SdkLogout(dev.loginId);
        // -1 is not above 0, so later logouts in the store skip this row. The logout comes before
        // the settings check, so even a NothingToChange result leaves the row logged out.
        dev.loginId = -1;
        store.updateRecord(nIndex, [](DEV_INFO &d) { d.loginId = -1; }, generation);
    }

    SDK_NET_CONFIG_BLOCK &block = dev.netConfig;
    const uint8_t zero[4] = {0, 0, 0, 0};
    // A block with an all-zero gateway and mask and an empty MAC text counts as holding no
    // settings: nothing is written and no status is shown.
    if (std::memcmp(block.net.gateway, zero, 4) == 0 && std::memcmp(block.net.subnetMask, zero, 4) == 0
        && block.net.mac[0] == '\0')
        return IpRepairOutcome::NothingToChange;

    int mode = 1;
    switch (nType) {
    case 1:
    case 2:
        // Row 234 gets last octet 254; row 235 would need 255, so it fails with the tab's failure
        // text.
        if (nIndex + kFirstRowOctet > kHighestLastOctet) {
            status(v.failText);
            return IpRepairOutcome::Failed;
        }
        if (nType == 2) {
            mode = 254;
            dev.savedLastOctet = block.net.hostIp[3];
        }
        block.net.hostIp[3] = uint8_t(nIndex + kFirstRowOctet);
        break;
    case 3:
        mode = 254;
        // Uses the octet stored by an earlier type 2 run on this row, cut to one byte.
        block.net.hostIp[3] = uint8_t(dev.savedLastOctet & 0xFF);
        break;
    default:
        return IpRepairOutcome::NothingToChange;
    }
    if (v.alwaysModeOne)
        mode = 1;
    block.netConfigFlag = 1;
    const QByteArray pcMac = runningInterfaceMac();
    // Copies at most the field's size; bytes of pcMac beyond a shorter text keep what the record
    // held.
    std::memcpy(block.pcMac, pcMac.constData(), std::min<size_t>(pcMac.size(), sizeof block.pcMac));

    // The block as changed stays in the record whatever the device answers; later steps
    // (the OEM plaintext) read the PC's MAC from it.
    const auto keepBlock = [&](DEV_INFO &d) {
        d.netConfig = dev.netConfig;
        d.savedLastOctet = dev.savedLastOctet;
    };

    const int r = write(block, mode);
    qDebug() << "ModifyIP nRet=" << r;
    // A timeout, like results 0 and 1, goes on to the success path and stores the new address.
    if (r == SDK_ERR_TIMEOUT) {
        qDebug() << "ModifyIP timeout nRet=" << r;
    } else if (r != 0 && r != 1) {
        store.updateRecord(nIndex, keepBlock, generation);
        status(r == SDK_ERR_NEED_REBOOT ? "Need Reboot" : v.failText);
        return IpRepairOutcome::Failed;
    }

    // For example, row 5 of a device at a.b.c.7 becomes a.b.c.25, stored in the record's ip field
    // and in cell 1.
    const QString ip = ipText(block.net.hostIp);
    store.updateRecord(nIndex, [&](DEV_INFO &d) {
        keepBlock(d);
        copyField(d.ip, ip.toLatin1().constData());
    }, generation);
    store.setCellText(nIndex, 1, ip, generation);
    // Only the upgrade and logo variants set changedText; in the OEM tab the status cell is left
    // unchanged.
    if (v.changedText)
        store.setCellText(nIndex, v.statusColumn, QCoreApplication::translate(v.context, v.changedText).arg(ip),
                          generation);
    return IpRepairOutcome::Changed;
}
