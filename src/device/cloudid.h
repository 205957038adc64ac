#pragma once

#include "sdk/sdk_types.h"

#include <QString>

// Cloud identifier for a device that reports none: MD5 over the MAC (as a 48-bit number
// plus 5, written as 12 lowercase hex digits); bytes 4..11 of the digest in hex.
QString deriveCloudId(const QString &macText);

// The identifier a search record shows: its own cloud serial (first 32 characters) or
// the one derived from its MAC.
QString cloudIdOf(const SDK_SEARCH_RECORD &record);
