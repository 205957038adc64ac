// Asks for a device's address, port, user name and password. The dialog only collects the
// fields: OK hands them to the caller's check, where the device layer logs in or takes the
// credentials over. A text from the check is shown in the error box and keeps the dialog
// open for another try; an empty one accepts it.
#pragma once

#include "widgets/dialogwidget.h"

#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

struct LoginFields {
    QString host;  // as typed: an address or a host name
    int port = 0;  // an empty port reads as 0
    QString userName;
    QString password;
};

class LoginDlg : public CDialogWidget
{
    Q_OBJECT
public:
    // The record fields hold 12 bytes with their terminator.
    static constexpr int kMaxCredentialLength = 11;
    static constexpr int kDefaultPort = 34567;

    // The typed fields on OK; returns the error text to show, or an empty text to accept.
    using Check = std::function<QString(const LoginFields &)>;

    explicit LoginDlg(QWidget *parent = nullptr);

    // Without a check OK accepts at once.
    void setCheck(Check check) { m_check = std::move(check); }
    LoginFields fields() const;
    void setFields(const LoginFields &fields);

public slots:
    void OnClickedOk();
    void onClick();

private:
    Check m_check;
    QPushButton *m_btnOk;
    QPushButton *m_btnCancel;
    QLineEdit *m_editIp;
    QLineEdit *m_editPort;
    QLineEdit *m_editUser;
    QLineEdit *m_editPassword;
};
