#pragma once

#include <QString>

// Text of a login error code, translated in the context of the tab that shows it
// ("UpgradeWidget", "UpgradeLogoWidget" or "SetOEMID").
QString loginErrorText(int code, const char *context);

// The login dialog's variant of the same table, in its context ("LoginDlg"): "The user has
// logined." and "Cann't find the device." end with a full stop.
QString loginDialogErrorText(int code);
