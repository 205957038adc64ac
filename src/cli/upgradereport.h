// The JSON report of a companion batch upgrade, and reading back which devices failed.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>

#include <vector>

struct DeviceReport {
    QString ip;
    QString mac;
    QString cloudId;
    struct Status {
        QDateTime time;
        QString text;
    };
    std::vector<Status> statuses;
    QString finalText;
    bool success = false;
    double elapsedSeconds = 0;
    QString package;  // file name of the package the device was given; empty when none
};

struct BatchReport {
    QString package;
    QString hardware;
    QDateTime start;
    QDateTime end;
    std::vector<DeviceReport> devices;
};

// The report as a JSON document: the file of --report and the output of --json alike.
QJsonObject batchReportJson(const BatchReport &report);

// The keys of that document, for the command table's reference text.
const char *batchReportKeys();

// Writes the report; false with a reason when the file cannot be written.
bool writeBatchReport(const BatchReport &report, const QString &path, QString *error);

// MACs of the devices an earlier report shows as not upgraded; false with a reason when
// the report cannot be read.
bool failedDevicesOf(const QString &path, QStringList *macs, QStringList *ips, QString *error);

// The closing table of a companion batch: address, MAC, seconds and final text per device.
void printBatchSummary(FILE *out, const std::vector<DeviceReport> &devices);
