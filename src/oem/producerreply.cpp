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
    if (v.isInt64()) {
        out = std::to_string(v.asInt64());
        return true;
    }
    if (v.isUInt64()) {
        out = std::to_string(v.asUInt64());
        return true;
    }
    return false;
}

} // namespace

std::optional<ProducerReply> parseProducerReply(const char *text, std::size_t length)
{
    Json::Value root(Json::objectValue);
    if (text && length > 0) {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = 64;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value parsed;
        try {
            if (reader->parse(text, text + length, &parsed, nullptr) && parsed.isObject())
                root = parsed;
        } catch (const Json::Exception &) {
            // Nested past the stack limit: not a reply this program reads.
        }
    }
    ProducerReply reply;
    if (!readText(root["Ret"], reply.ret))
        return std::nullopt;
    const Json::Value &info = root["ProducerInfo"];
    if (info.isNull())
        return reply;
    if (!info.isObject() || !readText(info["OEMID"], reply.oemId))
        return std::nullopt;
    return reply;
}
