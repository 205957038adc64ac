#include "oem/recorduploader.h"

#include "core/appdir.h"
#include "core/settings.h"
#include "oem/factorylog.h"
#include "oem/recordfiles.h"
#include "oem/postwindow.h"
#include "oem/recordformat.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

namespace {

const char *const kContext = "SetOEMID";
// Queue lines read ahead of the answers at most.
constexpr size_t kReadAhead = 64;
const QString kFailedLog = QStringLiteral("failed.log");

QString text(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}

// Host names and addresses only: the host goes into the request's Host line as it is.
bool usableHost(const QString &host)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,253}$"));
    return pattern.match(host).hasMatch();
}

// Why a record's post failed, from what the client saw of its connection.
const char *postFailureCause(const HttpsClient &client, int result)
{
    if (result == -2) {
        if (client.hostNotFound)
            return QT_TRANSLATE_NOOP("SetOEMID", "server not found");
        return client.certificateRefused ? QT_TRANSLATE_NOOP("SetOEMID", "certificate not trusted")
                                         : QT_TRANSLATE_NOOP("SetOEMID", "secure connection failed");
    }
    if (client.connectError == ECONNREFUSED)
        return QT_TRANSLATE_NOOP("SetOEMID", "connection refused");
    if (client.connectError == ETIMEDOUT || client.responseTimedOut)
        return QT_TRANSLATE_NOOP("SetOEMID", "no answer from the server");
    if (client.connectError != 0)
        return QT_TRANSLATE_NOOP("SetOEMID", "no connection to the server");
    return QT_TRANSLATE_NOOP("SetOEMID", "the record could not be sent");
}

// The server's verdict on a record; nothing when no answer was read (failed or timed out).
std::optional<RecordFormat::Verdict> verdictOf(const PostWindow::Post &post)
{
    if (post.result() != 0 || post.client.responseTimedOut)
        return std::nullopt;
    return RecordFormat::evaluateResponse(post.responseText(), post.responseLength());
}

// The line just read, without the CR of a CR LF break.
QByteArray lineRead(const RecordFiles::LineReader &reader)
{
    return reader.line.endsWith('\r') ? reader.line.chopped(1) : reader.line;
}

} // namespace

UploadOptions UploadOptions::fromSettings()
{
    UploadOptions o;
    o.appDir = applicationDirectory();
    o.host = Settings::text(Setting::RecordServerHost).trimmed();
    o.port = Settings::integer(Setting::RecordServerPort);
    o.caFile = Settings::text(Setting::RecordServerCaFile);
    // A bound that is not a positive number of milliseconds means the default.
    auto bound = [](Setting s) {
        const int ms = Settings::integer(s);
        return ms > 0 ? ms : Settings::info(s).defaultValue.toInt();
    };
    o.connectMs = bound(Setting::RecordConnectTimeoutMs);
    o.handshakeMs = bound(Setting::RecordHandshakeTimeoutMs);
    o.responseMs = bound(Setting::RecordResponseTimeoutMs);
    const int connections = Settings::integer(Setting::RecordConnections);
    o.connections = connections >= 1 && connections <= 16 ? connections
                                                         : Settings::info(Setting::RecordConnections).defaultValue.toInt();
    return o;
}

RecordUploader::RecordUploader(const UploadOptions &options, QObject *parent)
    : QObject(parent), m_options(options)
{
}

QStringList RecordUploader::listQueueFiles(const QString &appDir)
{
    return QDir(queueDir(appDir)).entryList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
}

void RecordUploader::noteFailure(const char *cause)
{
    for (auto &counted : m_failureCauses) {
        if (std::strcmp(counted.first, cause) == 0) {
            ++counted.second;
            return;
        }
    }
    m_failureCauses.append({cause, 1});
}

QStringList RecordUploader::failureReasons() const
{
    QStringList lines;
    for (const auto &counted : m_failureCauses)
        lines << text(QT_TRANSLATE_NOOP("SetOEMID", "%1: %2")).arg(text(counted.first)).arg(counted.second);
    return lines;
}

void RecordUploader::endMessage(const QString &title, const QString &first, bool everyRecordWent)
{
    emit ending(everyRecordWent);
    emit message(title, (QStringList{first} + failureReasons()).join(QLatin1Char('\n')));
}

