// Helpers for driving a tab in-process: answering its message boxes, a translator that
// shows the context each text was looked up in, and a search that waits for its end.
#pragma once

#include "common/dialogdriver.h"
#include "device/csearchdevicethread.h"
#include "device/ui/devicetablecontroller.h"
#include "widgets/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>

struct ShownBox {
    QString title;
    QString text;
    QStringList buttons;
};

// While it lives, records every message box (ours or Qt's) that opens and answers it
// with its first button.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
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
            QList<QAbstractButton *> buttons;
            QString text;
            if (auto *ours = qobject_cast<CMessageBox *>(w)) {
                buttons = ours->panel()->findChild<QDialogButtonBox *>(QStringLiteral("msgbox_buttonbox"))->buttons();
                text = ours->text();
            } else if (auto *qt = qobject_cast<QMessageBox *>(w)) {
                buttons = qt->buttons();
                text = qt->text();
            } else {
                continue;
            }
            ShownBox box{w->windowTitle(), text, {}};
            for (QAbstractButton *b : buttons)
                box.buttons << b->text();
            shown << box;
            if (!buttons.isEmpty())
                buttons.first()->click();
        }
    }
    QTimer m_timer;
};

// Translates every text to "context|source", so a test sees the context it was looked up in.
class ContextTagger : public QTranslator
{
public:
    ContextTagger() { QCoreApplication::installTranslator(this); }
    ~ContextTagger() override { QCoreApplication::removeTranslator(this); }
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return QLatin1String(context) + QLatin1Char('|') + QString::fromUtf8(source);
    }
};

// Presses the tab's search button and waits for the search thread's end; simulated
// devices answer at once, so the tab's five-second wait is shortened.
inline bool searchWith(DeviceTableController *table, QPushButton *button)
{
    table->searchThread()->setWaitTime(1200);
    QSignalSpy stopped(table->searchThread(), &CSearchDeviceThread::stop);
    button->click();
    if (!stopped.wait(15000))
        return false;
    QCoreApplication::processEvents();
    return true;
}
