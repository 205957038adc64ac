/*
 * Login dialog on CDialogWidget without a maximize button, with IP, port, user and password fields
 * in a grid above OK and Cancel. The fields start at fixed defaults and are limited by validators.
 * fields() and setFields move a LoginFields in and out. OK runs the optional m_check on the
 * current fields and accepts only when it returns an empty text; Cancel rejects.
 */
#include "widgets/logindlg.h"

#include "core/appdir.h"
#include "core/dotteddecimal.h"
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

LoginDlg::LoginDlg(QWidget *parent)
    : CDialogWidget(parent, tr("Login"), runtimeDataDirectory() + QLatin1String("/Skin/buttons/"), true)
{
    auto *content = new QFrame(this);
    content->setObjectName(QStringLiteral("DlgTitle"));
    // Gives the content frame the same border as the title; it replaces the base's stylesheet with
    // the same rule.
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
        // Labels go in column 0 and edits in column 1, on grid rows 2 to 5.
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
    // Only text matching dottedDecimalPattern can be typed into the address field.
    m_editIp->setValidator(new QRegularExpressionValidator(QRegularExpression(dottedDecimalPattern()), m_editIp));
    m_editPort->setText(QString::number(kDefaultPort));
    m_editPort->setValidator(new PortValidator(m_editPort));
    m_editUser->setText(QStringLiteral("admin"));
    for (QLineEdit *edit : {m_editUser, m_editPassword}) {
        // setMaxLength caps characters and ByteLengthValidator caps bytes; both are needed because
        // a non-ASCII character can take more than one byte, so kMaxCredentialLength such
        // characters pass the first limit but not the second.
        edit->setMaxLength(kMaxCredentialLength);
        edit->setValidator(new ByteLengthValidator(kMaxCredentialLength, edit));
    }
}

LoginFields LoginDlg::fields() const
{
    // An empty or non-numeric port gives 0 through toInt.
    return {m_editIp->text(), m_editPort->text().toInt(), m_editUser->text(), m_editPassword->text()};
}

void LoginDlg::setFields(const LoginFields &fields)
{
    m_editIp->setText(fields.host);
    m_editPort->setText(QString::number(fields.port));
    m_editUser->setText(fields.userName);
    m_editPassword->setText(fields.password);
}

void LoginDlg::onClick()
{
    reject();
}

void LoginDlg::OnClickedOk()
{
    // Without a check set, OK accepts at once.
    const QString error = m_check ? m_check(fields()) : QString();
    if (!error.isEmpty()) {
        // Over the dialog, which stays open for another try.
        CMessageBox::showCritical(this, tr("Error"), error, tr("OK"));
        return;
    }
    accept();
}
