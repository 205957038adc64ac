// One camera's device service (SOAP 1.2 over HTTP). Requests carry a WS-Security
// UsernameToken with a fresh nonce each; once the camera answers 401 the client also
// authenticates with HTTP Digest. Created follows the camera's clock as read by syncClock().
// Not thread-safe: one thread drives one object.
#pragma once

#include "onvif/deviceanswers.h"
#include "onvif/httpsoap.h"
#include "onvif/onviferror.h"
#include "onvif/soapenvelope.h"

#include <QString>

#include <optional>

namespace brevik::onvif {

struct OnvifLogin {
    QString user;
    QByteArray password; // UTF-8
};

class OnvifDevice
{
public:
    OnvifDevice(QString xaddr, OnvifLogin login, HttpLimits limits = HttpLimits());

    // GetSystemDateAndTime, which needs no credentials; keeps the camera's clock offset.
    // A camera that answers without a readable UTC time keeps an offset of 0.
    OnvifError syncClock();
    qint64 clockOffsetSecs() const { return m_clockOffsetSecs; }
    bool usesHttpDigest() const { return m_digest; }

    std::optional<DeviceInformation> deviceInformation(OnvifError &error);
    // The first interface's hardware address.
    std::optional<QString> mac(OnvifError &error);
    // Whether the camera takes firmware by HTTP POST (GetServiceCapabilities, else
    // GetCapabilities).
    std::optional<bool> httpFirmwareUpgrade(OnvifError &error);
    std::optional<FirmwareUpgradeStart> startFirmwareUpgrade(OnvifError &error);
    OnvifError reboot();
    OnvifError factoryDefault(bool hard);

    // The HTTP Digest login for the upload, once the camera has asked for Digest.
    HttpDigestLogin digestLogin() const;
    const QString &xaddr() const { return m_xaddr; }

private:
    SoapAnswer call(const char *operation, const QByteArray &body, bool withToken = true);

    QString m_xaddr;
    OnvifLogin m_login;
    HttpLimits m_limits;
    qint64 m_clockOffsetSecs = 0;
    bool m_digest = false;
};

// What a camera tells about itself; error says why it could not all be read.
struct OnvifCameraDetails {
    DeviceInformation info;
    QString mac;
    OnvifError error;
};

// Its clock, device information and first interface's MAC, on a device object of its own.
OnvifCameraDetails readCameraDetails(const QString &xaddr, const OnvifLogin &login);

} // namespace brevik::onvif
