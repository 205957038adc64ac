// IP conflict repair: gives a device an address derived from its table row by writing
// its network block without login, addressed by its MAC.
#pragma once

#include "sdk/sdk_types.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

class DeviceStore;

struct IpRepairVariant {
    const char *context;      // translation context of the tab
    int statusColumn;         // where "Need Reboot" and the failure text go
    const char *failText;     // "Set Ip Fail", or "change IP failed" in the OEM ID tab
    bool logoutFirst;         // OEM ID tab: drop the login before changing the address
    bool alwaysModeOne;       // OEM ID tab: always sends mode 1
    // Status text with the new address after a change ("IP changed to %1"); none in the
    // OEM ID tab, whose run says "set IP success" itself.
    const char *changedText = nullptr;
};

IpRepairVariant upgradeTabIpRepair();
IpRepairVariant logoTabIpRepair();
IpRepairVariant oemTabIpRepair();

// What one IP repair did.
enum class IpRepairOutcome {
    Changed,          // the device took the row's address (or did not answer in time)
    NoRecord,         // the row holds no record
    NothingToChange,  // no network settings, or an unknown nType
    Failed,           // the device refused, or the row's address would not be a valid last octet
};

// nType 1: new address for the row; 2: the same, remembering the old last octet;
// 3: restore the remembered last octet. With a generation other than 0 the row must still
// be of that generation (DeviceStore::generation): a row of a newer search is NoRecord.
IpRepairOutcome repairIp(DeviceStore &store, int nIndex, int nType, const IpRepairVariant &variant,
                         uint64_t generation = 0);

// The same with the write of the network block given: (block, mode) -> the library's result.
// The tabs use the library's write without login; tests give results a device cannot.
using NetBlockWriter = std::function<int32_t(const SDK_NET_CONFIG_BLOCK &, int mode)>;
IpRepairOutcome repairIp(DeviceStore &store, int nIndex, int nType, const IpRepairVariant &variant,
                         uint64_t generation, const NetBlockWriter &write);

// The tabs' ModifyIp result: 1 changed or no record, 0 nothing to change, -1 failed.
int ipRepairResult(IpRepairOutcome outcome);
int modifyIp(DeviceStore &store, int nIndex, int nType, const IpRepairVariant &variant);

// Hardware address text of the first running network interface, empty when none runs.
QByteArray runningInterfaceMac();
