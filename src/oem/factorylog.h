// Factory records: one line per provisioned device, appended to the day's queue file
// below "<app>/oemidupload/unupload/", with a check code the record server recomputes.
//
// All functions are safe to call from any thread. A record is on disk (written, flushed,
// synced) before writeLogRecord returns true.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// "<app>/oemidupload", "<app>/oemidupload/unupload", "<app>/oemidupload/upload"
QString uploadRootDir(const QString &appDir);
QString queueDir(const QString &appDir);
QString archiveDir(const QString &appDir);

// Creates the three directories when none of them exists; returns `dirsOk`: true when at
// least one existed already or all three were created.
bool ensureUploadDirs(const QString &appDir);

// Hardware address of the first running interface that has one (loopback excluded),
// without ":"; empty when there is none.
QString getPcMac();

// Constants of the check code, shared with the record server (settings with defaults).
struct CheckCodeParams {
    qint64 weightHour = 3607;
    qint64 weightMinute = 61;
    qint64 weightSecond = 7;
    qint64 modulus = 9973;  // at least 1
    qint64 mapHigh = 256;
    qint64 mapLow = 1;
    qint64 mapOffset = 0;

    static CheckCodeParams fromSettings();
};

// Check code of the fields at the given time of day: 16 upper-case hexadecimal digits.
QString checkCodeAt(const QString &serial, const QString &pcMac, const QString &oemId, int hour, int minute,
                    int second, const CheckCodeParams &params = CheckCodeParams::fromSettings());

// Check code of this moment; fills `burnTime` with the same moment ("2020-07-24 09-05-03").
QString makeCheckCode(const QString &serial, const QString &pcMac, const QString &oemId, QString *burnTime);

// "2020-07-24" and "2020-07-24 09-05-03"
QString recordDateText(const QDate &date);
QString burnTimeText(const QDateTime &moment);

// Daily file name: PC MAC + date + ".log" ("0012ab34cd562020-07-24.log", or "2020-07-24.log").
QString dailyLogName(const QString &pcMac, const QDate &date);

// Why these fields cannot make a record line: one of them holds a comma (the separator), a
// line break or another control character. Empty when they can. The text names the field
// and is translated in the context SetOEMID ("the cloud ID holds a comma").
QString recordFieldsProblem(const QString &cloudId, const QString &devMac, const QString &oemId,
                            const QString &pcMac);

// Appends the factory record of one device (its cloud ID, its MAC text as the search
// reported it, the OEM ID written) to today's queue file. On failure returns false and
// sets `error` to the text for the operator ("Creat logfile Failed", context SetOEMID).
bool writeLogRecord(const QString &cloudId, const QString &devMac, const QString &oemId, const QString &appDir,
                    QString *error = nullptr);

// The same with the PC MAC and the moment given; `line` receives the record written.
bool writeLogRecordAt(const QString &cloudId, const QString &devMac, const QString &oemId, const QString &appDir,
                      const QString &pcMac, const QDateTime &moment, QString *error = nullptr,
                      QString *line = nullptr);
