// What a device checks in a logo package, and the pictures it keeps once the package is
// burnt.
#pragma once

#include "config.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace devsim {

struct DeviceLogoArea {
    uint32_t start = 0;
    uint32_t end = 0;
};

// The device's own logo flash area, or the one its hardware implies when it reports none.
DeviceLogoArea deviceLogoArea(const DeviceConfig &device);

// The archive's entries are exactly "InstallDesc" and the logo image, in that order; the
// image header carries the area start as load address and its end as entry point, both
// checksums hold, the image is of the device's own file-system type and fits the area.
// 0 or -11805.
int checkLogoPackage(void *zip, std::string_view image, const DeviceConfig &device);

// Unpacks the burnt image's files into dir, replacing what an earlier burn left there.
// Best effort: a device keeps what it can read.
void storeLogoPictures(const std::string &packagePath, const DeviceConfig &device, const std::string &dir);

} // namespace devsim
