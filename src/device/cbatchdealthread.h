// Runs one command over a set of devices, one after the other, on its own thread:
// command 1 resets the configuration to defaults, command 2 reboots. Each device's
// outcome is one message() signal.
//
// Thread contract: addDevice/setCmd/setWaitTime only while the thread is not running
// (the owner refuses a new batch until then); run() owns the copies while it runs.
#pragma once

#include "device/devinfo.h"

#include <QString>
#include <QThread>

#include <map>
#include <memory>

class CBatchDealThread : public QThread
{
    Q_OBJECT
public:
    enum Command { ResetConfig = 1, Reboot = 2 };

    explicit CBatchDealThread(QObject *parent = nullptr);
    ~CBatchDealThread() override;

    void setCmd(int nCmd) { m_nCmd = nCmd; }
    void setWaitTime(int nWaitTime) { m_nWaitTime = nWaitTime; }
    int waitTime() const { return m_nWaitTime; }
    // Keeps a copy of the record under the next key.
    void addDevice(const DEV_INFO *info);
    int deviceCount() const { return int(m_devices.size()); }

signals:
    // nIndex: the record's rowIndex; nCmd: 0 for a failed login, else the command.
    void message(int ret, int nError, int nIndex, int nCmd);

protected:
    void run() override;

private:
    int m_nCmd = 0;
    int m_nWaitTime = 8000;
    std::map<int, std::unique_ptr<DEV_INFO>> m_devices;
};

// The row text of one message(), translated in the given context; success tells whether
// the device did what was asked (a reboot or reset that timed out did).
QString batchResultText(int ret, int nError, int nCmd, const char *context, bool *success);
