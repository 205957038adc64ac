// A queue of factory records in a temporary application directory, and the check that
// every record is still somewhere: in the archive, in "failed.log" or in a queue file.
#pragma once

#include "oem/factorylog.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>

namespace recordqueue {

inline const QString kPcMac = QStringLiteral("AABBCCDDEEFF");

// A valid record line for device n (its check code matches).
inline QByteArray line(int n, const QString &pcMac = kPcMac)
{
    const QString serial = QStringLiteral("SN%1").arg(n, 6, 10, QLatin1Char('0'));
    const int second = n % 60;
    return QStringList{serial, QString::asprintf("0012ab%06x", n), QStringLiteral("JUNO"),
                       QString::asprintf("2020-07-24 09-05-%02d", second), pcMac,
                       checkCodeAt(serial, pcMac, QStringLiteral("JUNO"), 9, 5, second)}
        .join(QLatin1Char(','))
        .toUtf8();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The day's queue file the tests put records in, and a queue file's path.
inline QString dayFile() { return dailyLogName(kPcMac, QDate(2020, 7, 24)); }
inline QString queueFile(const QString &appDir, const QString &name = dayFile())
{
    return appDir + "/oemidupload/unupload/" + name;
}

// The numbers first, first + 1, ... of `count` records.
inline QList<int> numbered(int first, int count)
{
    QList<int> numbers;
    for (int n = first; n < first + count; ++n)
        numbers.append(n);
    return numbers;
}

inline QList<QByteArray> lines(const QList<int> &numbers)
{
    QList<QByteArray> records;
    for (int n : numbers)
        records.append(line(n));
    return records;
}

// The records numbered `numbers` as a queue file holds them: a line each.
inline QByteArray queueBytes(const QList<int> &numbers)
{
    QByteArray bytes;
    for (int n : numbers)
        bytes += line(n) + '\n';
    return bytes;
}

// Writes the records numbered `numbers` as queue file `name`; the upload folders are made
// first.
inline bool writeQueue(const QString &appDir, const QList<int> &numbers, const QString &name = dayFile())
{
    return ensureUploadDirs(appDir) && writeFile(queueFile(appDir, name), queueBytes(numbers));
}

// File name → content of every file below the record store.
inline QMap<QString, QByteArray> snapshot(const QString &appDir)
{
    QMap<QString, QByteArray> files;
    for (const QString &sub : {QStringLiteral("unupload"), QStringLiteral("upload")}) {
        const QDir d(appDir + "/oemidupload/" + sub);
        for (const QString &name : d.entryList(QDir::Files))
            files.insert(sub + '/' + name, readFile(d.filePath(name)));
    }
    return files;
}

inline QList<QByteArray> linesIn(const QString &dir, bool logsOnly = true)
{
    QList<QByteArray> lines;
    for (const QString &name : QDir(dir).entryList(QDir::Files))
        if (!logsOnly || name.endsWith(QLatin1String(".log")))
            for (const QByteArray &l : readFile(dir + '/' + name).split('\n'))
                if (!l.isEmpty())
                    lines.append(l);
    return lines;
}

inline QList<QByteArray> archived(const QString &appDir) { return linesIn(appDir + "/oemidupload/upload"); }
inline QList<QByteArray> queued(const QString &appDir) { return linesIn(appDir + "/oemidupload/unupload"); }

// Records found nowhere; empty when every record is accounted for.
inline QList<QByteArray> missing(const QString &appDir, const QList<QByteArray> &records)
{
    const QList<QByteArray> present = archived(appDir) + queued(appDir);
    QList<QByteArray> lost;
    for (const QByteArray &r : records)
        if (!present.contains(r))
            lost.append(r);
    return lost;
}

} // namespace recordqueue
