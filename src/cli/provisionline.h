// The OEM ID tab's provisioning as the work of a line (brevikctl provision --watch): the
// devices are provisioned one after another, each with a provisioner of its own over a
// one-row store, so a device's end is known as soon as it comes.
#pragma once

#include "cli/watchloop.h"
#include "oem/oemprovisioner.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>

class DeviceStore;

// A device's object in provision's --json output.
QJsonObject provisionDeviceJson(const DeviceStore &store, int row, bool success);

class ProvisionLineWork : public LineWork
{
public:
    // configure: readies a new provisioner as the one-off run does (product, records, keys).
    ProvisionLineWork(const ProvisionOptions &options, std::function<void(OemProvisioner &)> configure);
    ~ProvisionLineWork() override;

    void take(const std::vector<SDK_SEARCH_RECORD> &records) override;
    bool idle() override;

private:
    void startNext();
    void finish();

    const ProvisionOptions m_options;
    const std::function<void(OemProvisioner &)> m_configure;
    QObject m_context;
    std::deque<SDK_SEARCH_RECORD> m_waiting;
    std::unique_ptr<DeviceStore> m_store;
    std::unique_ptr<OemProvisioner> m_current;
    QString m_currentMac;
};
