/*
 * Pulls typed values out of parsed device-service answer elements by walking fixed child paths in
 * the ONVIF device and schema namespaces. childText() accepts a null parent, so each reader can
 * chain lookups without checking every level, and a missing element becomes empty text. Readers
 * that need a complete value return nullopt when a piece is missing or invalid. The boolean
 * readers read an absent flag as false.
 */
#include "onvif/deviceanswers.h"

#include "onvif/namespaces.h"
#include "onvif/soapenvelope.h"

namespace brevik::onvif {

namespace {

QString childText(const XmlElement *e, const QString &ns, const char *name)
{
    // A null parent or a missing child gives an empty string instead of failing.
    const XmlElement *c = e ? e->child(ns, QString::fromLatin1(name)) : nullptr;
    return c ? c->text.trimmed() : QString();
}

bool isTrue(const QString &text)
{
    // Accepts the XML Schema boolean forms true and 1; false, 0, empty or any other text reads as
    // false.
    return text.trimmed() == QLatin1String("true") || text.trimmed() == QLatin1String("1");
}

} // namespace

std::optional<QDateTime> readUtcDateTime(const XmlElement &payload)
{
    const XmlElement *utc = payload.path({{ns::kDevice, QStringLiteral("SystemDateAndTime")},
                                          {ns::kSchema, QStringLiteral("UTCDateTime")}});
    if (!utc)
        return std::nullopt;
    const XmlElement *date = utc->child(ns::kSchema, QStringLiteral("Date"));
    const XmlElement *time = utc->child(ns::kSchema, QStringLiteral("Time"));
    // A missing Date or Time element gives empty texts, toInt() turns them into 0, and a zero
    // month or day makes the date invalid; Month 13 or Hour 24 fails the same way.
    const QDate d(childText(date, ns::kSchema, "Year").toInt(), childText(date, ns::kSchema, "Month").toInt(),
                  childText(date, ns::kSchema, "Day").toInt());
    const QTime t(childText(time, ns::kSchema, "Hour").toInt(), childText(time, ns::kSchema, "Minute").toInt(),
                  childText(time, ns::kSchema, "Second").toInt());
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    // The fields are taken as UTC, so no local zone shifts the camera's time.
    return QDateTime(d, t, Qt::UTC);
}

std::optional<DeviceInformation> readDeviceInformation(const XmlElement &p)
{
    // The payload must be the response element itself; fields missing inside it simply stay empty.
    if (p.ns != ns::kDevice || p.name != QLatin1String("GetDeviceInformationResponse"))
        return std::nullopt;
    DeviceInformation info;
    info.manufacturer = childText(&p, ns::kDevice, "Manufacturer");
    info.model = childText(&p, ns::kDevice, "Model");
    info.firmware = childText(&p, ns::kDevice, "FirmwareVersion");
    info.serial = childText(&p, ns::kDevice, "SerialNumber");
    info.hardwareId = childText(&p, ns::kDevice, "HardwareId");
    return info;
}

QString readMac(const XmlElement &payload)
{
    const XmlElement *info = payload.path({{ns::kDevice, QStringLiteral("NetworkInterfaces")},
                                           {ns::kSchema, QStringLiteral("Info")}});
    return childText(info, ns::kSchema, "HwAddress");
}

std::optional<bool> readServiceHttpUpgrade(const XmlElement &payload)
{
    const XmlElement *system = payload.path({{ns::kDevice, QStringLiteral("Capabilities")},
                                             {ns::kDevice, QStringLiteral("System")}});
    if (!system)
        return std::nullopt;
    // A System element without the attribute reads as false, not nullopt; nullopt means System
    // itself is missing, which sends the caller to the older request.
    return isTrue(system->attribute(QStringLiteral("HttpFirmwareUpgrade")));
}

bool readCapabilitiesHttpUpgrade(const XmlElement &payload)
{
    const XmlElement *ext = payload.path({{ns::kDevice, QStringLiteral("Capabilities")},
                                          {ns::kSchema, QStringLiteral("Device")},
                                          {ns::kSchema, QStringLiteral("System")},
                                          {ns::kSchema, QStringLiteral("Extension")}});
    // A missing step anywhere on the four-level path leaves ext null and reads as false.
    return isTrue(childText(ext, ns::kSchema, "HttpFirmwareUpgrade"));
}

std::optional<FirmwareUpgradeStart> readUpgradeStart(const XmlElement &payload)
{
    FirmwareUpgradeStart s;
    s.uploadUri = childText(&payload, ns::kDevice, "UploadUri");
    const auto delay = parseDurationSecs(childText(&payload, ns::kDevice, "UploadDelay"));
    const auto down = parseDurationSecs(childText(&payload, ns::kDevice, "ExpectedDownTime"));
    if (!s.uploadUri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || !delay || !down)
        return std::nullopt;
    s.uploadDelaySecs = *delay;
    s.expectedDownSecs = *down;
    return s;
}

} // namespace brevik::onvif
