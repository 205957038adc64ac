// Helpers for driving a tab in-process: a translator that shows the context each text was
// looked up in, and a search that waits for its end. Dialogs: common/dialogdriver.h.
#pragma once

#include "common/dialogdriver.h"
#include "device/csearchdevicethread.h"
#include "device/ui/devicetablecontroller.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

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
    // A click while the last search's thread is still on its way out would start nothing.
    if (!QTest::qWaitFor([table] { return !table->searchThread()->isRunning(); }, 20000))
        return false;
    QSignalSpy stopped(table->searchThread(), &CSearchDeviceThread::stop);
    button->click();
    if (!stopped.wait(15000))
        return false;
    QCoreApplication::processEvents();
    return true;
}
