/*
 * Builds and parses message bodies: compact JSON text, optionally followed by one NUL and raw
 * bytes. makeBody writes that form, and parseBody splits it at the first NUL, keeping the binary
 * part as a view into the caller's body, so it is valid only while that buffer lives. The json*
 * readers never throw: input that is not an object, or a missing or mistyped member, gives the
 * fallback.
 */
#include "sdk/protocol.h"

#include <exception>
#include <memory>

namespace brevik::sdk {

// The builders' settings are made once: building them cost more than a frame's small
// document. Their factory calls only read them, so every thread shares them.
std::string compactJson(const Json::Value &v)
{
    static const Json::StreamWriterBuilder compact = [] {
        Json::StreamWriterBuilder b;
        // Empty indentation makes the writer emit single-line text, e.g. {"Ret":100}, keeping
        // frames small.
        b["indentation"] = "";
        return b;
    }();
    return Json::writeString(compact, v);
}

std::string makeBody(const Json::Value &json, std::string_view binary)
{
    std::string body = compactJson(json);
    if (!binary.empty()) {
        // Only a non-empty binary part adds the separator, so a JSON-only body ends at its closing
        // brace.
        body.push_back('\0');
        body.append(binary);
    }
    return body;
}

std::optional<Json::Value> parseJsonObject(std::string_view text)
{
    static const Json::CharReaderBuilder settings = [] {
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        return b;
    }();
    std::unique_ptr<Json::CharReader> reader(settings.newCharReader());
    Json::Value v;
    try {
        // A valid document that is not an object, such as an array or a bare number, is refused
        // like bad syntax.
        if (!reader->parse(text.data(), text.data() + text.size(), &v, nullptr) || !v.isObject())
            return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt; // nesting past the reader's stack limit
    }
    return v;
}

std::optional<ParsedBody> parseBody(std::string_view body)
{
    // Bytes after the first NUL are all binary, even if they hold further NULs.
    std::size_t nul = body.find('\0');
    std::string_view text = nul == std::string_view::npos ? body : body.substr(0, nul);
    auto json = parseJsonObject(text);
    if (!json)
        return std::nullopt;
    ParsedBody out;
    out.json = std::move(*json);
    if (nul != std::string_view::npos)
        out.binary = body.substr(nul + 1);
    return out;
}

int jsonInt(const Json::Value &obj, const char *key, int fallback)
{
    if (!obj.isObject())
        return fallback;
    const Json::Value &v = obj[key];
    // isInt is false for numbers outside int range, so such values give the fallback too.
    return v.isInt() ? v.asInt() : fallback;
}

int64_t jsonInt64(const Json::Value &obj, const char *key, int64_t fallback)
{
    if (!obj.isObject())
        return fallback;
    const Json::Value &v = obj[key];
    return v.isInt64() ? v.asInt64() : fallback;
}

std::string jsonString(const Json::Value &obj, const char *key, const std::string &fallback)
{
    if (!obj.isObject())
        return fallback;
    const Json::Value &v = obj[key];
    return v.isString() ? v.asString() : fallback;
}

bool jsonBool(const Json::Value &obj, const char *key, bool fallback)
{
    if (!obj.isObject())
        return fallback;
    const Json::Value &v = obj[key];
    return v.isBool() ? v.asBool() : fallback;
}

} // namespace brevik::sdk
