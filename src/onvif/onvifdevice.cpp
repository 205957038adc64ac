/*
 * Wraps one camera's device service at one address as a session of SOAP calls. call() builds each
 * request, adds a UsernameToken when credentials apply, posts it and, on a first 401, switches
 * this object to HTTP Digest for all later calls. syncClock() measures the camera's clock offset
 * that later tokens are stamped with, so it belongs before authenticated calls.
 * readCameraDetails() follows that order and stops at the first failure.
 */
#include "onvif/onvifdevice.h"

#include "onvif/namespaces.h"

#include <QDateTime>

namespace brevik::onvif {

namespace {

OnvifError missing(const char *what)
{
    // A BadResponse error that carries the given text.
    return OnvifError::of(OnvifError::Kind::BadResponse, QString::fromLatin1(what));
}

} // namespace

OnvifDevice::OnvifDevice(QString xaddr, OnvifLogin login, HttpLimits limits)
    : m_xaddr(std::move(xaddr)), m_login(std::move(login)), m_limits(limits)
{
}

HttpDigestLogin OnvifDevice::digestLogin() const
{
    HttpDigestLogin d;
    // With Digest off, no HTTP-level credentials are sent at all.
    d.use = m_digest;
    if (m_digest) {
        d.user = m_login.user.toUtf8();
        d.password = m_login.password;
    }
    return d;
}

SoapAnswer OnvifDevice::call(const char *operation, const QByteArray &body, bool withToken)
{
    // The SOAP action is the device namespace, a slash and the operation, for example
    // .../device/wsdl/GetDeviceInformation.
    const QString action = ns::kDevice + QLatin1Char('/') + QLatin1String(operation);
    for (;;) {
        std::optional<UsernameToken> token;
        // Rebuilt on each pass, so a retry carries a fresh timestamp; with an empty user no token
        // is added.
        if (withToken && !m_login.user.isEmpty())
            token = makeUsernameToken(m_login.user, m_login.password, m_clockOffsetSecs,
                                      QDateTime::currentDateTimeUtc());
        const HttpAnswer http = postSoap(m_xaddr, buildEnvelope(body, token ? &*token : nullptr), action,
                                         withToken ? digestLogin() : HttpDigestLogin(), m_limits);
        if (!http.transferred) {
            SoapAnswer a;
            a.error = OnvifError::of(OnvifError::Kind::Unreachable, http.detail);
            return a;
        }
        // The camera wants HTTP Digest: once more with it, and from now on.
        if (http.status == 401 && withToken && !m_digest && !m_login.user.isEmpty()) {
            // Only the first 401 retries: m_digest is now true, so a second 401 goes on to
            // readSoapAnswer and a call posts at most twice.
            m_digest = true;
            continue;
        }
        return readSoapAnswer(http.status, http.body);
    }
}

OnvifError OnvifDevice::syncClock()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Asked without a token or Digest, because the offset is needed before a token can be stamped
    // correctly.
    SoapAnswer a = call("GetSystemDateAndTime", "<tds:GetSystemDateAndTime/>", false);
    if (a.error.kind == OnvifError::Kind::Unreachable)
        return a.error;
    if (a.error)
        return OnvifError(); // some cameras want credentials even here: keep the local clock
    const auto camera = readUtcDateTime(*a.payload);
    if (!camera)
        return OnvifError();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // The midpoint halves the round trip. For example, before at T and after at T+400 ms give
    // T+200 ms; a camera reading 5 s past that gives an offset of 5.
    const QDateTime middle = before.addMSecs(before.msecsTo(after) / 2);
    m_clockOffsetSecs = middle.secsTo(*camera);
    return OnvifError();
}

std::optional<DeviceInformation> OnvifDevice::deviceInformation(OnvifError &error)
{
    SoapAnswer a = call("GetDeviceInformation", "<tds:GetDeviceInformation/>");
    // The assignment copies the call's error out to the caller; the payload is read only when no
    // error was set.
    if ((error = a.error))
        return std::nullopt;
    auto info = readDeviceInformation(*a.payload);
    if (!info)
        error = missing("no GetDeviceInformationResponse");
    return info;
}

std::optional<QString> OnvifDevice::mac(OnvifError &error)
{
    SoapAnswer a = call("GetNetworkInterfaces", "<tds:GetNetworkInterfaces/>");
    if ((error = a.error))
        return std::nullopt;
    // A missing HwAddress still gives a value, the empty string, not nullopt.
    return readMac(*a.payload);
}

std::optional<bool> OnvifDevice::httpFirmwareUpgrade(OnvifError &error)
{
    SoapAnswer a = call("GetServiceCapabilities", "<tds:GetServiceCapabilities/>");
    if (!a.error) {
        if (const auto http = readServiceHttpUpgrade(*a.payload))
            return http;
    } else if (a.error.kind == OnvifError::Kind::Unreachable || a.error.kind == OnvifError::Kind::NotAuthorized) {
        error = a.error;
        return std::nullopt;
    }
    // Older cameras: the system capabilities' extension.
    a = call("GetCapabilities", "<tds:GetCapabilities><tds:Category>Device</tds:Category></tds:GetCapabilities>");
    if ((error = a.error))
        return std::nullopt;
    return readCapabilitiesHttpUpgrade(*a.payload);
}

std::optional<FirmwareUpgradeStart> OnvifDevice::startFirmwareUpgrade(OnvifError &error)
{
    SoapAnswer a = call("StartFirmwareUpgrade", "<tds:StartFirmwareUpgrade/>");
    if ((error = a.error))
        return std::nullopt;
    auto start = readUpgradeStart(*a.payload);
    if (!start)
        error = missing("StartFirmwareUpgradeResponse without an http:// UploadUri and its durations");
    return start;
}

OnvifError OnvifDevice::reboot()
{
    return call("SystemReboot", "<tds:SystemReboot/>").error;
}

OnvifError OnvifDevice::factoryDefault(bool hard)
{
    // Hard or Soft is chosen by the flag.
    return call("SetSystemFactoryDefault",
                QByteArray("<tds:SetSystemFactoryDefault><tds:FactoryDefault>") + (hard ? "Hard" : "Soft")
                    + "</tds:FactoryDefault></tds:SetSystemFactoryDefault>")
        .error;
}

OnvifCameraDetails readCameraDetails(const QString &xaddr, const OnvifLogin &login)
{
    OnvifCameraDetails d;
    OnvifDevice device(xaddr, login);
    // The clock comes first so later tokens match the camera's time; an unreachable camera stops
    // everything.
    if ((d.error = device.syncClock()))
        return d;
    if (auto info = device.deviceInformation(d.error))
        d.info = *info;
    else
        return d;
    // A failed MAC read leaves its error in d.error while the information already read is kept.
    if (auto mac = device.mac(d.error))
        d.mac = *mac;
    return d;
}

} // namespace brevik::onvif
