#include "widgets/logindlg.h"

#include "core/appdir.h"
#include "device/devicelogin.h"
#include "sdk/sdk.h"
#include "widgets/fieldvalidators.h"
#include "widgets/messagebox.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

const char kDefaultPort[] = "34567";

using brevik::sdk::ErrorTextUse;

constexpr const char *kLoginErrors[] = {
    QT_TRANSLATE_NOOP("LoginDlg", "Network is error"),
    QT_TRANSLATE_NOOP("LoginDlg", "System is busying"),
    QT_TRANSLATE_NOOP("LoginDlg", "Login timeout"),
    QT_TRANSLATE_NOOP("LoginDlg", "Password is error"),
    QT_TRANSLATE_NOOP("LoginDlg", "The user is not existed"),
    QT_TRANSLATE_NOOP("LoginDlg", "The user is locked"),
    QT_TRANSLATE_NOOP("LoginDlg", "The user is in blacklist"),
    QT_TRANSLATE_NOOP("LoginDlg", "The user has logined."),
    QT_TRANSLATE_NOOP("LoginDlg", "Cann't find the device."),
};
static_assert(brevik::sdk::listsEveryText(kLoginErrors, ErrorTextUse::LoginDialog));
const char kUnknownError[] = QT_TRANSLATE_NOOP("LoginDlg", "Unknow Error");

} // namespace

LoginDlg::LoginDlg(QWidget *parent)
    : CDialogWidget(parent, tr("Login"), runtimeDataDirectory() + QLatin1String("/Skin/buttons/"), true)
    , m_devInfo(makeEmptyDevInfo())
{
    auto *content = new QFrame(this);
    content->setObjectName(QStringLiteral("DlgTitle"));
    setStyleSheet(QStringLiteral("#DlgTitle{border:1px solid rgb(40,40,40);}"));

    m_btnOk = new QPushButton(tr("OK"), content);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnOk->setMaximumWidth(75);
    m_btnCancel = new QPushButton(tr("Cancel"), content);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setMaximumWidth(75);

    auto makeEdit = [content](const char *objectName) {
        auto *edit = new QLineEdit(content);
        edit->setObjectName(QLatin1String(objectName));
        return edit;
    };
    m_editIp = makeEdit("editIp");
    m_editPort = makeEdit("editPort");
    m_editUser = makeEdit("editUser");
    m_editPassword = makeEdit("editPassword");
    m_editPassword->setEchoMode(QLineEdit::Password);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(30, 10, 30, 10);
    grid->setSpacing(10);
    const QString labels[] = {tr("IP Address"), tr("Port"), tr("User Name"), tr("Password")};
    QLineEdit *const edits[] = {m_editIp, m_editPort, m_editUser, m_editPassword};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(labels[i], content), i + 2, 0);
        grid->addWidget(edits[i], i + 2, 1);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    buttons->addStretch();

    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->addLayout(grid);
    contentLayout->addLayout(buttons);

    addWidget(content);
    resize(300, 128);

    connect(m_btnOk, &QPushButton::clicked, this, &LoginDlg::OnClickedOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &LoginDlg::onClick);

    m_editIp->setText(QStringLiteral("192.168.1.10"));
    m_editIp->setValidator(new QRegularExpressionValidator(QRegularExpression(dottedDecimalPattern()), m_editIp));
    m_editPort->setText(QLatin1String(kDefaultPort));
    m_editPort->setValidator(new PortValidator(m_editPort));
    m_editUser->setText(QStringLiteral("admin"));
    for (QLineEdit *edit : {m_editUser, m_editPassword}) {
        edit->setMaxLength(kMaxCredentialLength);
        edit->setValidator(new ByteLengthValidator(kMaxCredentialLength, edit));
    }
}

void LoginDlg::showRecord()
{
    if (!m_editMode) {
        m_editPort->setText(QLatin1String(kDefaultPort));
        return;
    }
    m_editIp->setText(QString::fromLocal8Bit(m_devInfo.ip, qstrnlen(m_devInfo.ip, sizeof m_devInfo.ip)));
    m_editPort->setText(QString::number(m_devInfo.port));
    m_editUser->setText(QString::fromLocal8Bit(
        m_devInfo.userName, qstrnlen(m_devInfo.userName, sizeof m_devInfo.userName)));
    m_editPassword->setText(QString::fromLocal8Bit(
        m_devInfo.password, qstrnlen(m_devInfo.password, sizeof m_devInfo.password)));
}

QString LoginDlg::getLoginErrorString(int nError)
{
    const char *text = brevik::sdk::errorText(nError, ErrorTextUse::LoginDialog);
    return tr(text ? text : kUnknownError);
}

void LoginDlg::onClick()
{
    reject();
}

void LoginDlg::OnClickedOk()
{
    const QString strUser = m_editUser->text();
    const QString strPassword = m_editPassword->text();
    if (m_editMode) {
        copyField(m_devInfo.userName, strUser.toLocal8Bit().constData());
        copyField(m_devInfo.password, strPassword.toLocal8Bit().constData());
        accept();
        return;
    }
    loginNewDevice(strUser, strPassword);
}

void LoginDlg::loginNewDevice(const QString &strUser, const QString &strPassword)
{
    int32_t nError = 0;
    if (!loginTypedDevice({m_editIp->text(), m_editPort->text().toInt(), strUser, strPassword}, m_devInfo, &nError)) {
        // The dialog is the active window while its OK button is being pressed.
        CMessageBox::showCritical(this, tr("Error"), getLoginErrorString(nError), tr("OK"));
        return;
    }
    accept();
}
