/*
 * Builds the SOAP 1.2 requests of the device service and reads the answers to them.
 * makeUsernameToken draws a random nonce and a Created time set in the camera's clock, and
 * passwordDigest hashes both with the password. buildEnvelope puts that token, when there is one,
 * into a WS-Security header around the caller's body. readSoapAnswer parses an answer under fixed
 * XML limits and returns either the first element inside Body or an OnvifError. parseDurationSecs
 * converts the xsd:duration texts that such answers carry.
 */
#include "onvif/soapenvelope.h"

#include "onvif/httpsoap.h"
#include "onvif/namespaces.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace brevik::onvif {

QByteArray passwordDigest(const QByteArray &nonce, const QString &created, const QByteArray &password)
{
    // The nonce goes into the hash as raw bytes, while the envelope carries it Base64-encoded.
    // created must be the exact text sent in wsu:Created, or the camera computes a different
    // digest.
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(nonce);
    h.addData(created.toUtf8());
    h.addData(password);
    return h.result().toBase64();
}

UsernameToken makeUsernameToken(const QString &user, const QByteArray &password, qint64 clockOffsetSecs,
                                const QDateTime &nowUtc)
{
    UsernameToken t;
    t.user = user;
    t.nonce.resize(16);
    QRandomGenerator::system()->generate(t.nonce.begin(), t.nonce.end());
    // The offset moves now into the camera's clock. If the camera runs 30 s ahead, an offset of 30
    // makes a local 10:00:00 read 10:00:30Z. Only whole seconds are written.
    t.created = nowUtc.toUTC().addSecs(clockOffsetSecs).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
    t.digest = passwordDigest(t.nonce, t.created, password);
    return t;
}

QByteArray buildEnvelope(const QByteArray &body, const UsernameToken *token)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<s:Envelope xmlns:s=\"" + ns::kSoapEnv.toUtf8() + "\" xmlns:tds=\"" + ns::kDevice.toUtf8()
                   + "\" xmlns:tt=\"" + ns::kSchema.toUtf8() + "\">";
    // With no token the envelope has no Header at all. The user name is escaped, while the digest
    // and nonce are Base64. body is inserted unescaped, so it must already be well-formed XML.
    if (token) {
        out += "<s:Header><wsse:Security s:mustUnderstand=\"1\" xmlns:wsse=\"" + ns::kSecurity.toUtf8()
             + "\" xmlns:wsu=\"" + ns::kUtility.toUtf8() + "\"><wsse:UsernameToken>"
               "<wsse:Username>" + token->user.toHtmlEscaped().toUtf8() + "</wsse:Username>"
               "<wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" + token->digest + "</wsse:Password>"
               "<wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" + token->nonce.toBase64() + "</wsse:Nonce>"
               "<wsu:Created>" + token->created.toUtf8() + "</wsu:Created>"
               "</wsse:UsernameToken></wsse:Security></s:Header>";
    }
    out += "<s:Body>" + body + "</s:Body></s:Envelope>";
    return out;
}

namespace {

// A fault's subcodes, outermost first, looking for ter:NotAuthorized by namespace.
bool isNotAuthorized(const XmlElement &fault)
{
    const XmlElement *code = fault.child(ns::kSoapEnv, QStringLiteral("Code"));
    // Walks Code and then each nested Subcode, at most eight levels deep, so a long chain of
    // subcodes is cut off.
    for (int depth = 0; code && depth < 8; ++depth) {
        if (const XmlElement *value = code->child(ns::kSoapEnv, QStringLiteral("Value"))) {
            // The value is a QName, and it is resolved in its own scope, so the namespace matches
            // whatever prefix the camera chose.
            auto q = resolveQName(*value, value->text);
            if (q && q->first == ns::kError && q->second == QLatin1String("NotAuthorized"))
                return true;
        }
        code = code->child(ns::kSoapEnv, QStringLiteral("Subcode"));
    }
    return false;
}

// Returns the first Text that is not blank, trimmed and cut to 500 characters. Returns empty when
// Reason is missing or all its Texts are blank.
QString faultReason(const XmlElement &fault)
{
    const XmlElement *reason = fault.child(ns::kSoapEnv, QStringLiteral("Reason"));
    if (!reason)
        return QString();
    const auto texts = reason->childrenNamed(ns::kSoapEnv, QStringLiteral("Text"));
    QString first;
    for (const XmlElement *t : texts)
        if (!t->text.trimmed().isEmpty()) {
            first = t->text.trimmed();
            break;
        }
    return first.left(500);
}

} // namespace

