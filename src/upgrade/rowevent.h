// What happened to one row of an upgrade batch, as the engine and the progress channel
// report it. Texts are made only at the edge: rowEventText() turns an event into the
// status text a tab shows for it (and DeviceStore keeps); the companion reads the events.
#pragma once

#include <QMetaType>
#include <QString>

struct RowEvent {
    enum class Kind {
        LoggedIn,              // "Login Success"
        ConfigImported,        // "ImportConfigSuccess"
        ConfigImportFailed,    // "ImportConfigFailed"
        Started,               // "Start Upgrade"
        Sending,               // value: percent of the file sent
        Burning,               // value: the device's percent
        ChannelConnectFailed,  // value: the system's error number
        ChannelWaitFailed,     // value: the system's error number
        ChannelReceiveFailed,  // value: the system's error number
        Ended,                 // outcome says how; value: its code where it has one
    };
    enum class Outcome {
        None,             // not an end
        Success,          // the SDK's or the device's own success
        Failure,          // the SDK's failure (-2) or the device's 514
        ResultCode,       // value: the upgrade's result code (below -2)
        LoginFailed,      // value: the login error
        InvalidHardware,  // the device is not the package's hardware
        StartFailed,      // value: the library's error of the upgrade start
        NoPackage,        // detail: the device's hardware, which no package of the folder names
    };

    int row = -1;
    Kind kind = Kind::LoggedIn;
    Outcome outcome = Outcome::None;
    int value = 0;
    QString detail;

    static RowEvent phase(int row, Kind kind, int value = 0) { return {row, kind, Outcome::None, value, {}}; }
    static RowEvent end(int row, Outcome outcome, int code = 0) { return {row, Kind::Ended, outcome, code, {}}; }
    static RowEvent noPackage(int row, const QString &hardware)
    {
        return {row, Kind::Ended, Outcome::NoPackage, 0, hardware};
    }
    bool isEnd() const { return kind == Kind::Ended; }
    bool succeeded() const { return outcome == Outcome::Success; }
    // The percentage the event shows, -1 when it shows none.
    int percent() const;
    // The result code a failed end carries (upgrade result, login error, start error);
    // 0 when it has none.
    int code() const;
};

Q_DECLARE_METATYPE(RowEvent)

// The status text of an event, translated in a tab's context ("UpgradeWidget" or
// "UpgradeLogoWidget").
QString rowEventText(const RowEvent &event, const char *context);
// The same per tab.
QString upgradeTabRowText(const RowEvent &event);
QString logoTabRowText(const RowEvent &event);
