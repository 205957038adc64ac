/*
 * Turns a record line into fields, the fields into the JSON posted to the server, and the server's
 * reply into a verdict, using jsoncpp for writing and parsing.
 */
#include "oem/recordformat.h"

#include <json/json.h>

#include <cstring>
#include <memory>
#include <string>

namespace RecordFormat {

QList<QByteArray> splitLine(const QByteArray &line, char separator)
{
    // An empty line gives one empty field.
    return line.split(separator);
}

QByteArray uploadDocument(const QList<QByteArray> &fields)
{
    static const char *const kKeys[] = {"serialNumber", "devMac", "oemId", "burnTime", "pcMac", "checkCode"};
    Json::Value doc(Json::objectValue);
    for (int i = 0; i < 6; ++i) {
        // A missing field is sent as an empty string; the pointer-pair constructor keeps every
        // byte, NULs included.
        const QByteArray field = fields.value(i);
        doc[kKeys[i]] = Json::Value(field.constData(), field.constData() + field.size());
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;  // the line's bytes as they are, like the compact writer
    return QByteArray::fromStdString(Json::writeString(builder, doc)) + '\n';
}

Verdict evaluateResponse(const char *data, int length)
{
    // A null or empty reply cannot be judged.
    if (!data || length <= 0)
        return Verdict::NoBrace;
    const char *end = data + length;
    // Parsing starts at the first "{", so any bytes before it are ignored.
    const char *brace = static_cast<const char *>(std::memchr(data, '{', size_t(length)));
    if (!brace)
        return Verdict::NoBrace;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Bounds nesting; deeper input makes the reader throw.
    builder["stackLimit"] = 64;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(brace, end, &root, &errors) || !root.isObject())
            return Verdict::Refused;
    } catch (const std::exception &) {  // the reader throws past its nesting limit
        return Verdict::Refused;
    }
    const Json::Value &ret = root["ret"];
    // Only an integer counts: 200.0 or "200" is refused.
    const bool integer = ret.type() == Json::intValue || ret.type() == Json::uintValue;
    return integer && ret.asLargestInt() == 200 ? Verdict::Accepted : Verdict::Refused;
}

} // namespace RecordFormat
