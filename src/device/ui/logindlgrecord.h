// The device record behind a login dialog: the dialog collects the fields, this logs in.
// Add mode: OK logs in to the typed device (loginTypedDevice) and the dialog is accepted
// only after a successful login; the record then holds the address, port, credentials,
// login handle, login output and network settings. Edit mode: the dialog shows the row's
// record and OK takes over only the user name and password; the caller logs in.
// Lives as long as the dialog's run: the dialog's check refers to it.
#pragma once

#include "device/devinfo.h"

class LoginDlg;

class LoginDlgRecord
{
public:
    // Add mode: the dialog proposes the default port.
    explicit LoginDlgRecord(LoginDlg &dialog);
    // Edit mode on a copy of the row's record.
    LoginDlgRecord(LoginDlg &dialog, const DEV_INFO &row);
    LoginDlgRecord(const LoginDlgRecord &) = delete;
    LoginDlgRecord &operator=(const LoginDlgRecord &) = delete;

    const DEV_INFO &record() const { return m_record; }

private:
    DEV_INFO m_record;
};
