#pragma once

#include <QString>

// Text of a login error code, translated in the context of the tab that shows it
// ("UpgradeWidget", "UpgradeLogoWidget" or "SetOEMID").
QString loginErrorText(int code, const char *context);
