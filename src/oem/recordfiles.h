// Durable writes and removals of the factory record files. Every operation holds an
// exclusive flock on the file it changes, so record writers and an upload run (in this
// process or another one) never lose each other's lines; a writer that finds the file
// replaced or removed while it waited for the lock starts over on the new file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>

namespace RecordFiles {

// A record is far shorter; a longer line is never held in memory (LineReader::TooLong).
constexpr qint64 kMaxLineLength = 4096;

// A line left where it is until it is copied into another file, a chunk at a time (a
// line too long to load). Runs of zero bytes stay holes in the copy.
struct LineRange {
    QString path;
    qint64 offset = 0;
    qint64 length = 0;   // without the line break
};

// Whether two ranges hold the same bytes, compared a chunk at a time; false when either
// cannot be read.
bool sameBytes(const LineRange &a, const LineRange &b);

// Reads the lines of a queue or archive file in bounded memory. Only a regular file is
// opened (a pipe would hold the run); the lines read are those of the first size() bytes,
// the length the file had under a shared lock, so no record a writer was appending is cut.
class LineReader {
public:
    enum Result { Line, TooLong, End, Failed };

    explicit LineReader(qint64 maxLine = kMaxLineLength) : m_maxLine(maxLine) {}
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    bool open(const QString &path, QString *detail = nullptr);
    qint64 size() const { return m_size; }
    // Reads no further than `end` (the length seen by an earlier reading).
    void stopAt(qint64 end) { m_size = std::min(m_size, end); }
    // Device and inode: tells a file reopened later apart from one put in its place.
    QByteArray identity() const { return m_identity; }

    // The next line: `line` without its break (TooLong: empty), `lineStart`, `lineLength`
    // and `lineEnd` (past the break). Failed: a read error, `error` says which.
    Result next();

    QByteArray line;
    qint64 lineStart = 0;
    qint64 lineLength = 0;
    qint64 lineEnd = 0;
    int error = 0;

private:
    qint64 m_maxLine;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_pos = 0;
    qint64 m_chunkStart = 0;
    QByteArray m_chunk;
    QByteArray m_identity;
};

// Appends each line and a line break, then each range and a line break, creating the file
// when missing; true once the lines are flushed and synced (the directory too when the file
// is new). On failure the file is cut back to its former length and `detail` says why.
bool appendLines(const QString &path, const QList<QByteArray> &lines, QString *detail = nullptr,
                 const QList<LineRange> &ranges = {});

// Replaces the file's content with the lines through a synced temporary file and a rename.
bool replaceLines(const QString &path, const QList<QByteArray> &lines, QString *detail = nullptr);

// Retires a queue file of which the first `readBytes` bytes were handled: its new content
// is `replacement` (lines, then ranges) followed by whatever came after those bytes; when
// all are empty the file is removed. A file that shrank meanwhile is left alone (false).
bool retire(const QString &path, qint64 readBytes, const QList<QByteArray> &replacement = {},
            QString *detail = nullptr, const QList<LineRange> &ranges = {});

// The one upload run of an application folder: an exclusive lock on a file, held until
// destroyed (or until the process ends, however it ends).
class RunLock {
public:
    enum State { Held, Busy, Failed };

    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    // Busy: another run holds it. Failed: the lock file cannot be made (`detail` says why).
    State take(const QString &path, QString *detail = nullptr);

private:
    int m_fd = -1;
};

} // namespace RecordFiles
