// One provisioning run of the OEM ID tab, without widgets: for every row of the device
// table log in, read the OEM ID, write the product's OEM ID through the OEM cipher and
// verify it, switch H.265X off, and leave each result as text in the row (column 2, the
// H.265X result in column 3). The tab and `brevikctl provision` both drive it.
//
// Threads: configure and ask refusal() on the owner's thread; run() works on the calling
// thread, start() on a worker thread of its own. Only one run at a time; the store must
// outlive the provisioner. Every cell write goes through DeviceStore::setCellText.
#pragma once

#include "oem/oemcipher.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

class DeviceStore;
struct DEV_INFO;

struct ProvisionOptions {
    bool setOemId = false;     // "SetOEMID": write the product's OEM ID
    bool allowRepeat = false;  // "allowrepeat": also to devices that already carry one
    bool h264 = false;         // "265X->264": switch H.265X off
    bool modifyIp = false;     // IP conflict repair before each device
};

// What the factory record of a verified write is made from.
struct ProvisionedDevice {
    int row = -1;
    QString ip;
    QString cloudId;
    QString mac;     // as the search reported it, with ":"
    QString oemId;
};

// Appends one factory record; false with a reason when it could not.
using RecordWriter = std::function<bool(const ProvisionedDevice &device, QString *error)>;
// Why the device's factory record could never be written (a field no record line can
// hold); empty when it can. Asked before the OEM ID goes out, so no device carries an ID
// without its record.
using RecordCheck = std::function<QString(const ProvisionedDevice &device)>;

// Why a whole run is refused, as the box that says so.
struct ProvisionRefusal {
    bool warning = false;          // warning box; information box otherwise
    QString title;                 // untranslated short word
    QString text;
    bool showOemIdInLabel = false; // the OEM ID label shows the OEM ID first
};

// How one row ended, for callers that report more than texts.
struct RowOutcome {
    bool oemIdIsProducts = false;  // carries the product's own ID now: written, or it had it already
    bool h264Switched = false;
};

// Whether a row got everything asked. A device that kept another maker's ID ("OEMID
// Repeat") did not; one without an outcome (never worked) did not either.
bool provisionSucceeded(const ProvisionOptions &options, const RowOutcome &outcome);
bool provisionSucceeded(const ProvisionOptions &options, const std::map<int, RowOutcome> &outcomes, int row);

class OemProvisioner : public QObject
{
    Q_OBJECT
public:
    explicit OemProvisioner(DeviceStore &store, QObject *parent = nullptr);
    ~OemProvisioner() override;  // waits for a run on the worker thread

    // The product database's outcome (oemId, dbState, dbError).
    void setProductInfo(const QString &oemId, const QString &dbState, const QByteArray &dbError);
    // Whether the factory record folders are usable, where records go, and what they can hold.
    void setFactoryLog(bool dirsOk, RecordWriter writer, RecordCheck check = {});
    void setKeyPositions(const oem::KeyPositions &positions) { m_positions = positions; }
    // The positions from the settings; the default when the setting is not six numbers 0..15.
    static oem::KeyPositions keyPositionsFromSettings();

    QString oemId() const { return m_oemId; }

    // The first reason to refuse a run, in the order the operator learns of them.
    std::optional<ProvisionRefusal> refusal() const;

    // Works on every row of the store, or on the rows given (no refusal check; ask
    // refusal() first).
    void run(const ProvisionOptions &options);
    void run(const ProvisionOptions &options, const std::vector<int> &rows);
    // The same on a worker thread; finished() follows. False while a run is going.
    bool start(const ProvisionOptions &options);
    bool start(const ProvisionOptions &options, const std::vector<int> &rows);
    bool isRunning() const { return m_running; }
    void wait();

    std::map<int, RowOutcome> outcomes() const { return m_outcomes; }

    // The device steps of one row.
    void readDeviceOemId(int row);
    void writeOemId(int row);
    void rereadDeviceOemId(int row);
    void switchToH264(int row);

    QString devOemId;     // before the write: the ID, "000" for none, "err", empty when unread
    QString rereadOemId;  // after the write; "0" when the read-back failed
    bool loggedIn = false;

signals:
    // A verified device whose factory record could not be appended; the run goes on.
    void recordWriteFailed(int row, const QString &error);
    // A row is done, as provisionSucceeded judges it; from the run's thread.
    void rowEnded(int row, bool success);
    void finished();

private:
    void setCellText(int row, int column, const QString &text);
    void runRow(int row, const ProvisionOptions &options);
    ProvisionedDevice provisionedDevice(int row, const DEV_INFO &record) const;

    DeviceStore &m_store;
    QString m_oemId = QStringLiteral("000");
    QString m_dbState = QStringLiteral("ok");
    QByteArray m_dbError;
    bool m_dirsOk = false;
    RecordWriter m_writer;
    RecordCheck m_check;
    oem::KeyPositions m_positions = oem::kDefaultKeyPositions;
    std::map<int, RowOutcome> m_outcomes;
    bool m_lastWriteVerified = false;
    bool m_lastSwitchAccepted = false;
    std::thread m_worker;
    std::atomic<bool> m_running{false};
};
