/*
 * Connects a LoginDlg to a DEV_INFO record: each constructor fills the dialog's fields and
 * installs a check run on OK, which logs in (add) or copies the typed credentials (edit); an empty
 * returned text lets the dialog accept.
 */
#include "device/ui/logindlgrecord.h"

#include "device/devicelogin.h"
#include "device/logintexts.h"
#include "widgets/logindlg.h"

namespace {

QString fieldText(const char *field, std::size_t size)
{
    // The record's char fields need not end in a NUL; qstrnlen stops at the field's size.
    return QString::fromLocal8Bit(field, qsizetype(qstrnlen(field, uint(size))));
}

} // namespace

LoginDlgRecord::LoginDlgRecord(LoginDlg &dialog)
    : m_record(makeEmptyDevInfo())
{
    LoginFields shown = dialog.fields();
    shown.port = LoginDlg::kDefaultPort;
    dialog.setFields(shown);
    dialog.setCheck([this](const LoginFields &typed) {
        int32_t error = 0;
        if (loginTypedDevice({typed.host, typed.port, typed.userName, typed.password}, m_record, &error))
            return QString();
        return loginDialogErrorText(error);
    });
}

LoginDlgRecord::LoginDlgRecord(LoginDlg &dialog, const DEV_INFO &row)
    : m_record(row)
{
    dialog.setFields({fieldText(row.ip, sizeof row.ip), row.port, fieldText(row.userName, sizeof row.userName),
                      fieldText(row.password, sizeof row.password)});
    dialog.setCheck([this](const LoginFields &typed) {
        // Only the credentials are taken over; an address or port changed in the dialog is
        // dropped.
        copyField(m_record.userName, typed.userName.toLocal8Bit().constData());
        copyField(m_record.password, typed.password.toLocal8Bit().constData());
        return QString();
    });
}
