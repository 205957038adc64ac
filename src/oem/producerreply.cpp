/*
 * Reads a device's ProducerInfo JSON reply with jsoncpp: parseObject always yields an object
 * (empty when the text is not one), readText takes strings, integers and null as text, and the two
 * entry points pick Ret and ProducerInfo.OEMID out of that object.
 */
#include "oem/producerreply.h"

#include <json/json.h>

#include <memory>

namespace {

// Texts and numbers read as text; null reads as empty.
bool readText(const Json::Value &v, std::string &out)
{
    if (v.isNull()) {
        out.clear();
        return true;
    }
    if (v.isString()) {
        out = v.asString();
        return true;
    }
    // A numeric Ret such as 100 becomes "100", so callers compare text whichever way the device
    // sent it.
    if (v.isInt64()) {
        out = std::to_string(v.asInt64());
        return true;
    }
    // Catches integers above the int64 range that isInt64 rejects.
    if (v.isUInt64()) {
        out = std::to_string(v.asUInt64());
        return true;
    }
    // Booleans, arrays, objects and non-integral numbers are not read as text.
    return false;
}

Json::Value parseObject(const char *text, std::size_t length)
{
    Json::Value root(Json::objectValue);
    if (text && length > 0) {
        Json::CharReaderBuilder builder;
        // Bounds nesting depth; deeper input throws and is caught below, leaving the empty object.
        builder["stackLimit"] = 64;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value parsed;
        try {
            // A top level that is not an object, such as an array, also leaves root empty; its Ret
            // then reads as empty.
            if (reader->parse(text, text + length, &parsed, nullptr) && parsed.isObject())
                root = parsed;
        } catch (const Json::Exception &) {
            // Nested past the stack limit: not a reply this program reads.
        }
    }
    return root;
}

std::optional<std::string> readOemId(const Json::Value &root)
{
    // root is const, so a missing member reads as null without being inserted.
    const Json::Value &info = root["ProducerInfo"];
    std::string oemId;
    // A missing ProducerInfo gives an empty ID rather than nullopt.
    if (info.isNull())
        return oemId;
    // A ProducerInfo that is not an object, or an OEMID of an unreadable type, gives nullopt; a
    // missing OEMID reads as empty.
    if (!info.isObject() || !readText(info["OEMID"], oemId))
        return std::nullopt;
    return oemId;
}

} // namespace

std::optional<ProducerReply> parseProducerReply(const char *text, std::size_t length)
{
    const Json::Value root = parseObject(text, length);
    ProducerReply reply;
    if (!readText(root["Ret"], reply.ret))
        return std::nullopt;
    // Any Ret other than "100" returns before ProducerInfo is read, so its shape cannot cause
    // nullopt.
    if (reply.ret != "100")
        return reply;
    const auto oemId = readOemId(root);
    if (!oemId)
        return std::nullopt;
    reply.oemId = *oemId;
    return reply;
}

std::optional<std::string> parseProducerOemId(const char *text, std::size_t length)
{
    return readOemId(parseObject(text, length));
}

