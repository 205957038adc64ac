// Files for tests: what a file holds, and writing one whole.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A whole file's bytes; `whenMissing` when it cannot be read, so a test may tell a missing
// file from an empty one.
inline QByteArray fileBytes(const QString &path, const QByteArray &whenMissing = QByteArray())
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : whenMissing;
}

// Writes `bytes` as the whole file; false when it cannot.
inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

