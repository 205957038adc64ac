// Logging in to a device typed in by address, as the add dialog does: the typed host is
// resolved without holding the caller past a bound, the login fills the record, and the
// device's network settings follow.
#pragma once

#include "core/dotteddecimal.h"
#include "device/devinfo.h"

#include <QString>

#include <cstdint>

// How long a typed host name may take to resolve before the text is used as typed; the
// system resolver alone may wait many seconds for a name server that does not answer.
constexpr int kHostLookupWaitMs = 3000;

// The address to log in to. A complete dotted-decimal text is read as decimal (the system
// resolver would read "192.168.001.010" as octal and reach 192.168.1.8); anything else is
// looked up on a thread of its own: its first IPv4 address, or the text as typed when the
// lookup fails or has not answered within waitMs.
QString resolveLoginHost(const QString &host, int waitMs = kHostLookupWaitMs);

struct TypedLogin {
    QString host;
    int port = 0;
    QString userName;
    QString password;
};

// Fills the record's address (resolved), port and credentials from the typed fields and
// logs in. On success the record holds the login handle and the login output, and the
// network settings (configuration command 20) are read into netConfig.net; their result
// is not checked. On failure *error holds the library's code and loginId stays below 1.
bool loginTypedDevice(const TypedLogin &typed, DEV_INFO &dev, int32_t *error);