UploadOutcome RecordUploader::finish(UploadEnd end)
{
    UploadOutcome o;
    o.end = end;
    o.failureReasons = failureReasons();
    m_failureCauses.clear();
    o.uploaded = uploadedCount;
    o.failed = failedCount;
    o.total = total;
    // The run ends with its lists and counters cleared, whatever the ending.
    uploadedLines.clear();
    failedLines.clear();
    failedRanges.clear();
    currentLine.clear();
    uploadedCount = 0;
    failedCount = 0;
    total = 0;
    return o;
}

// Counts the records of each file and gathers its lines, a line at a time. A file that
// cannot be read to its end counts nothing and is left out of the run.
QList<RecordUploader::QueueFile> RecordUploader::scanQueue(const QStringList &files, QSet<QByteArray> *lines)
{
    const QString dir = queueDir(m_options.appDir) + QLatin1Char('/');
    QList<QueueFile> queue;
    for (const QString &name : files) {
        QueueFile file;
        file.name = name;
        RecordFiles::LineReader reader;
        QString detail;
        file.readable = reader.open(dir + name, &detail);
        int records = 0;
        QList<QByteArray> found;
        for (RecordFiles::LineReader::Result r; file.readable && (r = reader.next()) != RecordFiles::LineReader::End;) {
            if (r == RecordFiles::LineReader::Failed) {
                detail = dir + name + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(reader.error));
                file.readable = false;
            } else if (r == RecordFiles::LineReader::TooLong) {
                ++records;
            } else if (const QByteArray l = lineRead(reader); !l.isEmpty()) {
                ++records;
                found.append(l);
            }
        }
        if (file.readable) {
            file.size = reader.size();
            file.identity = reader.identity();
            total += records;
            for (const QByteArray &l : found)
                lines->insert(l);
        } else {
            qWarning() << "queue file not readable:" << detail;
        }
        queue.append(file);
    }
    return queue;
}

// Queued lines found in the archive files: a run cut short after archiving them.
QSet<QByteArray> RecordUploader::alreadyArchived(const QSet<QByteArray> &queuedLines) const
{
    QSet<QByteArray> found;
    if (queuedLines.isEmpty())
        return found;
    const QDir dir(archiveDir(m_options.appDir));
    for (const QString &name : dir.entryList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden)) {
        RecordFiles::LineReader reader;
        if (!reader.open(dir.filePath(name)))
            continue;
        for (RecordFiles::LineReader::Result r; (r = reader.next()) != RecordFiles::LineReader::End &&
                                                r != RecordFiles::LineReader::Failed;) {
            if (r == RecordFiles::LineReader::Line && queuedLines.contains(lineRead(reader)))
                found.insert(lineRead(reader));
        }
    }
    return found;
}

// One line of the queue, or a queue file that cannot be read, in queue order.
struct RecordUploader::QueueStep {
    enum Kind { FileUnreadable, Empty, TooLong, Record };
    Kind kind = Empty;
    int file = 0;              // index in the run's queue
    qint64 lineEnd = 0;        // past the line's break
    QByteArray line;           // Record: without its break
    QList<QByteArray> fields;  // Record
    RecordFiles::LineRange range;  // TooLong
    bool post = false;         // Record: sent in this run
};

// Reads the queue files a line at a time, each no further than the length counted at the
// start of the run.
class RecordUploader::QueueSteps {
public:
    QueueSteps(const QString &dir, QList<QueueFile> &queue) : m_dir(dir), m_queue(queue) {}

    bool next(QueueStep *step)
    {
        for (; m_file < m_queue.size(); ++m_file, m_open = false) {
            QueueFile &file = m_queue[m_file];
            step->file = m_file;
            if (!m_open) {
                m_reader = std::make_unique<RecordFiles::LineReader>();
                if (!file.readable || !m_reader->open(m_dir + file.name) || m_reader->identity() != file.identity) {
                    file.readable = false;
                    step->kind = QueueStep::FileUnreadable;
                    ++m_file;
                    return true;
                }
                m_reader->stopAt(file.size);
                m_open = true;
            }
            const RecordFiles::LineReader::Result r = m_reader->next();
            if (r == RecordFiles::LineReader::End)
                continue;
            if (r == RecordFiles::LineReader::Failed) {
                qWarning() << "queue file not readable:" << file.name << std::strerror(m_reader->error);
                continue;  // the rest of the file stays queued
            }
            step->lineEnd = m_reader->lineEnd;
            if (r == RecordFiles::LineReader::TooLong) {
                step->kind = QueueStep::TooLong;
                step->range = {m_dir + file.name, m_reader->lineStart, m_reader->lineLength};
                return true;
            }
            step->line = lineRead(*m_reader);
            step->kind = step->line.isEmpty() ? QueueStep::Empty : QueueStep::Record;
            if (step->kind == QueueStep::Record)
                step->fields = RecordFormat::splitLine(step->line, ',');
            return true;
        }
        return false;
    }

private:
    QString m_dir;
    QList<QueueFile> &m_queue;
    int m_file = 0;
    bool m_open = false;
    std::unique_ptr<RecordFiles::LineReader> m_reader;
};

