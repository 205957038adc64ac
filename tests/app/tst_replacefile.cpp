// Replacing a file whole by way of a file aside: the new bytes in place and nothing left
// aside; after a failed write or rename the old file unchanged and nothing left aside; a
// reader that opened the old file keeps reading its bytes.
#include "core/replacefile.h"
#include "common/filebytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestReplaceFile : public QObject
{
    Q_OBJECT

private slots:
    void replaces_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("staleAside");    // a partial file of an earlier run
        QTest::addColumn<bool>("writeWorks");
        QTest::addColumn<bool>("writeLeavesBytes");  // a write that fails half-way
        QTest::addColumn<bool>("targetIsFolder");  // the rename fails
        QTest::addColumn<bool>("replaced");

        QTest::newRow("new file") << false << false << true << true << false << true;
        QTest::newRow("over an old file") << true << false << true << true << false << true;
        QTest::newRow("over a stale partial file") << true << true << true << true << false << true;
        QTest::newRow("write refused") << true << false << false << false << false << false;
        QTest::newRow("write fails half-way") << true << true << false << true << false << false;
        QTest::newRow("rename fails") << false << false << true << true << true << false;
    }

    void replaces()
    {
        QFETCH(bool, targetExists);
        QFETCH(bool, staleAside);
        QFETCH(bool, writeWorks);
        QFETCH(bool, writeLeavesBytes);
        QFETCH(bool, targetIsFolder);
        QFETCH(bool, replaced);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("out.bin");
        const QString aside = partialPathFor(target);
        QCOMPARE(aside, target + ".part");
        if (targetExists)
            QVERIFY(writeFileBytes(target, "old"));
        if (targetIsFolder) {
            QVERIFY(QDir(dir.path()).mkpath("out.bin/kept"));
        }
        if (staleAside)
            QVERIFY(writeFileBytes(aside, "stale bytes of an earlier run"));

        QByteArray seenAside;
        const bool ok = replaceFile(target, aside, [&](const QString &partial) {
            seenAside = fileBytes(partial);  // what was aside when the write began
            if (writeLeavesBytes && !writeFileBytes(partial, "new"))
                return false;
            return writeWorks;
        });
        QCOMPARE(ok, replaced);
        QCOMPARE(seenAside, QByteArray());
        QVERIFY(!QFile::exists(aside));
        if (replaced)
            QCOMPARE(fileBytes(target), QByteArray("new"));
        else if (targetExists)
            QCOMPARE(fileBytes(target), QByteArray("old"));
        else if (targetIsFolder)
            QVERIFY(QFileInfo(target).isDir());
        else
            QVERIFY(!QFile::exists(target));
    }

    // The file a reader opened is not written over: it keeps the old bytes to the end.
    void openReaderKeepsOldBytes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("package.bin");
        QVERIFY(writeFileBytes(target, "old package"));
        QFile reader(target);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QVERIFY(replaceFile(target, partialPathFor(target),
                            [](const QString &partial) { return writeFileBytes(partial, "new package, longer"); }));
        QCOMPARE(reader.readAll(), QByteArray("old package"));
        QCOMPARE(fileBytes(target), QByteArray("new package, longer"));
    }
};

QTEST_GUILESS_MAIN(TestReplaceFile)
#include "tst_replacefile.moc"
