// Messages between the library and a device. Bodies are compact JSON objects; a message that
// carries bytes (configuration records, files) appends them after the JSON text and one NUL.
// Every reply has the request's message id + 1, echoes its sequence number and carries "Ret":
// kRetOk, or an error code of sdk.h.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevik::sdk {

constexpr uint16_t kDefaultCommandPort = 34567;
// UDP port that every device listens on for search and address-change broadcasts.
constexpr uint16_t kDiscoveryPort = 34571;

constexpr int kRetOk = 100;
// "ProducerInfo" read from a device that holds no OEM ID.
constexpr int kRetNoProducerInfo = 109;

enum Message : uint16_t {
    kMsgLogin = 2001,            // {"UserName","PassWord","LoginType"} -> {"Ret","SessionID","SoftWareVersion",
                                 //   "BuildDate","SerialNo","DeviceType","HardWare"}
    kMsgLogout = 2003,           // {} -> {"Ret"}
    kMsgKeepAlive = 2005,        // {} -> {"Ret"}
    kMsgConfigGet = 2011,        // {"Command","Channel"} -> {"Ret"} + record bytes
    kMsgConfigSet = 2013,        // {"Command","Channel"} + bytes -> {"Ret"}
    kMsgJsonGet = 2021,          // {"Name","Command","Channel"} -> the named document with "Ret"
    kMsgJsonSet = 2023,          // {"Name","Command","Channel"} + document text -> {"Ret",...}
    kMsgControl = 2031,          // {"Action"} -> {"Ret"}
    kMsgUpgradeStart = 2041,     // {"SessionID","FileSize","FileName"} on a new connection -> {"Ret"};
                                 //   then kMsgUpgradeData frames, then progress frames (1524) until
                                 //   515, 514 or a result code
    kMsgUpgradeData = 2043,      // raw file bytes, no reply
    kMsgSearch = 2061,           // UDP broadcast {} -> {"Ret", device description} per device
    kMsgNetSetNoLogin = 2063,    // UDP broadcast {"Command","Mode","MAC"} + 400-byte block -> {"Ret","MAC"}
};

constexpr uint16_t replyId(uint16_t request) { return uint16_t(request + 1); }

// Body text: JSON, optionally followed by a NUL and binary data.
std::string makeBody(const Json::Value &json, std::string_view binary = {});
struct ParsedBody {
    Json::Value json;
    std::string_view binary;
};
// The JSON object at the start of a body; nullopt when it is not a JSON object.
std::optional<ParsedBody> parseBody(std::string_view body);
std::optional<Json::Value> parseJsonObject(std::string_view text);
std::string compactJson(const Json::Value &v);

// Typed member reads that never throw: a missing or mistyped member gives the fallback.
int jsonInt(const Json::Value &obj, const char *key, int fallback = 0);
int64_t jsonInt64(const Json::Value &obj, const char *key, int64_t fallback = 0);
std::string jsonString(const Json::Value &obj, const char *key, const std::string &fallback = {});
bool jsonBool(const Json::Value &obj, const char *key, bool fallback = false);

} // namespace brevik::sdk