UploadOutcome RecordUploader::uploadRecords()
{
    uploadedLines.clear();
    failedLines.clear();
    failedRanges.clear();
    uploadedCount = 0;
    failedCount = 0;
    total = 0;
    m_failureCauses.clear();

    auto dirEmpty = [this] {
        emit message(QStringLiteral("About"), text(QT_TRANSLATE_NOOP("SetOEMID", "the dir is empty")));
        return finish(UploadEnd::DirEmpty);
    };
    if (listQueueFiles(m_options.appDir).isEmpty())
        return dirEmpty();
    if (m_options.host.isEmpty()) {
        emit message(QStringLiteral("warning"), text(QT_TRANSLATE_NOOP("SetOEMID", "No record server is set")));
        return finish(UploadEnd::Refused);
    }
    if (!usableHost(m_options.host) || m_options.port < 1 || m_options.port > 65535) {
        emit message(QStringLiteral("warning"), text(QT_TRANSLATE_NOOP("SetOEMID", "The record server address is not valid")));
        return finish(UploadEnd::Refused);
    }
    RecordFiles::RunLock runLock;
    QString lockDetail;
    switch (runLock.take(uploadRootDir(m_options.appDir) + QLatin1String("/.upload.lock"), &lockDetail)) {
    case RecordFiles::RunLock::Held:
        break;
    case RecordFiles::RunLock::Busy:
        emit message(QStringLiteral("warning"), text(QT_TRANSLATE_NOOP("SetOEMID", "Another upload of the factory records is running")));
        return finish(UploadEnd::Busy);
    case RecordFiles::RunLock::Failed:
        qWarning() << "upload lock not taken:" << lockDetail;
        emit message(QStringLiteral("warning"), text(QT_TRANSLATE_NOOP("SetOEMID", "The record folder cannot be locked")));
        return finish(UploadEnd::Refused);
    }
    // A run that held the lock until now may have filed the queue away.
    const QStringList files = listQueueFiles(m_options.appDir);
    if (files.isEmpty())
        return dirEmpty();
    TlsOptions tlsOptions;
    tlsOptions.caFile = QFile::encodeName(m_options.caFile);
    tlsOptions.connectMs = m_options.connectMs;
    tlsOptions.handshakeMs = m_options.handshakeMs;
    tlsOptions.responseMs = m_options.responseMs;
    tlsOptions.resumeSessions = m_options.resumeSessions;
    TlsClientContext tls(tlsOptions);
    if (!tls.isValid()) {
        emit message(QStringLiteral("warning"), text(QT_TRANSLATE_NOOP("SetOEMID", "The trusted certificates cannot be loaded")));
        return finish(UploadEnd::Refused);
    }

    // Each file is read twice, a line at a time: to count, then to send. The bytes handled
    // are what the end of the run files away.
    QSet<QByteArray> queuedLines;
    QList<QueueFile> queue = scanQueue(files, &queuedLines);
    // Line -> accepted, for the lines already decided: archived by an earlier run, or met
    // earlier in this one.
    QHash<QByteArray, bool> decided;
    for (const QByteArray &l : alreadyArchived(queuedLines))
        decided.insert(l, true);
    queuedLines.clear();

    const QByteArray host = m_options.host.toLatin1();
    QueueSteps steps(queueDir(m_options.appDir) + QLatin1Char('/'), queue);
    PostWindow window(tls, m_options.connections);
    // Lines with a post started or waiting for one; a line met again meanwhile waits for
    // that answer instead of being sent twice.
    QSet<QByteArray> posting;
    std::deque<QueueStep> ahead;
    size_t posted = 0;  // steps at the front of `ahead` whose post has started
    auto readAhead = [&] {
        while (ahead.size() < kReadAhead && (posted == ahead.size() || window.hasRoom())) {
            QueueStep step;
            if (!steps.next(&step))
                break;
            if (step.kind == QueueStep::Record && step.fields.size() >= 6 && !decided.contains(step.line) &&
                !posting.contains(step.line)) {
                step.post = true;
                posting.insert(step.line);
            }
            ahead.push_back(std::move(step));
        }
        // Posts start in queue order, so that their answers come back in it.
        for (; posted < ahead.size() && window.hasRoom(); ++posted) {
            QueueStep &step = ahead[posted];
            if (step.post)
                window.start(host, m_options.port, RecordFormat::kPath, RecordFormat::uploadDocument(step.fields),
                             RecordFormat::kResponseBufferSize);
        }
    };
    auto endEarly = [&](UploadEnd end) {
        // Records already on their way are awaited: those the server accepted are archived
        // and retired unsent by the next run, so none reaches it twice. What the server
        // answered before the end is filed, so it is not sent again.
        for (size_t i = 1; i < posted; ++i) {
            if (!ahead[i].post)
                continue;
            if (verdictOf(*window.takeOldest()) == RecordFormat::Verdict::Accepted) {
                uploadedLines.append(ahead[i].line);
                ++uploadedCount;
            }
        }
        writeResults(queue, false);
        return finish(end);
    };
    for (readAhead(); !ahead.empty(); readAhead()) {
        QueueStep &step = ahead.front();
        QueueFile &file = queue[step.file];
        switch (step.kind) {
        case QueueStep::FileUnreadable:
            emit message(QStringLiteral("File"), text(QT_TRANSLATE_NOOP("SetOEMID", "uploadfile open failed")));
            break;
        case QueueStep::Empty:
            file.handled = step.lineEnd;
            break;
        case QueueStep::TooLong:
            ++failedCount;
            failedRanges.append(step.range);
            noteFailure(QT_TRANSLATE_NOOP("SetOEMID", "record line too long"));
            file.handled = step.lineEnd;
            emit progress(uploadedCount + failedCount, total);
            break;
        case QueueStep::Record: {
            currentLine = step.line;
            bool accepted = false;
            const auto known = decided.constFind(currentLine);
            if (!step.post && known != decided.constEnd()) {
                accepted = known.value();  // counted, not sent again, filed once
            } else {
                // A line cut short cannot carry a valid record; it stays queued as failed.
                const char *cause = QT_TRANSLATE_NOOP("SetOEMID", "incomplete record line");
                if (step.post) {
                    const std::unique_ptr<PostWindow::Post> answer = window.takeOldest();
                    const HttpsClient &client = answer->client;
                    const int r = answer->result();
                    if (r == -2) {
                        noteFailure(postFailureCause(client, r));
                        endMessage(QStringLiteral("statuscode"), text(QT_TRANSLATE_NOOP("SetOEMID", "net is failed")), false);
                        return endEarly(UploadEnd::NetFailed);
                    }
                    if (const std::optional<RecordFormat::Verdict> v = verdictOf(*answer)) {
                        if (v == RecordFormat::Verdict::NoBrace) {
                            endMessage(QStringLiteral("Load"), text(QT_TRANSLATE_NOOP("SetOEMID", "upload error")), false);
                            return endEarly(UploadEnd::UploadError);
                        }
                        accepted = *v == RecordFormat::Verdict::Accepted;
                        cause = QT_TRANSLATE_NOOP("SetOEMID", "refused by the server");
                    } else {
                        cause = postFailureCause(client, r);
                    }
                    posting.remove(currentLine);
                }
                if (!accepted)
                    noteFailure(cause);
                decided.insert(currentLine, accepted);
                (accepted ? uploadedLines : failedLines).append(currentLine);
            }
            ++(accepted ? uploadedCount : failedCount);
            file.handled = step.lineEnd;
            emit progress(uploadedCount + failedCount, total);
            break;
        }
        }
        ahead.pop_front();
        if (posted > 0)
            --posted;
    }

    const bool filed = writeResults(queue, true);
    const QString summary = text(QT_TRANSLATE_NOOP("SetOEMID", "loaded")) + QString::number(uploadedCount) + text(QT_TRANSLATE_NOOP("SetOEMID", "item")) + QLatin1Char(',') +
                            text(QT_TRANSLATE_NOOP("SetOEMID", "failed")) + QString::number(failedCount) + text(QT_TRANSLATE_NOOP("SetOEMID", "item")) + QLatin1Char(',') +
                            text(QT_TRANSLATE_NOOP("SetOEMID", "total")) + QString::number(total) + text(QT_TRANSLATE_NOOP("SetOEMID", "item"));
    endMessage(QStringLiteral("load"), summary, failedCount == 0);
    UploadOutcome outcome = finish(filed ? UploadEnd::Completed : UploadEnd::NotFiled);
    outcome.summary = summary;
    outcome.resumedHandshakes = tls.resumedHandshakes();
    outcome.fullHandshakes = tls.fullHandshakes();
    return outcome;
}

