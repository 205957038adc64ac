// One upload run of the queued factory records: every line of the queue files
// ("<app>/oemidupload/unupload/*.log", "failed.log" included) is posted to the record
// server; accepted lines go to the day's archive file, refused ones to "failed.log".
//
// Nothing is ever lost: the archive lines and "failed.log" are written and synced before
// any queue file is removed, and a run that cannot write them removes nothing. A run that
// ends early at "net is failed" or "upload error" files the records handled before the end
// the same way; the rest stay queued.
//
// Nothing is sent twice: one run at a time per application folder (a lock), a queued line
// that is already in the archive (a run cut short after archiving it) is retired unsent,
// and a line queued twice is sent once. Queue files are read a line at a time; a line
// longer than any record is not sent and is copied into "failed.log" unread, once: not
// when "failed.log" already holds the same bytes.
//
// Several records are on their way at once, each on a connection of its own, and each line
// is decided in queue order once its answer is in: the files, counts, progress and boxes are
// those of a run that sends one record after another.
//
// uploadRecords() blocks its caller and may run on any thread; the signals come from that
// thread. `message` stands for a box the operator must see before the run goes on, so a
// window connects it with Qt::BlockingQueuedConnection when the run is on a worker thread.
#pragma once

#include "oem/httpsclient.h"
#include "oem/recordfiles.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

struct UploadOptions {
    QString appDir;
    QString host;                 // the record server; empty refuses the run
    int port = 443;
    QString caFile;               // trusted CA certificates (PEM); empty: the system's store
    int connectMs = 5000;
    int handshakeMs = 10000;
    int responseMs = 15000;
    bool resumeSessions = true;
    int connections = 4;          // records on their way at once, each on its own connection
    QString pcMac;                // names the archive file; getPcMac() unless `pcMacGiven`
    bool pcMacGiven = false;

    static UploadOptions fromSettings();  // application directory and FactoryRecord/* settings
};

enum class UploadEnd {
    Completed,     // every queued line was sent (or counted as failed) and filed
    NotFiled,      // completed, but the result files could not be written: queue kept
    Refused,       // no usable server host or port: nothing sent
    DirEmpty,      // "the dir is empty"
    NetFailed,     // "net is failed": host not resolved or handshake failed; earlier records filed
    UploadError,   // "upload error": a reply without "{" or nothing read; earlier records filed
    Busy,          // another run of the same application folder is going on: nothing read
};

struct UploadOutcome {
    UploadEnd end = UploadEnd::Completed;
    int uploaded = 0;
    int failed = 0;
    int total = 0;
    QString summary;  // "loaded3item,failed1item,total4item" (words translated)
    // Why records failed: one translated line per cause with its count, in order of first
    // appearance ("connection refused: 2"); the lines under the end box's first.
    QStringList failureReasons;
    int resumedHandshakes = 0;
    int fullHandshakes = 0;
};

class RecordUploader : public QObject
{
    Q_OBJECT
public:
    explicit RecordUploader(const UploadOptions &options, QObject *parent = nullptr);

    UploadOutcome uploadRecords();

    // Names (without directory) of the queue files, in the order the file system lists them.
    static QStringList listQueueFiles(const QString &appDir);

    const QString &uploadLogPath() const { return m_uploadLogPath; }
    const QString &failedLogPath() const { return m_failedLogPath; }

signals:
    // A box for the operator: untranslated title, translated text (context SetOEMID). The
    // box that ends a run ("load": the summary, "statuscode": "net is failed", "Load":
    // "upload error") has a line per failure cause under its first.
    void message(const QString &title, const QString &text);
    // Just before the box that ends a run: whether every record went.
    void ending(bool everyRecordWent);
    // After each record: range 0..total, value done.
    void progress(int done, int total);

private:
    struct QueueFile {
        QString name;
        qint64 size = 0;         // bytes this run reads
        QByteArray identity;
        bool readable = false;
        qint64 handled = 0;      // bytes of the lines handled so far
    };

    struct QueueStep;
    class QueueSteps;

    UploadOutcome finish(UploadEnd end);
    QList<QueueFile> scanQueue(const QStringList &files, QSet<QByteArray> *lines);
    QSet<QByteArray> alreadyArchived(const QSet<QByteArray> &queuedLines) const;
    bool writeResults(const QList<QueueFile> &queue, bool completed);
    QList<RecordFiles::LineRange> rangesToFile() const;

    UploadOptions m_options;
    int total = 0;
    int uploadedCount = 0;
    int failedCount = 0;
    QList<QByteArray> uploadedLines;
    QList<QByteArray> failedLines;
    QList<RecordFiles::LineRange> failedRanges;  // lines too long to load, kept as failed
    QByteArray currentLine;
    QString m_uploadLogPath;
    QString m_failedLogPath;
    // Untranslated cause and how many records it failed, in order of first appearance.
    QList<QPair<const char *, int>> m_failureCauses;
    void noteFailure(const char *cause);
    QStringList failureReasons() const;
    void endMessage(const QString &title, const QString &first, bool everyRecordWent);
};
