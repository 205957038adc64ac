// An IPv4 address as the operator types it: the login dialog's address check and the
// login's reading of a typed address as decimal share this pattern.
#pragma once

#include <QString>

// Four dotted decimal parts, each 0..255.
inline QString dottedDecimalPattern()
{
    return QStringLiteral(R"(((2[0-4]\d|25[0-5]|[01]?\d\d?)\.){3}(2[0-4]\d|25[0-5]|[01]?\d\d?))");
}