// The long lines to copy into "failed.log": those read from it are copied back in any case;
// one read from another queue file is left out when "failed.log" or an earlier range
// already holds the same bytes (a run cut short after filing it, or the line queued twice).
QList<RecordFiles::LineRange> RecordUploader::rangesToFile() const
{
    QList<RecordFiles::LineRange> held;
    RecordFiles::LineReader reader;
    if (reader.open(m_failedLogPath)) {
        for (RecordFiles::LineReader::Result r; (r = reader.next()) != RecordFiles::LineReader::End &&
                                                r != RecordFiles::LineReader::Failed;) {
            if (r == RecordFiles::LineReader::TooLong)
                held.append({m_failedLogPath, reader.lineStart, reader.lineLength});
        }
    }
    QList<RecordFiles::LineRange> ranges;
    for (const RecordFiles::LineRange &range : failedRanges) {
        auto same = [&range](const RecordFiles::LineRange &other) { return RecordFiles::sameBytes(range, other); };
        if (range.path == m_failedLogPath ||
            (std::none_of(held.cbegin(), held.cend(), same) && std::none_of(ranges.cbegin(), ranges.cend(), same)))
            ranges.append(range);
    }
    return ranges;
}

// Archive first, then "failed.log", then the queue files: a crash between two steps leaves
// a record in two places at worst, and the next run retires the second copy unsent.
// `completed`: the run went through every file; otherwise only what was handled is filed,
// and a run that handled nothing changes nothing.
bool RecordUploader::writeResults(const QList<QueueFile> &queue, bool completed)
{
    bool handledAny = false;
    for (const QueueFile &f : queue)
        handledAny = handledAny || (f.readable && f.handled > 0);
    if (!completed && !handledAny)
        return true;
    const QString pcMac = m_options.pcMacGiven ? m_options.pcMac : getPcMac();
    m_uploadLogPath = archiveDir(m_options.appDir) + QLatin1Char('/') + dailyLogName(pcMac, QDate::currentDate());
    m_failedLogPath = queueDir(m_options.appDir) + QLatin1Char('/') + kFailedLog;
    QString detail;
    if ((completed || !uploadedLines.isEmpty()) && !RecordFiles::appendLines(m_uploadLogPath, uploadedLines, &detail)) {
        qWarning() << "archive not written:" << detail;
        emit message(QStringLiteral("file"), text(QT_TRANSLATE_NOOP("SetOEMID", "create upload successful file failed")));
        emit message(QStringLiteral("file"), text(QT_TRANSLATE_NOOP("SetOEMID", "The queue files are kept")));
        return false;
    }
    // "failed.log" read in this run is rewritten: its handled lines were sent again and are
    // now either archived or among the failed lines.
    int failedIndex = -1;
    for (int i = 0; i < queue.size(); ++i)
        if (queue[i].readable && queue[i].name == kFailedLog)
            failedIndex = i;
    const bool anyFailed = !failedLines.isEmpty() || !failedRanges.isEmpty();
    bool failedDone = false;
    if (completed ? uploadedCount != total : anyFailed) {
        const QList<RecordFiles::LineRange> ranges = rangesToFile();
        const bool ok = failedIndex < 0
                            ? RecordFiles::appendLines(m_failedLogPath, failedLines, &detail, ranges)
                            : RecordFiles::retire(m_failedLogPath, queue[failedIndex].handled, failedLines, &detail,
                                                  ranges);
        if (!ok) {
            qWarning() << "failed records not written:" << detail;
            emit message(QStringLiteral("file"), text(QT_TRANSLATE_NOOP("SetOEMID", "create upload unsuccessful file failed")));
            emit message(QStringLiteral("file"), text(QT_TRANSLATE_NOOP("SetOEMID", "The queue files are kept")));
            return false;
        }
        failedDone = failedIndex >= 0;
    }
    const QString dir = queueDir(m_options.appDir) + QLatin1Char('/');
    for (int i = 0; i < queue.size(); ++i) {
        // Files the run did not reach keep every byte.
        if ((failedDone && i == failedIndex) || !queue[i].readable || (queue[i].handled == 0 && queue[i].size > 0))
            continue;
        // A file that cannot be removed is retired by the next run unsent; nothing is lost.
        if (!RecordFiles::retire(dir + queue[i].name, queue[i].handled, {}, &detail))
            qWarning() << "queue file not removed:" << detail;
    }
    return true;
}
