/*
 * Writes the WS-Discovery Probe and reads the ProbeMatches datagrams that come back.
 * parseProbeMatches parses a datagram under tight XML limits and keeps it only if its RelatesTo
 * names one of the caller's message ids. It then filters each ProbeMatch, which needs an endpoint
 * address, a Types list naming an ONVIF type by namespace, and an http XAddr with a dotted IPv4
 * host. The helpers below split whitespace lists, pick that XAddr and percent-decode the name and
 * hardware scopes.
 */
#include "onvif/wsdiscovery.h"

#include "onvif/namespaces.h"
#include "onvif/xmltree.h"
#include "sdk/netio.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace brevik::onvif {

namespace {

const QString kProbeAction = QStringLiteral("http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe");
const QString kNameScope = QStringLiteral("onvif://www.onvif.org/name/");
const QString kHardwareScope = QStringLiteral("onvif://www.onvif.org/hardware/");

QStringList words(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Each QName is resolved in the scope of the Types element itself. NetworkVideoTransmitter
// therefore matches under any prefix bound to the right namespace, and a name with an undeclared
// prefix is skipped.
bool namesOnvifType(const XmlElement &typesElement, const QStringList &types)
{
    for (const QString &t : types) {
        auto q = resolveQName(typesElement, t);
        if (!q)
            continue;
        if ((q->first == ns::kNetwork && q->second == QLatin1String("NetworkVideoTransmitter"))
            || (q->first == ns::kDevice && q->second == QLatin1String("Device")))
            return true;
    }
    return false;
}

// An IPv4 host in dotted form only: a name would need a look-up the search cannot afford.
// The host is read from the text as written, since a URL parser would normalise "1.2.3.040".
bool firstHttpIpv4(const QStringList &xaddrs, QString &xaddr, QString &ip)
{
    const QLatin1String scheme("http://");
    for (const QString &x : xaddrs) {
        if (!x.startsWith(scheme, Qt::CaseInsensitive) || !QUrl(x, QUrl::StrictMode).isValid())
            continue;
        qsizetype end = scheme.size();
        while (end < x.size() && !QStringLiteral(":/?#").contains(x[end]))
            ++end;
        const QString host = x.mid(scheme.size(), end - scheme.size());
        std::uint32_t addr = 0;
        // The host must parse as IPv4 and must read back identically from the parsed address. Any
        // other spelling is skipped, not rewritten.
        if (!sdk::parseIpv4(host.toLatin1().constData(), addr)
            || host != QLatin1String(sdk::ipv4Text(addr).c_str()))
            continue;
        xaddr = x;
        ip = host;
        return true;
    }
    return false;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %HH decoded as UTF-8 bytes; a '%' not followed by two hex digits stays as written.
QString percentDecoded(const QString &text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // The check i + 2 < size makes sure both hex bytes exist. "a%20b" becomes "a b", while
        // "100%" and "%zz" keep their percent sign.
        if (in[i] == '%' && i + 2 < in.size() && hexDigit(in[i + 1]) >= 0 && hexDigit(in[i + 2]) >= 0) {
            out += char(hexDigit(in[i + 1]) * 16 + hexDigit(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    // Decoding to bytes first lets a multi-byte escape such as %C3%A9 become a single character.
    return QString::fromUtf8(out);
}

// Uses the first scope that starts with prefix, compared without case, and percent-decodes the
// rest of it. Returns empty when no scope starts with prefix.
QString scopeValue(const QStringList &scopes, const QString &prefix)
{
    for (const QString &s : scopes)
        if (s.startsWith(prefix, Qt::CaseInsensitive))
            return percentDecoded(s.mid(prefix.size()));
    return QString();
}

} // namespace

QString newMessageId()
{
    return QStringLiteral("urn:uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray buildProbe(const QString &messageId)
{
    QByteArray out;
    // Only the message id comes from outside, and it is escaped. The Types line asks for
    // NetworkVideoTransmitter through the dn prefix declared on the Envelope.
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<s:Envelope xmlns:s=\"" + ns::kSoapEnv.toUtf8() + "\" xmlns:a=\"" + ns::kAddressing.toUtf8()
         + "\" xmlns:d=\"" + ns::kDiscovery.toUtf8() + "\" xmlns:dn=\"" + ns::kNetwork.toUtf8() + "\">"
           "<s:Header>"
           "<a:Action s:mustUnderstand=\"1\">" + kProbeAction.toUtf8() + "</a:Action>"
           "<a:MessageID>" + messageId.toHtmlEscaped().toUtf8() + "</a:MessageID>"
           "<a:ReplyTo><a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address></a:ReplyTo>"
           "<a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
           "</s:Header>"
           "<s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></s:Body>"
           "</s:Envelope>";
    return out;
}

std::vector<ProbeMatch> parseProbeMatches(QByteArrayView datagram, const QStringList &messageIds)
{
    std::vector<ProbeMatch> out;
    // The size is checked before any parsing, so an oversized datagram costs no parse work.
    if (datagram.size() > kMaxProbeMatchBytes)
        return out;
    XmlLimits limits;
    limits.maxBytes = kMaxProbeMatchBytes;
    limits.maxElements = 1024;
    const auto root = parseXml(datagram, limits);
    if (!root || root->ns != ns::kSoapEnv || root->name != QLatin1String("Envelope"))
        return out;
    const XmlElement *relatesTo = root->path({{ns::kSoapEnv, QStringLiteral("Header")},
                                              {ns::kAddressing, QStringLiteral("RelatesTo")}});
    // An answer whose RelatesTo is not one of the given ids is ignored, so answers to other probes
    // on the segment are not listed.
    if (!relatesTo || !messageIds.contains(relatesTo->text.trimmed()))
        return out;
    const XmlElement *matches = root->path({{ns::kSoapEnv, QStringLiteral("Body")},
                                            {ns::kDiscovery, QStringLiteral("ProbeMatches")}});
    if (!matches)
        return out;
    for (const XmlElement *m : matches->childrenNamed(ns::kDiscovery, QStringLiteral("ProbeMatch"))) {
        const XmlElement *address = m->path({{ns::kAddressing, QStringLiteral("EndpointReference")},
                                             {ns::kAddressing, QStringLiteral("Address")}});
        const XmlElement *types = m->child(ns::kDiscovery, QStringLiteral("Types"));
        const XmlElement *xaddrs = m->child(ns::kDiscovery, QStringLiteral("XAddrs"));
        // A match that lacks any of these three elements is skipped. Scopes is optional; without
        // it, name and hardware stay empty.
        if (!address || !types || !xaddrs)
            continue;
        ProbeMatch pm;
        pm.endpoint = address->text.trimmed();
        pm.types = words(types->text);
        if (pm.endpoint.isEmpty() || !namesOnvifType(*types, pm.types))
            continue;
        if (!firstHttpIpv4(words(xaddrs->text), pm.xaddr, pm.ip))
            continue;
        if (const XmlElement *scopes = m->child(ns::kDiscovery, QStringLiteral("Scopes")))
            pm.scopes = words(scopes->text);
        pm.name = scopeValue(pm.scopes, kNameScope);
        pm.hardware = scopeValue(pm.scopes, kHardwareScope);
        // Duplicates inside one datagram are dropped by endpoint, and the first is kept.
        // searchOnvif removes duplicates across datagrams.
        bool seen = false;
        for (const ProbeMatch &o : out)
            seen = seen || o.endpoint == pm.endpoint;
        if (!seen)
            out.push_back(std::move(pm));
    }
    return out;
}

} // namespace brevik::onvif
