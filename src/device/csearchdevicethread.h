#pragma once

#include "sdk/sdk_types.h"

#include <QMetaType>
#include <QThread>

Q_DECLARE_METATYPE(SDK_SEARCH_RECORD)

// One LAN search per start(): answers de-duplicated by MAC, ordered by IP text, each
// delivered as a copy through deviceSearch(), then stop().
class CSearchDeviceThread : public QThread
{
    Q_OBJECT
public:
    explicit CSearchDeviceThread(QObject *parent = nullptr);
    ~CSearchDeviceThread() override;

    void setWaitTime(int milliseconds) { searchWaitMs = milliseconds; }

signals:
    void deviceSearch(SDK_SEARCH_RECORD record);
    void stop();

protected:
    void run() override;

private:
    int searchWaitMs = 2000;
};
