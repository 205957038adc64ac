#pragma once

#include <QString>

// Directory every run-time file is found in, without a trailing separator: the
// executable's directory, or BREVIK_APP_DIR when set (tests, read-only installs).
QString applicationDirectory();
