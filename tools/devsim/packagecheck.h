// What a device checks in a received upgrade file before it burns anything.
#pragma once

#include "config.h"

#include <string>
#include <string_view>

namespace devsim {

// 0 when the device would burn the file, else -11805 (broken package) or -11807 (another
// device's hardware).
int checkPackage(const std::string &path, const DeviceConfig &device);

} // namespace devsim
