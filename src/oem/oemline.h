// The OEM ID tab's line mode: each new device of the line is provisioned once by the tab's
// own provisioner, with the options fixed when the line was switched on, exactly as a
// SearchAndSet run works its rows (the line itself is DeviceLine's).
//
// Threads: the GUI thread; the provisioner's ends come queued.
#pragma once

#include "device/deviceline.h"
#include "oem/oemprovisioner.h"

class OemLine : public DeviceLine
{
    Q_OBJECT
public:
    // The provisioner must be configured (product, factory records, keys) before start().
    OemLine(OemProvisioner &provisioner, DeviceStore &store, const LineDayKeys &keys, AppendRow append,
            QObject *parent = nullptr);

    // A new line on an emptied table; nothing while a line still searches.
    void start(const ProvisionOptions &options);

protected:
    bool workerBusy() const override;
    bool startWorker(const std::vector<DEV_INFO> &records) override;

private:
    OemProvisioner &m_provisioner;
    ProvisionOptions m_options;
};
