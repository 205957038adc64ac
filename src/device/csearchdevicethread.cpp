#include "device/csearchdevicethread.h"

#include "device/searchresults.h"

#include <QDebug>

#include <vector>

CSearchDeviceThread::CSearchDeviceThread(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("search"));  // in the log
    // Under its own name, so the record crosses threads in queued signals.
    qRegisterMetaType<SDK_SEARCH_RECORD>("SDK_SEARCH_RECORD");
}

CSearchDeviceThread::~CSearchDeviceThread()
{
    // A pass ends by itself within its wait; the owner goes away only after it.
    wait();
}

void CSearchDeviceThread::run()
{
    std::vector<SDK_SEARCH_RECORD> records;
    if (searchDevicesOrdered(searchWaitMs, records)) {
        qDebug() << QStringLiteral("search device:%1").arg(records.size());
        for (const SDK_SEARCH_RECORD &record : records)
            emit deviceSearch(record);
    }
    emit stop();
}
