/*
 * Installs a Qt message handler that appends each message to a log file, with a timestamp, thread
 * name and level, and rotates the file by size. One process-wide LogState, guarded by its mutex,
 * holds the file, path, limits, echo flag and the previous handler. installLogFile fills the state
 * and opens the file. The handler appends, rotating first when the next line would pass the limit.
 * removeLogFile puts the previous handler back and closes the file.
 */
#include "core/logfile.h"

#include "core/regularfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

struct LogState {
    std::mutex mutex;
    QFile file;
    QString path;
    QByteArray program;  // names the program in the line that says the log is skipped
    LogFileLimits limits;
    bool echoDebug = false;
    QtMessageHandler previous = nullptr;
};

LogState &state()
{
    static LogState s;
    return s;
}

// Uses the Qt thread's object name, then the pthread name, and falls back to the thread id in hex.
QByteArray threadName()
{
    const QString qtName = QThread::currentThread() ? QThread::currentThread()->objectName() : QString();
    if (!qtName.isEmpty())
        return qtName.toUtf8();
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0])
        return QByteArray(name);
    return QByteArray::number(quintptr(QThread::currentThreadId()), 16);
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    return "?";
}

// Only a regular file takes the log: a pipe or a device in its place would block the
// program's start or each message. A log that cannot be opened is skipped with one line.
void openLog(LogState &s)
{
    const int fd = openRegularFileForAppend(s.path);
    if (fd >= 0 && s.file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
        return;
    // errno is saved before close() can change it; EINVAL is what openRegularFileForAppend reports
    // for a path that is not a regular file.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    std::fprintf(stderr, "%s: the log %s is skipped: %s\n", s.program.constData(),
                 QFile::encodeName(s.path).constData(),
                 error == EINVAL ? "not a regular file" : std::strerror(error));
}

// name.log -> name.log.1 -> ... -> name.log.N; the oldest goes.
void rotate(LogState &s)
{
    s.file.close();
    // With keptOldFiles 3, this removes .3, renames .2 to .3 and .1 to .2, then the log to .1, and
    // opens a fresh log; with 0, the log is simply removed.
    QFile::remove(s.path + QLatin1Char('.') + QString::number(s.limits.keptOldFiles));
    for (int i = s.limits.keptOldFiles - 1; i >= 1; --i)
        QFile::rename(s.path + QLatin1Char('.') + QString::number(i), s.path + QLatin1Char('.') + QString::number(i + 1));
    if (s.limits.keptOldFiles > 0)
        QFile::rename(s.path, s.path + QLatin1String(".1"));
    else
        QFile::remove(s.path);
    openLog(s);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogState &s = state();
    const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8()
        + " [" + threadName() + "] " + levelName(type) + ": " + message.toUtf8() + '\n';
    {
        std::lock_guard lock(s.mutex);
        if (s.file.isOpen()) {
            // Rotation needs a non-empty file, so a single line longer than the limit goes into a
            // fresh file instead of rotating again each time. For example, with a 1 MiB limit, a
            // size of 1048570 and a 10-byte line, the file rotates first.
            if (s.file.size() + line.size() > s.limits.maxFileBytes && s.file.size() > 0)
                rotate(s);
            s.file.write(line);
            s.file.flush();
        }
    }
    // Warnings and worse always reach standard error, and debug and info only with echoDebug; this
    // happens outside the lock.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    } else if (s.echoDebug) {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

} // namespace

void installLogFile(const QString &dir, const QString &baseName, bool echoDebug, LogFileLimits limits)
{
    LogState &s = state();
    {
        std::lock_guard lock(s.mutex);
        s.limits = limits;
        s.echoDebug = echoDebug;
        s.path = dir + QLatin1Char('/') + baseName + QLatin1String(".log");
        s.program = baseName.toLocal8Bit();
        s.file.close();
        if (QDir().mkpath(dir))
            openLog(s);
        else
            std::fprintf(stderr, "%s: the log %s is skipped: its folder cannot be made\n", s.program.constData(),
                         QFile::encodeName(s.path).constData());
    }
    // previous is kept only when it is not this handler, so a second install leaves removeLogFile
    // restoring the original handler rather than this one.
    QtMessageHandler previous = qInstallMessageHandler(handler);
    if (previous != handler)
        s.previous = previous;
}

void removeLogFile()
{
    LogState &s = state();
    // The handler is replaced before the file is closed under the lock.
    qInstallMessageHandler(s.previous);
    std::lock_guard lock(s.mutex);
    s.file.close();
}
