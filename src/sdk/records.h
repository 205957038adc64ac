// Conversions between the devices' JSON descriptions and the fixed records of sdk_types.h.
#pragma once

#include "sdk/sdk_types.h"

#include <json/json.h>

namespace brevik::sdk {

// Copies text into a fixed field, cut to leave a terminator.
void copyText(char *dst, std::size_t size, const std::string &src);
// "YYYY-MM-DD" (anything may follow); false when the text holds no such date.
bool parseBuildDate(const std::string &text, int &year, int &month, int &day);

void fillDeviceInfo(const Json::Value &loginReply, SDK_DEVICE_INFO &out);
// A search answer as a record; false when the answer lacks a valid address or MAC.
bool fillSearchRecord(const Json::Value &answer, SDK_SEARCH_RECORD &out);

} // namespace brevik::sdk
