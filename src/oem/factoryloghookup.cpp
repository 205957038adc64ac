/*
 * Creates the record folders once and returns a writer and a check bound to this application
 * directory; the check reads the PC MAC at call time.
 */
#include "oem/factoryloghookup.h"

#include "oem/factorylog.h"

FactoryLogHookup factoryLogHookup(const QString &appDir)
{
    return {ensureUploadDirs(appDir), [appDir](const ProvisionedDevice &device, QString *error) {
                return writeLogRecord(device.cloudId, device.mac, device.oemId, appDir, error);
            },
            [](const ProvisionedDevice &device) {
                return recordFieldsProblem(device.cloudId, device.mac, device.oemId, getPcMac());
            }};
}
