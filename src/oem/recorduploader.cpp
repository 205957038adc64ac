#include "oem/recorduploader.h"

#include "core/appdir.h"
#include "core/settings.h"
#include "oem/factorylog.h"
#include "oem/recordfiles.h"
#include "oem/recordformat.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace {

const char *const kContext = "SetOEMID";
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

QList<QByteArray> RecordUploader::recordLines(const QByteArray &content)
{
    QList<QByteArray> lines;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

int RecordUploader::countQueuedRecords(const QList<QByteArray> &contents)
{
    int n = 0;
    for (const QByteArray &c : contents)
        n += int(recordLines(c).size());
    return n;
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
    currentLine.clear();
    uploadedCount = 0;
    failedCount = 0;
    total = 0;
    return o;
}

UploadOutcome RecordUploader::uploadRecords()
{
    uploadedLines.clear();
    failedLines.clear();
    uploadedCount = 0;
    failedCount = 0;
    total = 0;
    m_failureCauses.clear();

    const QStringList files = listQueueFiles(m_options.appDir);
    if (files.isEmpty()) {
        emit message(QStringLiteral("About"), text(QT_TRANSLATE_NOOP("SetOEMID", "the dir is empty")));
        return finish(UploadEnd::DirEmpty);
    }
    if (m_options.host.isEmpty()) {
        emit message(QStringLiteral("warning"), text(QT_TRANSLATE_NOOP("SetOEMID", "No record server is set")));
        return finish(UploadEnd::Refused);
    }
    if (!usableHost(m_options.host) || m_options.port < 1 || m_options.port > 65535) {
        emit message(QStringLiteral("warning"), text(QT_TRANSLATE_NOOP("SetOEMID", "The record server address is not valid")));
        return finish(UploadEnd::Refused);
    }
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

    // Each file is read once; the bytes read are what the end of the run files away.
    const QString dir = queueDir(m_options.appDir) + QLatin1Char('/');
    QList<QByteArray> contents;
    QList<bool> readable;
    for (const QString &name : files) {
        QByteArray content;
        QString detail;
        readable.append(RecordFiles::readAll(dir + name, &content, &detail));
        if (!readable.last())
            qWarning() << "queue file not readable:" << detail;
        contents.append(content);
    }
    total = countQueuedRecords(contents);

    const QByteArray host = m_options.host.toLatin1();
    QStringList readFiles;
    QList<qint64> readSizes;
    for (int i = 0; i < files.size(); ++i) {
        if (!readable[i]) {
            emit message(QStringLiteral("File"), text(QT_TRANSLATE_NOOP("SetOEMID", "uploadfile open failed")));
            continue;
        }
        readFiles.append(files[i]);
        readSizes.append(contents[i].size());
        for (const QByteArray &line : recordLines(contents[i])) {
            currentLine = line;
            const QList<QByteArray> fields = RecordFormat::splitLine(currentLine, ',');
            bool accepted = false;
            const char *cause = QT_TRANSLATE_NOOP("SetOEMID", "incomplete record line");
            // A line cut short cannot carry a valid record; it stays queued as failed.
            if (fields.size() >= 6) {
                const QByteArray body = RecordFormat::uploadDocument(fields);
                HttpsClient client(tls);
                char response[RecordFormat::kResponseBufferSize];
                int responseLength = RecordFormat::kResponseBufferSize;
                const int r = client.post(host.constData(), m_options.port, RecordFormat::kPath, body.constData(),
                                          int(body.size()), response, &responseLength);
                if (r == -2) {
                    noteFailure(postFailureCause(client, r));
                    emit message(QStringLiteral("statuscode"), text(QT_TRANSLATE_NOOP("SetOEMID", "net is failed")));
                    return finish(UploadEnd::NetFailed);
                }
                if (r == 0 && !client.responseTimedOut) {
                    const RecordFormat::Verdict v = RecordFormat::evaluateResponse(response, responseLength);
                    if (v == RecordFormat::Verdict::NoBrace) {
                        emit message(QStringLiteral("Load"), text(QT_TRANSLATE_NOOP("SetOEMID", "upload error")));
                        return finish(UploadEnd::UploadError);
                    }
                    accepted = v == RecordFormat::Verdict::Accepted;
                    cause = QT_TRANSLATE_NOOP("SetOEMID", "refused by the server");
                } else {
                    cause = postFailureCause(client, r);
                }
            }
            if (accepted) {
                ++uploadedCount;
                uploadedLines.append(currentLine);
            } else {
                ++failedCount;
                failedLines.append(currentLine);
                noteFailure(cause);
            }
            emit progress(uploadedCount + failedCount, total);
        }
    }

    const bool filed = writeResults(readFiles, readSizes);
    const QString summary = text(QT_TRANSLATE_NOOP("SetOEMID", "loaded")) + QString::number(uploadedCount) + text(QT_TRANSLATE_NOOP("SetOEMID", "item")) + QLatin1Char(',') +
                            text(QT_TRANSLATE_NOOP("SetOEMID", "failed")) + QString::number(failedCount) + text(QT_TRANSLATE_NOOP("SetOEMID", "item")) + QLatin1Char(',') +
                            text(QT_TRANSLATE_NOOP("SetOEMID", "total")) + QString::number(total) + text(QT_TRANSLATE_NOOP("SetOEMID", "item"));
    emit message(QStringLiteral("load"), summary);
    UploadOutcome outcome = finish(filed ? UploadEnd::Completed : UploadEnd::NotFiled);
    outcome.summary = summary;
    outcome.resumedHandshakes = tls.resumedHandshakes();
    outcome.fullHandshakes = tls.fullHandshakes();
    return outcome;
}

// Archive first, then "failed.log", then the queue files: a crash between two steps leaves
// a record in two places at worst (sent again by the next run), never in none.
bool RecordUploader::writeResults(const QStringList &readFiles, const QList<qint64> &readSizes)
{
    const QString pcMac = m_options.pcMacGiven ? m_options.pcMac : getPcMac();
    m_uploadLogPath = archiveDir(m_options.appDir) + QLatin1Char('/') + dailyLogName(pcMac, QDate::currentDate());
    m_failedLogPath = queueDir(m_options.appDir) + QLatin1Char('/') + kFailedLog;
    QString detail;
    if (!RecordFiles::appendLines(m_uploadLogPath, uploadedLines, &detail)) {
        qWarning() << "archive not written:" << detail;
        emit message(QStringLiteral("file"), text(QT_TRANSLATE_NOOP("SetOEMID", "create upload successful file failed")));
        emit message(QStringLiteral("file"), text(QT_TRANSLATE_NOOP("SetOEMID", "The queue files are kept")));
        return false;
    }
    // "failed.log" read in this run is rewritten: its old lines were sent again and are
    // now either archived or among the failed lines.
    const int failedIndex = int(readFiles.indexOf(kFailedLog));
    bool failedDone = false;
    if (uploadedCount != total) {
        const bool ok = failedIndex < 0
                            ? RecordFiles::appendLines(m_failedLogPath, failedLines, &detail)
                            : RecordFiles::retire(m_failedLogPath, readSizes[failedIndex], failedLines, &detail);
        if (!ok) {
            qWarning() << "failed records not written:" << detail;
            emit message(QStringLiteral("file"), text(QT_TRANSLATE_NOOP("SetOEMID", "create upload unsuccessful file failed")));
            emit message(QStringLiteral("file"), text(QT_TRANSLATE_NOOP("SetOEMID", "The queue files are kept")));
            return false;
        }
        failedDone = failedIndex >= 0;
    }
    const QString dir = queueDir(m_options.appDir) + QLatin1Char('/');
    for (int i = 0; i < readFiles.size(); ++i) {
        if (failedDone && i == failedIndex)
            continue;
        // A file that cannot be removed is sent again by the next run; nothing is lost.
        if (!RecordFiles::retire(dir + readFiles[i], readSizes[i], {}, &detail))
            qWarning() << "queue file not removed:" << detail;
    }
    return true;
}
