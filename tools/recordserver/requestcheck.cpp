/*
 * Checks one raw upload request in stages, answering Incomplete or TooLarge until the headers and
 * body have arrived. The headers must match the program's fixed prefix byte for byte and end in a
 * canonical Content-Length. The body is then parsed with a depth limit, its six string fields are
 * collected in key order, and it must reserialize to the same bytes. Last, the burn time is parsed
 * and the check code recomputed from the fields.
 */
#include "requestcheck.h"

#include "oem/recordformat.h"

#include <json/json.h>

#include <memory>

namespace recordserver {
namespace {

// Builds a Malformed result that carries the reason.
RequestCheck malformed(const char *reason)
{
    RequestCheck c;
    c.status = RequestStatus::Malformed;
    c.reason = reason;
    return c;
}

// "2020-07-24 09-05-03" → hour, minute, second.
bool parseBurnTime(const QByteArray &t, int *h, int *m, int *s)
{
    // Checks the fixed separator positions first, then requires a digit at every other position,
    // so toInt below only ever sees two digits.
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != '-' || t[16] != '-')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (t[i] < '0' || t[i] > '9')
            return false;
    *h = t.mid(11, 2).toInt();
    *m = t.mid(14, 2).toInt();
    *s = t.mid(17, 2).toInt();
    // Only the time of day is range-checked; the date part just has to be digits, so "24" as an
    // hour fails but month "13" passes.
    return *h < 24 && *m < 60 && *s < 60;
}

} // namespace

RequestCheck checkRequest(const QByteArray &bytes, const QByteArray &expectedHost, const CheckCodeParams &params)
{
    const qsizetype headerEnd = bytes.indexOf("\r\n\r\n");
    // With no blank line yet, the request counts as too large only once the buffer already exceeds
    // the limit.
    if (headerEnd < 0)
        return RequestCheck{bytes.size() > kMaxRequestBytes ? RequestStatus::TooLarge : RequestStatus::Incomplete};
    const QByteArray head = bytes.left(headerEnd + 4);
    const QByteArray prefix = QByteArray("POST ") + RecordFormat::kPath + " HTTP/1.0\r\n" + "Host: " + expectedHost +
                              "\r\n" +
                              "User-Agent: Mozilla/4.0 (compatible; MSIE 5.01; Windows NT 5.0)\r\n"
                              "Cache-Control: no-cache\r\n"
                              "Accept: */*\r\n"
                              "Content-Type: application/json;charset=UTF-8\r\n"
                              "Content-Length: ";
    if (!head.startsWith(prefix))
        return malformed("request line or headers differ");
    // The text between "Content-Length: " and the blank line; any extra header lands here and
    // fails the round trip below.
    const QByteArray lengthText = head.mid(prefix.size(), head.size() - prefix.size() - 4);
    bool ok = false;
    const qlonglong length = lengthText.toLongLong(&ok);
    // The round trip to canonical digits rejects "012", "+12" and an empty value, which toLongLong
    // alone might accept.
    if (!ok || length < 0 || QByteArray::number(length) != lengthText)
        return malformed("Content-Length");
    if (length > kMaxRequestBytes)
        return RequestCheck{RequestStatus::TooLarge};
    if (bytes.size() < head.size() + length)
        return RequestCheck{RequestStatus::Incomplete};
    RequestCheck c;
    // Bytes after this offset belong to a later request and are left to the caller.
    c.consumed = head.size() + length;
    const QByteArray body = bytes.mid(head.size(), length);

    Json::CharReaderBuilder builder;
    // A reader with stackLimit set throws when nesting goes past it, which the catch below turns
    // into Malformed.
    builder["stackLimit"] = 16;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value doc;
    std::string errors;
    try {
        if (!reader->parse(body.constData(), body.constData() + body.size(), &doc, &errors) || !doc.isObject())
            return malformed("body is not a JSON object");
    } catch (const std::exception &) {
        return malformed("body nests too deep");
    }
    static const char *const kKeys[] = {"serialNumber", "devMac", "oemId", "burnTime", "pcMac", "checkCode"};
    // Six members, each of the six keys present as a string, means no extra or missing keys.
    if (doc.size() != 6)
        return malformed("body does not hold the six record fields");
    for (const char *key : kKeys) {
        const Json::Value &v = doc[key];
        if (!v.isString())
            return malformed("a record field is missing or not a string");
        const char *begin = nullptr, *end = nullptr;
        v.getString(&begin, &end);
        // The field order follows kKeys, which fixes the indices used below.
        c.fields.append(QByteArray(begin, end - begin));
    }
    // The document must be exactly what the program writes for these fields.
    if (RecordFormat::uploadDocument(c.fields) != body)
        return malformed("body is not the compact document");
    int h = 0, m = 0, s = 0;
    if (!parseBurnTime(c.fields[3], &h, &m, &s))
        return malformed("burnTime");
    const QString code = checkCodeAt(QString::fromUtf8(c.fields[0]), QString::fromUtf8(c.fields[4]),
                                     QString::fromUtf8(c.fields[2]), h, m, s, params);
    // The computed code is compared as Latin-1 bytes with the received field.
    c.status = code.toLatin1() == c.fields[5] ? RequestStatus::Valid : RequestStatus::BadCheckCode;
    return c;
}

} // namespace recordserver
