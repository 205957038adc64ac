// Drives modal dialogs from GUI tests. A modal dialog runs its own event loop inside the
// call that opened it, so a test acts on it from a timer that fires in that loop:
//   onNextDialog<T>  runs an action on the next visible window of type T;
//   BoxAnswerer      records every message box (ours or Qt's) and answers it;
//   fillLogin/runLogin  type into the login dialog and press its buttons.
#pragma once

#include "widgets/logindlg.h"
#include "widgets/messagebox.h"

#include <algorithm>
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

// Gives up after giveUpMs when no such window shows (a test that expects none).
template <typename T>
void onNextDialog(std::function<void(T *)> act, int giveUpMs = 15000)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QElapsedTimer age;
    age.start();
    QObject::connect(timer, &QTimer::timeout, [timer, act, age, giveUpMs] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<T *>(w); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(d);
                return;
            }
        }
        if (age.elapsed() > giveUpMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// What a message box showed, and where.
struct ShownBox {
    QString title;
    QString text;
    QStringList buttons;
    bool themed = false;  // the program's own box, not the toolkit's
    QRect area;           // the box's window on the screen (the overlay of ours)
    QRect panel;          // ours: the panel with the text and buttons, on the screen
    QRect owner;          // the window the box belongs to, on the screen; null without one
};

// The buttons of a message box, ours or Qt's, in their order; none for another window.
inline QList<QAbstractButton *> messageBoxButtons(QWidget *w)
{
    if (auto *ours = qobject_cast<CMessageBox *>(w))
        return ours->panel()->findChild<QDialogButtonBox *>(QStringLiteral("msgbox_buttonbox"))->buttons();
    if (auto *qt = qobject_cast<QMessageBox *>(w))
        return qt->buttons();
    return {};
}

inline std::optional<ShownBox> readMessageBox(QWidget *w)
{
    QString text;
    if (auto *ours = qobject_cast<CMessageBox *>(w))
        text = ours->text();
    else if (auto *qt = qobject_cast<QMessageBox *>(w))
        text = qt->text();
    else
        return std::nullopt;
    ShownBox box{w->windowTitle(), text, {}, false, w->geometry(), {}, {}};
    for (QAbstractButton *b : messageBoxButtons(w))
        box.buttons << b->text();
    if (auto *ours = qobject_cast<CMessageBox *>(w)) {
        box.themed = true;
        box.panel = QRect(ours->panel()->mapToGlobal(QPoint(0, 0)), ours->panel()->size());
    }
    if (QWidget *parent = w->parentWidget())
        box.owner = QRect(parent->window()->mapToGlobal(QPoint(0, 0)), parent->window()->size());
    return box;
}

// Answers the next themed message box with the button of that text; its text goes to *asked.
inline void answerNextBox(const QString &button, QString *asked)
{
    onNextDialog<CMessageBox>([button, asked](CMessageBox *box) {
        *asked = box->text();
        for (QAbstractButton *b : messageBoxButtons(box))
            if (b->text() == button)
                b->click();
    });
}

// While it lives, records every message box that opens and answers it.
class BoxAnswerer : public QObject
{
public:
    // Presses the button of that text, or the first button when none is named or found.
    explicit BoxAnswerer(const QString &button = QString())
        : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::answer);
        m_timer.start(10);
    }
    QList<ShownBox> shown;

private:
    void answer()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            const std::optional<ShownBox> box = readMessageBox(w);
            if (!box)
                continue;
            shown << *box;
            const QList<QAbstractButton *> buttons = messageBoxButtons(w);
            auto named = std::find_if(buttons.begin(), buttons.end(),
                                      [this](QAbstractButton *b) { return b->text() == m_button; });
            if (named != buttons.end())
                (*named)->click();
            else if (!buttons.isEmpty())
                buttons.first()->click();
        }
    }
    QString m_button;
    QTimer m_timer;
};

// The login dialog.

struct LoginAttempt {
    QString ip;  // a null text keeps the address shown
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

// Types into the edits; a null ip or port keeps what the dialog shows.
inline void fillLogin(LoginDlg &dlg, const LoginAttempt &attempt)
{
    if (!attempt.ip.isNull())
        loginEdit(dlg, "editIp")->setText(attempt.ip);
    if (!attempt.port.isNull())
        loginEdit(dlg, "editPort")->setText(attempt.port);
    loginEdit(dlg, "editUser")->setText(attempt.user);
    loginEdit(dlg, "editPassword")->setText(attempt.password);
}

inline void pressLoginOk(LoginDlg &dlg)
{
    loginButton(dlg, "btnOk")->click();
}

// Runs the dialog modally and presses OK once; a message box is answered with its first
// button. If the dialog is still open afterwards it is cancelled, so the run always ends.
inline LoginRun runLogin(LoginDlg &dlg, const LoginAttempt &attempt)
{
    LoginRun run;
    QTimer::singleShot(0, &dlg, [&] {
        fillLogin(dlg, attempt);
        BoxAnswerer boxes;  // answers inside the message box's own modal loop
        QTest::mouseClick(loginButton(dlg, "btnOk"), Qt::LeftButton);
        if (!boxes.shown.isEmpty()) {
            run.boxShown = true;
            run.boxTitle = boxes.shown.first().title;
            run.boxText = boxes.shown.first().text;
            run.boxButtons = boxes.shown.first().buttons;
        }
        run.openAfterOk = dlg.isVisible();
        if (dlg.isVisible())
            QTest::mouseClick(loginButton(dlg, "btnCancel"), Qt::LeftButton);
    });
    run.result = dlg.exec();
    return run;
}
