// WS-Discovery 1.0 messages of an ONVIF search: the Probe we send and the ProbeMatches
// cameras answer. Answers are untrusted datagrams.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace brevik::onvif {

// Larger answers are dropped unread; a camera's ProbeMatches is a few KiB.
inline constexpr qsizetype kMaxProbeMatchBytes = 32 * 1024;

struct ProbeMatch {
    QString endpoint; // EndpointReference address, the camera's lasting identity
    QString xaddr;    // the first http:// XAddr with an IPv4 host
    QString ip;       // that host
    QString name;     // from the onvif://www.onvif.org/name/ scope, percent-decoded
    QString hardware; // from the onvif://www.onvif.org/hardware/ scope
    QStringList scopes;
    QStringList types; // as the camera wrote them
};

// A fresh "urn:uuid:..." message identifier.
QString newMessageId();

// The Probe for NetworkVideoTransmitter, SOAP 1.2, with this MessageID.
QByteArray buildProbe(const QString &messageId);

// The ONVIF devices a datagram announces: nothing unless it is a well-formed ProbeMatches
// whose RelatesTo is one of messageIds; only matches whose Types name an ONVIF type by
// namespace and that offer an http:// XAddr with an IPv4 host; one per endpoint address.
std::vector<ProbeMatch> parseProbeMatches(QByteArrayView datagram, const QStringList &messageIds);

} // namespace brevik::onvif
