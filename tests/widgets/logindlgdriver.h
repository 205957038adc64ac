// Drives a LoginDlg through its modal run: fills the edits, presses OK and records the
// message box that a failed login raises, then ends the run with the given button.
#pragma once

#include "widgets/logindlg.h"
#include "widgets/messagebox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

struct LoginAttempt {
    QString ip;
    QString port;
    QString user;
    QString password;
};

struct LoginRun {
    int result = -2;
    bool boxShown = false;
    QString boxTitle;
    QString boxText;
    QStringList boxButtons;
    bool openAfterOk = false;
};

inline QLineEdit *loginEdit(const LoginDlg &dlg, const char *name)
{
    return dlg.findChild<QLineEdit *>(QLatin1String(name));
}

inline QPushButton *loginButton(const LoginDlg &dlg, const char *name)
{
    return dlg.findChild<QPushButton *>(QLatin1String(name));
}

// Presses OK once; a message box is answered with its first button. If the dialog is still
// open afterwards it is cancelled, so the run always ends.
inline LoginRun runLogin(LoginDlg &dlg, const LoginAttempt &attempt)
{
    LoginRun run;
    QTimer::singleShot(0, &dlg, [&] {
        loginEdit(dlg, "editIp")->setText(attempt.ip);
        loginEdit(dlg, "editPort")->setText(attempt.port);
        loginEdit(dlg, "editUser")->setText(attempt.user);
        loginEdit(dlg, "editPassword")->setText(attempt.password);
        // Runs inside the message box's own modal loop, if one opens.
        QTimer::singleShot(0, &dlg, [&] {
            auto *box = qobject_cast<CMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            run.boxShown = true;
            run.boxTitle = box->windowTitle();
            run.boxText = box->text();
            const auto *buttons = box->panel()->findChild<QDialogButtonBox *>(QStringLiteral("msgbox_buttonbox"));
            for (QAbstractButton *b : buttons->buttons())
                run.boxButtons << b->text();
            QTest::mouseClick(buttons->buttons().first(), Qt::LeftButton);
        });
        QTest::mouseClick(loginButton(dlg, "btnOk"), Qt::LeftButton);
        run.openAfterOk = dlg.isVisible();
        if (dlg.isVisible())
            QTest::mouseClick(loginButton(dlg, "btnCancel"), Qt::LeftButton);
    });
    run.result = dlg.exec();
    return run;
}
