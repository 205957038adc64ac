// Source trees on disk for the cramfs tests, and their comparison with what the
// checker extracts.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <random>

// Creates any missing parent directories first, then returns false if the file cannot be opened or
// the write comes up short, so callers can wrap it in QVERIFY.
inline bool writeTreeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

inline QByteArray randomBytes(int size, unsigned seed)
{
    // std::mt19937 has a fixed sequence for each seed, so the same size and seed always give the
    // same bytes, which compress poorly.
    std::mt19937 rng(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(rng());
    return out;
}

inline QByteArray textBytes(int size)
{
    QByteArray out;
    for (int i = 0; out.size() < size; ++i)
        out += "logo line " + QByteArray::number(quint64(i) * 7919 % 1000) + '\n';
    out.truncate(size);
    return out;
}

// Relative path -> content ("/" suffix marks a directory), hidden files included.
inline QMap<QString, QByteArray> treeContents(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // Directories get an empty value under a key ending in '/', so empty directories still
        // take part when two trees are compared.
        if (it.fileInfo().isDir()) {
            out.insert(rel + '/', QByteArray());
        } else {
            QFile f(path);
            // An unreadable file maps to a marker rather than to empty content, so it cannot pass
            // for an empty file.
            out.insert(rel, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        }
    }
    return out;
}
