#pragma once

#include <QString>

// Text of an upgrade result code, translated in the tab's context.
QString upgradeErrorText(int code, const char *context);
