/*
 * Turns a batch's results into the report JSON, writes it to a file, reads back a report's failed
 * devices, and prints a plain summary table. batchReportJson is the one place the JSON shape is
 * made: the writer uses it, and the keys text of batchReportKeys describes it. failedDevicesOf
 * relies only on the devices, mac, ip and success keys.
 */
#include "cli/upgradereport.h"

#include "upgrade/ziputil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
QString isoTime(const QDateTime &t)
{
    // Local time in ISO 8601 with milliseconds, as the keys text states.
    return t.toString(Qt::ISODateWithMs);
}
} // namespace

QJsonObject batchReportJson(const BatchReport &report)
{
    QJsonArray devices;
    // Devices keep the order of the report's vector, and statuses keep the order in which they
    // were recorded.
    for (const DeviceReport &d : report.devices) {
        QJsonArray statuses;
        for (const auto &s : d.statuses)
            statuses.append(QJsonObject{{"time", isoTime(s.time)}, {"text", s.text}});
        devices.append(QJsonObject{{"ip", d.ip},
                                   {"mac", d.mac},
                                   {"cloudId", d.cloudId},
                                   {"statuses", statuses},
                                   {"final", d.finalText},
                                   {"success", d.success},
                                   {"elapsedSeconds", d.elapsedSeconds},
                                   {"package", d.package}});
    }
    return QJsonObject{{"package", report.package},
                       {"hardware", report.hardware},
                       {"start", isoTime(report.start)},
                       {"end", isoTime(report.end)},
                       {"devices", devices}};
}

const char *batchReportKeys()
{
    return "package                   string, the upgrade file (logo: the boot picture; --dir: the folder)\n"
           "hardware                  string, the hardware the package is for (empty when it names none, and with --dir)\n"
           "start, end                string, when the batch began and ended, ISO 8601 local time with ms\n"
           "devices                   array, one object per selected device, in table order\n"
           "devices[].ip              string, its address (the repaired one after --modify-ip)\n"
           "devices[].mac             string, its MAC address\n"
           "devices[].cloudId         string, its cloud ID\n"
           "devices[].statuses        array of {time, text}: every status text the row showed, in order\n"
           "devices[].final           string, the row's last text (logo --programs: the file built)\n"
           "devices[].success         boolean, true when the device ended as asked\n"
           "devices[].elapsedSeconds  number, seconds from the batch's start to the device's end\n"
           "devices[].package         string, file name of the package the device was given (empty when none)";
}

bool writeBatchReport(const BatchReport &report, const QString &path, QString *error)
{
    const QJsonObject root = batchReportJson(report);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier report at path untouched. error must point somewhere, because it is
    // written on each failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool failedDevicesOf(const QString &path, QStringList *macs, QStringList *ips, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    // Reads at most 64 MiB (64 << 20 bytes); a longer file is cut off there and fails to parse.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(64 << 20), &parseError);
    if (doc.isNull() || !doc.isObject() || !doc.object().value("devices").isArray()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                               : QStringLiteral("not an upgrade report");
        return false;
    }
    for (const QJsonValue &v : doc.object().value("devices").toArray()) {
        const QJsonObject d = v.toObject();
        // A missing or non-boolean success reads as false, so such a device is counted as failed.
        if (d.value("success").toBool())
            continue;
        // Both lists are appended to, not cleared, and stay parallel: the n-th MAC and the n-th IP
        // come from the same device.
        macs->append(d.value("mac").toString());
        ips->append(d.value("ip").toString());
    }
    return true;
}

void printBatchSummary(FILE *out, const std::vector<DeviceReport> &devices)
{
    // The header widths match the row format below, so the columns line up; the leading newline
    // separates the table from any progress output above it.
    std::fprintf(out, "\n%-15s  %-17s  %8s  %s\n", "ADDRESS", "MAC", "SECONDS", "RESULT");
    // Addresses, MACs and texts come from the devices: a terminal must not act on them.
    for (const DeviceReport &d : devices)
        std::fprintf(out, "%-15s  %-17s  %8.1f  %s\n", escapeControlCharacters(d.ip).toLocal8Bit().constData(),
                     escapeControlCharacters(d.mac).toLocal8Bit().constData(), d.elapsedSeconds,
                     escapeControlCharacters(d.finalText).toLocal8Bit().constData());
    std::fflush(out);
}
