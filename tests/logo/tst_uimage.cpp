// Image header: exact bytes, agreement with u-boot-tools, CRC checks, size limit and
// refusals that leave an existing image as it was.
#include "treefixtures.h"
#include "common/filebytes.h"

#include "logo/uimage.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <utime.h>

namespace {

// Sets both access and modification time to t. The header's timestamp field is taken from the data
// file's mtime, so fixing it makes the header bytes predictable.
bool setMtime(const QString &path, time_t t)
{
    const utimbuf times{t, t};
    return utime(QFile::encodeName(path).constData(), &times) == 0;
}

// Each env entry is split at its first '=' into name and value. A process that runs over 60
// seconds or crashes yields -1, so callers comparing with 0 fail instead of hanging.
int run(const QString &program, const QStringList &args, const QStringList &env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

int dumpimageCheck(const QString &image)
{
    // dumpimage -l lists the image as a kernel image, and its exit code shows whether the header
    // and data pass its checks.
    return run("dumpimage", {"-T", "kernel", "-l", image});
}

} // namespace

class TestUImage : public QObject
{
    Q_OBJECT
private slots:
    void headerBytes()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath("data"), img = dir.filePath("img");
        QVERIFY(writeTreeFile(data, "hello"));
        QVERIFY(setMtime(data, 1700000000));
        // The 64-byte header carries 1700000000 (0x6553F100) as its time, 5 as the data size
        // ("hello"), and the load and entry addresses as given. It also holds "Linux" padded with
        // 27 zeros to 32 bytes, followed by the data.
        const QByteArray expected = QByteArray::fromHex("27051956e4d36e746553f10000000005349e000034a00000"
                                                        "3610a68605020201")
            + QByteArray("Linux") + QByteArray(27, '\0') + "hello";
        QCOMPARE(addUImageHeader(data, img, 0x349E0000, 0x34A00000), 0);
        QCOMPARE(fileBytes(img).toHex(), expected.toHex());
        // A longer image already there is replaced whole, not overwritten at its start.
        QVERIFY(writeTreeFile(img, QByteArray(100000, 'x')));
        QCOMPARE(addUImageHeader(data, img, 0x349E0000, 0x34A00000), 0);
        QCOMPARE(fileBytes(img).toHex(), expected.toHex());
    }

    void matchesMkimage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<uint>("load");
        QTest::addColumn<uint>("entry");
        QTest::newRow("one byte, zero addresses") << QByteArray("x") << 0u << 0u;
        QTest::newRow("logo area") << randomBytes(70000, 5) << 0x34770000u << 0x34780000u;
        QTest::newRow("all bits set") << textBytes(4096) << 0xFFFFFFFFu << 0x80000001u;
    }
    void matchesMkimage()
    {
        QFETCH(QByteArray, content);
        QFETCH(uint, load);
        QFETCH(uint, entry);
        QTemporaryDir dir;
        const QString data = dir.filePath("data"), ours = dir.filePath("ours"), theirs = dir.filePath("theirs");
        QVERIFY(writeTreeFile(data, content));
        QVERIFY(setMtime(data, 1234567890));
        QCOMPARE(addUImageHeader(data, ours, load, entry), 0);
        // mkimage only records -C gzip in the header and does not compress the data.
        // SOURCE_DATE_EPOCH matches the data's mtime, so both tools must produce identical bytes.
        QCOMPARE(run("mkimage", {"-A", "arm", "-O", "linux", "-T", "kernel", "-C", "gzip", "-a",
                                 QString::number(load, 16), "-e", QString::number(entry, 16), "-n", "Linux", "-d",
                                 data, theirs},
                     {"SOURCE_DATE_EPOCH=1234567890"}),
                 0);
        QCOMPARE(fileBytes(ours).toHex(), fileBytes(theirs).toHex());
        QCOMPARE(dumpimageCheck(ours), 0);
    }

    void corruptionIsDetected_data()
    {
        QTest::addColumn<int>("offset");
        // Offsets 16 and 40 fall inside the 64-byte header, the second in its name field. The 64
        // and 64+999 rows cover the first and last of the 1000 data bytes. Each run flips one bit.
        QTest::newRow("header field") << 16;
        QTest::newRow("header name") << 40;
        QTest::newRow("first data byte") << 64;
        QTest::newRow("last data byte") << 64 + 999;
    }
    void corruptionIsDetected()
    {
        QFETCH(int, offset);
        QTemporaryDir dir;
        const QString data = dir.filePath("data"), img = dir.filePath("img");
        QVERIFY(writeTreeFile(data, randomBytes(1000, 1)));
        QCOMPARE(addUImageHeader(data, img, 1, 2), 0);
        QCOMPARE(dumpimageCheck(img), 0);
        QByteArray bytes = fileBytes(img);
        bytes[offset] = char(bytes[offset] ^ 0x01);
        QVERIFY(writeTreeFile(img, bytes));
        QVERIFY(dumpimageCheck(img) != 0);
    }

    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("result");
        // 33554368 is 32 MiB (33554432) less the 64-byte header, the largest data that is still
        // accepted.
        QTest::newRow("32 MiB less the header") << qint64(33554368) << 0;
        QTest::newRow("one byte more") << qint64(33554369) << -1;
    }
    void sizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(int, result);
        QTemporaryDir dir;
        const QString data = dir.filePath("data"), img = dir.filePath("img");
        QFile f(data);
        // resize makes a sparse file, so the large size costs no real writing.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(size));
        f.close();
        QCOMPARE(addUImageHeader(data, img, 0, 0), result);
        // Data too large is refused before the image is created.
        QCOMPARE(QFileInfo::exists(img), result == 0);
        if (result == 0) {
            // The image is the data plus exactly the 64-byte header.
            QCOMPARE(QFileInfo(img).size(), size + 64);
            QCOMPARE(dumpimageCheck(img), 0);
        }
    }

    void failures()
    {
        QTemporaryDir dir;
        const QString img = dir.filePath("img");
        QVERIFY(writeTreeFile(img, "old image"));
        // Data that cannot be read is refused before the image is touched: it keeps its bytes.
        QCOMPARE(addUImageHeader(dir.filePath("missing"), img, 0, 0), -1);
        QCOMPARE(fileBytes(img), QByteArray("old image"));
        QVERIFY(writeTreeFile(dir.filePath("data"), "keep me"));
        // An output path in a folder that does not exist is refused.
        QCOMPARE(addUImageHeader(dir.filePath("data"), dir.filePath("no/dir/img"), 0, 0), -1);
        // Wrapping a file into itself would truncate it before it is read.
        QCOMPARE(addUImageHeader(dir.filePath("data"), dir.filePath("data"), 0, 0), -1);
        QCOMPARE(fileBytes(dir.filePath("data")), QByteArray("keep me"));
        // A pipe or a folder as data is refused at once instead of blocking the reader.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
        QCOMPARE(addUImageHeader(dir.filePath("pipe"), img, 0, 0), -1);
        QCOMPARE(addUImageHeader(dir.path(), img, 0, 0), -1);
        QCOMPARE(fileBytes(img), QByteArray("old image"));
        QVERIFY(writeTreeFile(dir.filePath("big"), QByteArray()));
        // One byte past kMaxUImageData must be refused, even though the file is only a sparse
        // stub.
        QVERIFY(QFile::resize(dir.filePath("big"), kMaxUImageData + 1));
        QCOMPARE(addUImageHeader(dir.filePath("big"), img, 0, 0), -1);
        QCOMPARE(fileBytes(img), QByteArray("old image"));
    }
};

QTEST_GUILESS_MAIN(TestUImage)
#include "tst_uimage.moc"