SoapAnswer readSoapAnswer(long httpStatus, const QByteArray &body)
{
    SoapAnswer a;
    XmlLimits limits;
    limits.maxBytes = kMaxSoapResponseBytes;
    limits.maxElements = 20000;
    QString why;
    std::optional<XmlElement> root = body.isEmpty() ? std::nullopt : parseXml(body, limits, &why);
    XmlElement *bodyEl = nullptr;
    if (root && root->ns == ns::kSoapEnv && root->name == QLatin1String("Envelope")) {
        // Found here rather than by child(): the payload is moved out of it.
        const auto it = std::find_if(root->children.begin(), root->children.end(), [](const XmlElement &e) {
            return e.ns == ns::kSoapEnv && e.name == QLatin1String("Body");
        });
        bodyEl = it == root->children.end() ? nullptr : &*it;
    }
    XmlElement *first = bodyEl && !bodyEl->children.empty() ? &bodyEl->children.front() : nullptr;
    // A fault is read before the HTTP status. A 500 answer that carries a fault therefore becomes
    // a Fault with its reason and status, or NotAuthorized when a subcode says so, rather than a
    // bare HttpStatus.
    if (first && first->ns == ns::kSoapEnv && first->name == QLatin1String("Fault")) {
        a.error = isNotAuthorized(*first) ? OnvifError::of(OnvifError::Kind::NotAuthorized, faultReason(*first))
                                          : OnvifError::of(OnvifError::Kind::Fault, faultReason(*first), int(httpStatus));
        return a;
    }
    if (httpStatus == 401) {
        a.error = OnvifError::of(OnvifError::Kind::NotAuthorized);
        return a;
    }
    if (httpStatus < 200 || httpStatus > 299) {
        a.error = OnvifError::of(OnvifError::Kind::HttpStatus, QString(), int(httpStatus));
        return a;
    }
    // This is a 2xx answer with nothing inside Body. The message is "no SOAP body" when the XML
    // parsed, otherwise the parser's reason, or "empty" for an empty body.
    if (!first) {
        a.error = OnvifError::of(OnvifError::Kind::BadResponse,
                                 root ? QStringLiteral("no SOAP body") : why.isEmpty() ? QStringLiteral("empty") : why);
        return a;
    }
    a.payload = std::move(*first);
    return a;
}

std::optional<qint64> parseDurationSecs(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        "^P(?:(\\d{1,4})Y)?(?:(\\d{1,4})M)?(?:(\\d{1,6})D)?"
        "(?:T(?:(\\d{1,6})H)?(?:(\\d{1,6})M)?(?:(\\d{1,9})(?:\\.\\d{1,9})?S)?)?$"));
    const QString t = text.trimmed();
    const auto m = re.match(t);
    // The pattern accepts "P" alone and a "T" with nothing after it, so both are refused here. A
    // leading minus never matches the pattern.
    if (!m.hasMatch() || t == QLatin1String("P") || t.endsWith(QLatin1Char('T')))
        return std::nullopt;
    auto n = [&m](int i) { return m.captured(i).toLongLong(); };
    // A year counts as 365 days and a month as 30, and any fraction of a second is dropped.
    // "PT1M30.5S" gives 90, and "P1DT2H" gives (1·24+2)·3600 = 93600.
    return ((n(1) * 365 + n(2) * 30 + n(3)) * 24 + n(4)) * 3600 + n(5) * 60 + n(6);
}

} // namespace brevik::onvif
