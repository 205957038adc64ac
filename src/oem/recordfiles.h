// Durable writes and removals of the factory record files. Every operation holds an
// exclusive flock on the file it changes, so record writers and an upload run (in this
// process or another one) never lose each other's lines; a writer that finds the file
// replaced or removed while it waited for the lock starts over on the new file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace RecordFiles {

// Appends each line and a line break, creating the file when missing; true once the
// lines are flushed and synced (the directory too when the file is new). On failure the
// file is cut back to its former length and `detail` says why.
bool appendLines(const QString &path, const QList<QByteArray> &lines, QString *detail = nullptr);

// Replaces the file's content with the lines through a synced temporary file and a rename.
bool replaceLines(const QString &path, const QList<QByteArray> &lines, QString *detail = nullptr);

// Content of a queue file read under a shared lock; false when it cannot be opened.
bool readAll(const QString &path, QByteArray *content, QString *detail = nullptr);

// Retires a queue file of which the first `readBytes` bytes were handled: its new content
// is `replacement` followed by whatever was appended since; when both are empty the file
// is removed. A file that shrank meanwhile is left alone (false).
bool retire(const QString &path, qint64 readBytes, const QList<QByteArray> &replacement = {},
            QString *detail = nullptr);

} // namespace RecordFiles
