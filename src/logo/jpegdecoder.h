// JPEG logo check: a full libjpeg decode whose fatal errors become a failed result
// instead of ending the process.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

struct JpegLogoInfo {
    bool ok = false;
    int width = 0;   // output width rounded down to an even number
    int height = 0;
};

JpegLogoInfo decodeJpegLogo(const QString &path);

// The same decode over bytes in memory.
JpegLogoInfo decodeJpegData(const std::uint8_t *data, std::size_t size);
