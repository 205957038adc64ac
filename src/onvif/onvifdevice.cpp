#include "onvif/onvifdevice.h"

#include "onvif/namespaces.h"

#include <QDateTime>

namespace brevik::onvif {

namespace {

QString childText(const XmlElement *e, const QString &ns, const char *name)
{
    const XmlElement *c = e ? e->child(ns, QString::fromLatin1(name)) : nullptr;
    return c ? c->text.trimmed() : QString();
}

OnvifError missing(const char *what)
{
    return OnvifError::of(OnvifError::Kind::BadResponse, QString::fromLatin1(what));
}

bool isTrue(const QString &text)
{
    return text.trimmed() == QLatin1String("true") || text.trimmed() == QLatin1String("1");
}

} // namespace

OnvifDevice::OnvifDevice(QString xaddr, OnvifLogin login, HttpLimits limits)
    : m_xaddr(std::move(xaddr)), m_login(std::move(login)), m_limits(limits)
{
}

HttpDigestLogin OnvifDevice::digestLogin() const
{
    HttpDigestLogin d;
    d.use = m_digest;
    if (m_digest) {
        d.user = m_login.user.toUtf8();
        d.password = m_login.password;
    }
    return d;
}

SoapAnswer OnvifDevice::call(const char *operation, const QByteArray &body, bool withToken)
{
    const QString action = ns::kDevice + QLatin1Char('/') + QLatin1String(operation);
    for (;;) {
        std::optional<UsernameToken> token;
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
            m_digest = true;
            continue;
        }
        return readSoapAnswer(http.status, http.body);
    }
}

OnvifError OnvifDevice::syncClock()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    SoapAnswer a = call("GetSystemDateAndTime", "<tds:GetSystemDateAndTime/>", false);
    if (a.error.kind == OnvifError::Kind::Unreachable)
        return a.error;
    if (a.error)
        return OnvifError(); // some cameras want credentials even here: keep the local clock
    const XmlElement *utc = a.payload->path({{ns::kDevice, QStringLiteral("SystemDateAndTime")},
                                             {ns::kSchema, QStringLiteral("UTCDateTime")}});
    if (!utc)
        return OnvifError();
    const XmlElement *date = utc->child(ns::kSchema, QStringLiteral("Date"));
    const XmlElement *time = utc->child(ns::kSchema, QStringLiteral("Time"));
    const QDate d(childText(date, ns::kSchema, "Year").toInt(), childText(date, ns::kSchema, "Month").toInt(),
                  childText(date, ns::kSchema, "Day").toInt());
    const QTime t(childText(time, ns::kSchema, "Hour").toInt(), childText(time, ns::kSchema, "Minute").toInt(),
                  childText(time, ns::kSchema, "Second").toInt());
    if (!d.isValid() || !t.isValid())
        return OnvifError();
    const QDateTime camera(d, t, Qt::UTC);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    const QDateTime middle = before.addMSecs(before.msecsTo(after) / 2);
    m_clockOffsetSecs = middle.secsTo(camera);
    return OnvifError();
}

std::optional<DeviceInformation> OnvifDevice::deviceInformation(OnvifError &error)
{
    SoapAnswer a = call("GetDeviceInformation", "<tds:GetDeviceInformation/>");
    if ((error = a.error))
        return std::nullopt;
    const XmlElement *p = a.payload;
    if (p->name != QLatin1String("GetDeviceInformationResponse")) {
        error = missing("no GetDeviceInformationResponse");
        return std::nullopt;
    }
    DeviceInformation info;
    info.manufacturer = childText(p, ns::kDevice, "Manufacturer");
    info.model = childText(p, ns::kDevice, "Model");
    info.firmware = childText(p, ns::kDevice, "FirmwareVersion");
    info.serial = childText(p, ns::kDevice, "SerialNumber");
    info.hardwareId = childText(p, ns::kDevice, "HardwareId");
    return info;
}

std::optional<QString> OnvifDevice::mac(OnvifError &error)
{
    SoapAnswer a = call("GetNetworkInterfaces", "<tds:GetNetworkInterfaces/>");
    if ((error = a.error))
        return std::nullopt;
    const XmlElement *info = a.payload->path({{ns::kDevice, QStringLiteral("NetworkInterfaces")},
                                              {ns::kSchema, QStringLiteral("Info")}});
    return childText(info, ns::kSchema, "HwAddress");
}

std::optional<bool> OnvifDevice::httpFirmwareUpgrade(OnvifError &error)
{
    SoapAnswer a = call("GetServiceCapabilities", "<tds:GetServiceCapabilities/>");
    if (!a.error) {
        const XmlElement *system = a.payload->path({{ns::kDevice, QStringLiteral("Capabilities")},
                                                    {ns::kDevice, QStringLiteral("System")}});
        if (system)
            return isTrue(system->attribute(QStringLiteral("HttpFirmwareUpgrade")));
    } else if (a.error.kind == OnvifError::Kind::Unreachable || a.error.kind == OnvifError::Kind::NotAuthorized) {
        error = a.error;
        return std::nullopt;
    }
    // Older cameras: the system capabilities' extension.
    a = call("GetCapabilities", "<tds:GetCapabilities><tds:Category>Device</tds:Category></tds:GetCapabilities>");
    if ((error = a.error))
        return std::nullopt;
    const XmlElement *ext = a.payload->path({{ns::kDevice, QStringLiteral("Capabilities")},
                                             {ns::kSchema, QStringLiteral("Device")},
                                             {ns::kSchema, QStringLiteral("System")},
                                             {ns::kSchema, QStringLiteral("Extension")}});
    return isTrue(childText(ext, ns::kSchema, "HttpFirmwareUpgrade"));
}

std::optional<FirmwareUpgradeStart> OnvifDevice::startFirmwareUpgrade(OnvifError &error)
{
    SoapAnswer a = call("StartFirmwareUpgrade", "<tds:StartFirmwareUpgrade/>");
    if ((error = a.error))
        return std::nullopt;
    FirmwareUpgradeStart s;
    s.uploadUri = childText(a.payload, ns::kDevice, "UploadUri");
    const auto delay = parseDurationSecs(childText(a.payload, ns::kDevice, "UploadDelay"));
    const auto down = parseDurationSecs(childText(a.payload, ns::kDevice, "ExpectedDownTime"));
    if (!s.uploadUri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || !delay || !down) {
        error = missing("StartFirmwareUpgradeResponse without an http:// UploadUri and its durations");
        return std::nullopt;
    }
    s.uploadDelaySecs = *delay;
    s.expectedDownSecs = *down;
    return s;
}

OnvifError OnvifDevice::reboot()
{
    return call("SystemReboot", "<tds:SystemReboot/>").error;
}

OnvifError OnvifDevice::factoryDefault(bool hard)
{
    return call("SetSystemFactoryDefault",
                QByteArray("<tds:SetSystemFactoryDefault><tds:FactoryDefault>") + (hard ? "Hard" : "Soft")
                    + "</tds:FactoryDefault></tds:SetSystemFactoryDefault>")
        .error;
}

} // namespace brevik::onvif
