#include "device/csearchdevicethread.h"

#include "device/searchresults.h"
#include "sdk/sdk.h"

#include <QDebug>

#include <vector>

CSearchDeviceThread::CSearchDeviceThread(QObject *parent)
    : QThread(parent)
{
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
    std::vector<char> buffer(SDK_SEARCH_BUFFER_SIZE, 0);
    int32_t byteCount = 0;
    const bool ok = SdkSearchDevices(buffer.data(), SDK_SEARCH_BUFFER_SIZE, &byteCount, searchWaitMs);
    qDebug() << QStringLiteral("search device:%1").arg(byteCount / int(sizeof(SDK_SEARCH_RECORD)));
    if (ok && byteCount > 0) {
        for (const SDK_SEARCH_RECORD &record : orderSearchResults(buffer.data(), byteCount))
            emit deviceSearch(record);
    }
    emit stop();
}
