// Asks for a device's address, port, user name and password. Add mode logs in through the
// device layer (loginTypedDevice) and is accepted only after a successful login; edit mode
// only takes over user name and password.
#pragma once

#include "device/devinfo.h"
#include "widgets/dialogwidget.h"

class QLineEdit;
class QPushButton;

class LoginDlg : public CDialogWidget
{
    Q_OBJECT
public:
    // The record fields hold 12 bytes with their terminator.
    static constexpr int kMaxCredentialLength = 11;

    explicit LoginDlg(QWidget *parent = nullptr);

    void setEditMode(bool bEdit) { m_editMode = bEdit; }
    bool isEditMode() const { return m_editMode; }
    const DEV_INFO &record() const { return m_devInfo; }
    // Edit mode: the caller hands in the row's record before showRecord().
    void setRecord(const DEV_INFO &info) { m_devInfo = info; }

    // Fills the edits from the record in edit mode; in add mode proposes the default port.
    void showRecord();

    // The dialog's variant of the login error texts.
    static QString getLoginErrorString(int nError);

public slots:
    void OnClickedOk();
    void onClick();

private:
    void loginNewDevice(const QString &strUser, const QString &strPassword);

    bool m_editMode = false;
    DEV_INFO m_devInfo;
    QPushButton *m_btnOk;
    QPushButton *m_btnCancel;
    QLineEdit *m_editIp;
    QLineEdit *m_editPort;
    QLineEdit *m_editUser;
    QLineEdit *m_editPassword;
};
