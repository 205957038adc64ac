// Reading queue files a line at a time in bounded memory, copying lines too long to load,
// and the lock that keeps upload runs of one folder apart.
#include "oem/recordfiles.h"
#include "common/filebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "L:text@start+length" or "T@start+length" for each line read, then "end" or "failed".
QStringList readAllLines(const QString &path, qint64 maxLine)
{
    RecordFiles::LineReader reader(maxLine);
    if (!reader.open(path))
        return {QStringLiteral("not opened")};
    QStringList got;
    for (;;) {
        const RecordFiles::LineReader::Result r = reader.next();
        if (r == RecordFiles::LineReader::End)
            return got << QStringLiteral("end");
        if (r == RecordFiles::LineReader::Failed)
            return got << QStringLiteral("failed");
        const QString where = QStringLiteral("@%1+%2").arg(reader.lineStart).arg(reader.lineLength);
        got << (r == RecordFiles::LineReader::Line ? "L:" + QString::fromLatin1(reader.line.toPercentEncoding()) + where
                                                   : "T" + where);
        // Past the break, or at the end of a last line without one.
        const qint64 after = reader.lineStart + reader.lineLength;
        if (reader.lineEnd != after + (after < QFileInfo(path).size() ? 1 : 0))
            return got << QStringLiteral("bad end");
    }
}

} // namespace

class RecordFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("two lines") << QByteArray("ab\ncd\n") << QStringList{"L:ab@0+2", "L:cd@3+2", "end"};
        QTest::newRow("no final break") << QByteArray("ab\ncd") << QStringList{"L:ab@0+2", "L:cd@3+2", "end"};
        QTest::newRow("empty lines and CR") << QByteArray("\n\r\nx\n")
                                            << QStringList{"L:@0+0", "L:%0D@1+1", "L:x@3+1", "end"};
        QTest::newRow("exactly the bound") << QByteArray("12345678\n") << QStringList{"L:12345678@0+8", "end"};
        QTest::newRow("one over the bound") << QByteArray("123456789\nok\n")
                                            << QStringList{"T@0+9", "L:ok@10+2", "end"};
        QTest::newRow("too long, no break") << QByteArray("ok\n123456789") << QStringList{"L:ok@0+2", "T@3+9", "end"};
        QTest::newRow("NUL bytes kept") << QByteArray("a\0b\n", 4) << QStringList{"L:a%00b@0+3", "end"};
        QTest::newRow("empty file") << QByteArray() << QStringList{"end"};
        // Lines across the reader's chunks, too long to hold.
        QTest::newRow("over several chunks")
            << QByteArray(200000, 'x') + "\nok\n" << QStringList{"T@0+200000", "L:ok@200001+2", "end"};
    }
    void lines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath("q.log");
        QVERIFY(writeFileBytes(path, content));
        QCOMPARE(readAllLines(path, 8), lines);
    }

    // A line of the default bound's size and one byte more, between chunk boundaries.
    void defaultBound()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("q.log");
        const QByteArray fits(int(RecordFiles::kMaxLineLength), 'a');
        QVERIFY(writeFileBytes(path, QByteArray(65530, 'b') + '\n' + fits + '\n' + fits + "c\n"));
        QCOMPARE(readAllLines(path, RecordFiles::kMaxLineLength),
                 (QStringList{"T@0+65530", QStringLiteral("L:%1@65531+4096").arg(QString(fits)), "T@69628+4097", "end"}));
    }

    // Only the length seen under the lock is read; what a writer adds later is not.
    void readsOnlyTheLengthSeen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("q.log");
        QVERIFY(writeFileBytes(path, "a\nb\n"));
        RecordFiles::LineReader reader;
        QVERIFY(reader.open(path));
        QVERIFY(RecordFiles::appendLines(path, {"c"}));
        QCOMPARE(reader.next(), RecordFiles::LineReader::Line);
        QCOMPARE(reader.next(), RecordFiles::LineReader::Line);
        QCOMPARE(reader.line, QByteArray("b"));
        QCOMPARE(reader.next(), RecordFiles::LineReader::End);
    }

    // Nothing but a regular file is opened, and a pipe never holds the reader.
    void onlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "fifo";
        QTest::newRow("folder") << "dir";
        QTest::newRow("missing") << "none";
    }
    void onlyRegularFiles()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("q.log");
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else if (kind == QLatin1String("dir"))
            QVERIFY(QDir().mkpath(path));
        RecordFiles::LineReader reader;
        QString detail;
        QVERIFY(!reader.open(path, &detail));
        QVERIFY2(detail.startsWith(path + ": "), qPrintable(detail));
    }

    // A line too long to load is copied a chunk at a time, byte for byte, into the file it
    // is kept in; a hole stays a hole.
    void rangesCopied_data()
    {
        QTest::addColumn<bool>("sparse");
        QTest::addColumn<bool>("rewrite");  // through retire (a rewrite) or appendLines
        QTest::newRow("dense, appended") << false << false;
        QTest::newRow("dense, rewritten") << false << true;
        QTest::newRow("sparse, appended") << true << false;
        QTest::newRow("sparse, rewritten") << true << true;
    }
    void rangesCopied()
    {
        QFETCH(bool, sparse);
        QFETCH(bool, rewrite);
        QTemporaryDir dir;
        const QString source = dir.filePath("q.log");
        const qint64 hole = 64 * 1024 * 1024;
        QByteArray head = "a\n";
        QByteArray dense;
        for (int i = 0; i < 100000; ++i)
            dense += QByteArray::number(i) + ',';
        QVERIFY(writeFileBytes(source, head + (sparse ? QByteArray() : dense)));
        if (sparse) {
            QFile f(source);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(head.size() + hole) && f.seek(f.size()));
            QVERIFY(f.write("tail") == 4);
        }
        const qint64 length = sparse ? hole + 4 : dense.size();
        const QString kept = dir.filePath("failed.log");
        QVERIFY(writeFileBytes(kept, "x\n"));
        const QList<RecordFiles::LineRange> ranges{{source, head.size(), length}};
        QString detail;
        QVERIFY2(rewrite ? RecordFiles::retire(kept, 2, {"y"}, &detail, ranges)
                         : RecordFiles::appendLines(kept, {"y"}, &detail, ranges),
                 qPrintable(detail));
        const QByteArray start = rewrite ? QByteArray("y\n") : QByteArray("x\ny\n");
        QCOMPARE(QFileInfo(kept).size(), start.size() + length + 1);
        QFile f(kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(start.size()), start);
        if (sparse) {
            QVERIFY(f.seek(start.size() + hole - 2));
            QCOMPARE(f.readAll(), QByteArray("\0\0tail\n", 7));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(kept).constData(), &st), 0);
            QVERIFY2(st.st_blocks * 512 < 4 * 1024 * 1024, qPrintable(QString::number(st.st_blocks)));
        } else {
            QCOMPARE(f.readAll(), dense + '\n');
        }
    }

    // A range whose file shrank since it was read: the append is rolled back.
    void rangeGoneRollsBack()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("q.log");
        QVERIFY(writeFileBytes(source, "short"));
        const QString kept = dir.filePath("failed.log");
        QVERIFY(writeFileBytes(kept, "x\n"));
        QString detail;
        QVERIFY(!RecordFiles::appendLines(kept, {"y"}, &detail, {{source, 0, 100}}));
        QVERIFY2(detail.startsWith(source), qPrintable(detail));
        QCOMPARE(fileBytes(kept, "<missing>"), QByteArray("x\n"));
    }

    // One holder at a time, within a process as between processes; the lock ends with it.
    void runLock()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(".upload.lock");
        {
            RecordFiles::RunLock first;
            QCOMPARE(first.take(path), RecordFiles::RunLock::Held);
            RecordFiles::RunLock second;
            QCOMPARE(second.take(path), RecordFiles::RunLock::Busy);
        }
        RecordFiles::RunLock again;
        QCOMPARE(again.take(path), RecordFiles::RunLock::Held);
    }

    // A lock file that is a pipe or a link is never opened as one.
    void runLockRefusesOddFiles()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("fifo.lock");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        const QString link = dir.filePath("link.lock");
        QVERIFY(QFile::link(dir.filePath("elsewhere"), link));
        for (const QString &path : {fifo, link}) {
            RecordFiles::RunLock lock;
            QString detail;
            QCOMPARE(lock.take(path, &detail), RecordFiles::RunLock::Failed);
            QVERIFY(!detail.isEmpty());
        }
        QVERIFY(!QFile::exists(dir.filePath("elsewhere")));
    }
};

QTEST_GUILESS_MAIN(RecordFilesTest)
#include "tst_recordfiles.moc"
