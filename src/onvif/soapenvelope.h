// SOAP 1.2 envelopes of the device service: requests with a WS-Security UsernameToken
// (PasswordDigest) and the reading of answers and faults.
#pragma once

#include "onvif/onviferror.h"
#include "onvif/xmltree.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace brevik::onvif {

struct UsernameToken {
    QString user;
    QByteArray nonce;  // raw bytes, fresh for every request
    QString created;   // xsd:dateTime in the camera's clock
    QByteArray digest; // Base64(SHA-1(nonce + created + password))
};

// A token for this request: a fresh random nonce and Created = now + clockOffsetSecs.
UsernameToken makeUsernameToken(const QString &user, const QByteArray &password,
                                qint64 clockOffsetSecs, const QDateTime &nowUtc);
// The PasswordDigest of the profile.
QByteArray passwordDigest(const QByteArray &nonce, const QString &created, const QByteArray &password);

// body: the element inside <s:Body>, written with the prefixes tds, tt.
QByteArray buildEnvelope(const QByteArray &body, const UsernameToken *token);

// The first element inside Body of an answer, or the error it stands for: a SOAP fault
// (ter:NotAuthorized counts as a refusal), an HTTP status, or something unreadable. The
// payload is its own element (its scope keeps the namespaces declared above it), so an
// answer copies and moves like any value.
struct SoapAnswer {
    std::optional<XmlElement> payload;
    OnvifError error;
};
SoapAnswer readSoapAnswer(long httpStatus, const QByteArray &body);

// xsd:duration ("PT30S", "P0DT1M", ...) in seconds; nullopt when unreadable or negative.
std::optional<qint64> parseDurationSecs(const QString &text);

} // namespace brevik::onvif
