// The field-support log: every message with its time and thread, rotated at its size limit,
// never more files than it keeps, and debug lines on stderr only when asked.
#include "core/logfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestLogFile : public QObject
{
    Q_OBJECT

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void cleanup() { removeLogFile(); }

    void linesCarryTimeThreadAndLevel()
    {
        QTemporaryDir dir;
        installLogFile(dir.filePath("Logs"), "brevik", false);
        qDebug() << "search device:3";
        QThread worker;
        worker.setObjectName("batch worker");
        QObject::connect(&worker, &QThread::started, [] { qWarning("upgrade failed"); });
        worker.start();
        worker.quit();
        QVERIFY(worker.wait(10000));
        removeLogFile();
        const QList<QByteArray> lines = readAll(dir.filePath("Logs/brevik.log")).split('\n');
        QCOMPARE(lines.size(), 3);  // two lines and the last line break
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[.+\] debug: search device:3$)")
                     .match(QString::fromUtf8(lines[0])).hasMatch(), lines[0].constData());
        QVERIFY2(lines[1].endsWith("[batch worker] warning: upgrade failed"), lines[1].constData());
    }

    void rotatesAndKeepsItsBound()
    {
        QTemporaryDir dir;
        LogFileLimits limits;
        limits.maxFileBytes = 4096;
        limits.keptOldFiles = 2;
        installLogFile(dir.path(), "brevikctl", false, limits);
        for (int i = 0; i < 1000; ++i)
            qDebug("line %d of a long diagnostic run", i);
        removeLogFile();
        const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files, QStringList({"brevikctl.log", "brevikctl.log.1", "brevikctl.log.2"}));
        for (const QString &f : files)
            QVERIFY(QFileInfo(dir.filePath(f)).size() <= limits.maxFileBytes);
        QVERIFY(readAll(dir.filePath("brevikctl.log")).contains("line 999 of"));
        QVERIFY(readAll(dir.filePath("brevikctl.log.1")).contains("line 9"));
    }

    void unwritableFolderStillRuns()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("Logs"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
        blocker.close();
        installLogFile(dir.filePath("Logs"), "brevik", false);
        qDebug("nowhere to go");
        removeLogFile();
        QVERIFY(QFileInfo(dir.filePath("Logs")).isFile());
    }

    // Something other than a regular file where the log goes: a pipe would block the open
    // (no reader) or every message (a reader that stops reading). The log is skipped, the
    // caller runs on.
    void onlyARegularFileTakesTheLog_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe without reader") << "fifo";
        QTest::newRow("pipe with a reader") << "fifo-read";
        QTest::newRow("folder") << "folder";
    }
    void onlyARegularFileTakesTheLog()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("brevik.log");
        int reader = -1;
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            if (kind == "fifo-read")
                reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        }
        const std::unique_ptr<QThread> installer(QThread::create([&] {
            installLogFile(dir.path(), "brevik", false);
            qDebug("after the log");
        }));
        installer->start();
        const bool returned = installer->wait(10000);
        int unblock = -1;
        if (!returned && kind.startsWith("fifo")) {
            // Frees the blocked open so the test can end.
            unblock = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
            installer->wait(10000);
        }
        removeLogFile();
        if (unblock >= 0)
            ::close(unblock);
        QVERIFY2(returned, "the log's open blocked");
        if (reader >= 0) {
            char buffer[256];
            QCOMPARE(::read(reader, buffer, sizeof buffer), ssize_t(0));  // nothing written
            ::close(reader);
        }
        QCOMPARE(QFileInfo(path).isFile(), false);
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
