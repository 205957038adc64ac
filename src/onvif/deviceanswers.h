// What the device service's answers say, read from their payload (the first element
// inside Body). Untrusted: a missing or odd field gives nullopt or an empty text.
#pragma once

#include "onvif/xmltree.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace brevik::onvif {

struct DeviceInformation {
    QString manufacturer, model, firmware, serial, hardwareId;
};

struct FirmwareUpgradeStart {
    QString uploadUri;
    qint64 uploadDelaySecs = 0;
    qint64 expectedDownSecs = 0;
};

// GetSystemDateAndTimeResponse: the camera's UTC time.
std::optional<QDateTime> readUtcDateTime(const XmlElement &payload);
std::optional<DeviceInformation> readDeviceInformation(const XmlElement &payload);
// GetNetworkInterfacesResponse: the first interface's hardware address.
QString readMac(const XmlElement &payload);
// GetServiceCapabilitiesResponse: HttpFirmwareUpgrade of System; nullopt without System.
std::optional<bool> readServiceHttpUpgrade(const XmlElement &payload);
// GetCapabilitiesResponse: the system capabilities' extension.
bool readCapabilitiesHttpUpgrade(const XmlElement &payload);
// StartFirmwareUpgradeResponse with an http:// UploadUri and both durations.
std::optional<FirmwareUpgradeStart> readUpgradeStart(const XmlElement &payload);

} // namespace brevik::onvif
