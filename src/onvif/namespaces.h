// The XML namespaces of the standards the ONVIF client speaks.
#pragma once

#include <QString>

namespace brevik::onvif::ns {

// The 2003/05 envelope namespace marks SOAP 1.2, which matches the application/soap+xml requests.
inline const QString kSoapEnv = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
// The WS-Addressing and WS-Discovery versions that ONVIF discovery uses.
inline const QString kAddressing = QStringLiteral("http://schemas.xmlsoap.org/ws/2004/08/addressing");
inline const QString kDiscovery = QStringLiteral("http://schemas.xmlsoap.org/ws/2005/04/discovery");
// ONVIF's own namespaces; device answers mix kDevice elements with kSchema types.
inline const QString kNetwork = QStringLiteral("http://www.onvif.org/ver10/network/wsdl");
inline const QString kDevice = QStringLiteral("http://www.onvif.org/ver10/device/wsdl");
inline const QString kSchema = QStringLiteral("http://www.onvif.org/ver10/schema");
inline const QString kError = QStringLiteral("http://www.onvif.org/ver10/error");
// WS-Security header namespace; kUtility below is its companion for timestamps.
inline const QString kSecurity =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd");
inline const QString kUtility =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd");

} // namespace brevik::onvif::ns
