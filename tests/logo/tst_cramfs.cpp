// cramfs image writer: exact layout, block format, shared data, names, counters and
// CRC, checked against the bytes themselves and against util-linux's checker.
#include "cramfsview.h"
#include "common/filebytes.h"
#include "treefixtures.h"

#include "logo/blockdeflater.h"
#include "logo/cramfs.h"
#include "logo/cramfsdata.h"
#include "logo/cramfstree.h"

#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Reference compression, one zlib stream at level 9 per input; 8192 bytes is ample for a 4096-byte
// block, and a failure returns an empty array, which then fails any comparison.
QByteArray compress9(const QByteArray &in)
{
    QByteArray out(8192, '\0');
    uLongf length = uLongf(out.size());
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(in.constData()),
                  uLong(in.size()), 9) != Z_OK)
        return QByteArray();
    out.truncate(int(length));
    return out;
}

std::uint32_t imageCrc(QByteArray image)
{
    // The CRC field at bytes 32 to 35 counts as zero while the CRC is computed, so a stored image
    // is checked by zeroing it again; the image is taken by value so the caller's copy keeps its
    // field.
    std::memset(image.data() + 32, 0, 4);
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(image.constData()), uInt(image.size())));
}

CramfsRecord find(const QByteArray &image, const CramfsRecord &dir, const QByteArray &name)
{
    // Returns a default record when no entry matches, so a missing name shows up as offset 0 and
    // size 0.
    for (const CramfsRecord &r : cramfsDirectory(image, dir))
        if (r.name == name)
            return r;
    return CramfsRecord();
}

// The tree that the checker extracts must be the source less the skipped names.
void verifyExtraction(const QString &image, const QMap<QString, QByteArray> &expected)
{
    QTemporaryDir out;
    const QString dir = out.filePath("x");
    // The checker must accept the image; the comparison then covers the set of paths, directories
    // included, and every file's bytes, naming any path that differs.
    QCOMPARE(fsckExtract(image, dir), 0);
    const QMap<QString, QByteArray> extracted = treeContents(dir);
    QCOMPARE(extracted.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(extracted.value(it.key()) == it.value(), qPrintable(it.key()));
}

} // namespace

class TestCramfs : public QObject
{
    Q_OBJECT
private slots:
    void emptySourceGivesOnePage()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), img = dir.filePath("img");
        QVERIFY(QDir().mkpath(src));
        QCOMPARE(buildCramfsImage(src, img), 0);
        struct stat st;
        // The root record copies mode, uid and gid from the source directory, so the expected
        // bytes take them from stat.
        QCOMPARE(stat(QFile::encodeName(src).constData(), &st), 0);

        // An empty tree is exactly one 4096-byte page: the superblock, the root record, then
        // zeros.
        QByteArray expected(4096, '\0');
        auto put = [&](int at, std::uint32_t v) { std::memcpy(expected.data() + at, &v, 4); };  // little-endian host
        // Offset 4 holds the image size and 44 the count of records including the root, here just
        // 1; the block count at 40 stays 0 because there is no file data.
        put(0, 0x28CD3D45);
        put(4, 4096);
        put(8, 3);
        std::memcpy(expected.data() + 16, "Compressed ROMFS", 16);
        put(44, 1);
        std::memcpy(expected.data() + 48, "Compressed", 10);
        // The root record starts at 64 with the mode in the low 16 bits and uid above it; the next
        // word has the size in its low 24 bits (0 here) and the low 8 bits of gid on top.
        put(64, std::uint32_t(st.st_mode & 0xFFFF) | std::uint32_t(st.st_uid & 0xFFFF) << 16);
        put(68, std::uint32_t(st.st_gid & 0xFF) << 24);
        // Name length 0 in the low 6 bits, with the offset in 4-byte units above them: 19 * 4 =
        // 76, just past the 12-byte root record, where the directory records start.
        put(72, 19u << 6);
        // The CRC goes in last, over an otherwise finished page.
        put(32, imageCrc(expected));
        QCOMPARE(fileBytes(img).toHex(), expected.toHex());
        verifyExtraction(img, {});
    }

    void stagedLogoDirectoryOrder()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("Logo"), img = dir.filePath("logo-x.cramfs");
        QVERIFY(writeTreeFile(src + "/h264dvr.jpg", randomBytes(5000, 1)));
        QVERIFY(writeTreeFile(src + "/VideoLoss/videoLoss.gif", randomBytes(300, 2)));
        QVERIFY(writeTreeFile(src + "/Colse/close.jpg", randomBytes(9000, 3)));
        QVERIFY(writeTreeFile(src + "/VideoBlank/blind.gif", randomBytes(200, 4)));
        QVERIFY(writeTreeFile(src + "/AppDowloadLink.custom", "{}\n"));
        QCOMPARE(buildCramfsImage(src, img), 0);
        const QByteArray image = fileBytes(img);

        QList<QByteArray> names;
        QList<int> positions;
        // Each record is 12 bytes plus its name padded to nameUnits 4-byte units; the bound on at
        // only stops a runaway walk if the layout is wrong.
        for (int at = 76; at < 76 + 8 * 12 + 100 && names.size() < 8;) {
            const CramfsRecord r = cramfsRecord(image, at);
            names << r.name;
            positions << at;
            at += 12 + int(r.nameUnits * 4);
        }
        // The root's entries come first, sorted by byte value so that uppercase names precede
        // h264dvr.jpg; the contents of each directory follow in the order the directories were
        // listed.
        QCOMPARE(names, (QList<QByteArray>{"AppDowloadLink.custom", "Colse", "VideoBlank", "VideoLoss",
                                           "h264dvr.jpg", "close.jpg", "blind.gif", "videoLoss.gif"}));
        // Each directory points at its own contiguous records.
        QCOMPARE(cramfsRecord(image, positions[1]).offset, std::uint32_t(positions[5]));
        QCOMPARE(cramfsRecord(image, positions[2]).offset, std::uint32_t(positions[6]));
        QCOMPARE(cramfsRecord(image, positions[3]).offset, std::uint32_t(positions[7]));
        // The root's size is the byte length of its own five records, from 76 up to the first
        // child record.
        QCOMPARE(cramfsRoot(image).size, std::uint32_t(positions[5] - 76));
        // The expected modes are 0777 plus the type bits, although nothing here sets those
        // permissions on disk.
        QCOMPARE(cramfsRecord(image, positions[1]).mode, std::uint32_t(S_IFDIR | 0777));
        QCOMPARE(cramfsRecord(image, positions[0]).mode, std::uint32_t(S_IFREG | 0777));
        // Nine records: the root plus the eight listed.
        QCOMPARE(le32(image, 44), 9u);
        verifyExtraction(img, treeContents(src));
    }

    void nestedDirectoriesDepthFirst()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), img = dir.filePath("img");
        // A path ending in '/' is created as a directory; every other path becomes a file holding
        // "1".
        for (const char *path : {"/b/y/deep", "/b/x", "/a/k", "/c/empty/"})
            QVERIFY(QString(path).endsWith('/') ? QDir().mkpath(src + path) : writeTreeFile(src + path, "1"));
        QCOMPARE(buildCramfsImage(src, img), 0);
        const QByteArray image = fileBytes(img);
        QList<QByteArray> order;
        for (int at = 76; order.size() < 8;) {
            const CramfsRecord r = cramfsRecord(image, at);
            order << r.name;
            at += 12 + int(r.nameUnits * 4);
        }
        // Top level, then a, then b, then b/y (b's first subdirectory) before c.
        QCOMPARE(order, (QList<QByteArray>{"a", "b", "c", "k", "x", "y", "deep", "empty"}));
        const CramfsRecord c = find(image, cramfsRoot(image), "c");
        const CramfsRecord empty = find(image, c, "empty");
        // A directory with no entries stores offset 0 and size 0 instead of pointing at any
        // records.
        QCOMPARE(empty.offset, 0u);
        QCOMPARE(empty.size, 0u);
        verifyExtraction(img, treeContents(src));
    }

    void fileBlocks_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Sizes on either side of the 4096-byte block boundary, each as zeros, random and text
        // bytes, so data that compresses very well, not at all and moderately are all covered.
        for (int size : {1, 4095, 4096, 4097, 3 * 4096 + 5}) {
            QTest::addRow("zeros %d", size) << QByteArray(size, '\0');
            QTest::addRow("random %d", size) << randomBytes(size, unsigned(size));
            QTest::addRow("text %d", size) << textBytes(size);
        }
    }
    void fileBlocks()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), img = dir.filePath("img");
        QVERIFY(writeTreeFile(src + "/f", content));
        QCOMPARE(buildCramfsImage(src, img), 0);
        const QByteArray image = fileBytes(img);
        const CramfsRecord f = find(image, cramfsRoot(image), "f");
        QCOMPARE(f.size, std::uint32_t(content.size()));
        // Ceiling division: 4097 gives 4096 / 4096 + 1 = 2 blocks, 4096 gives 1.
        const int blocks = (content.size() - 1) / 4096 + 1;
        QCOMPARE(le32(image, 40), std::uint32_t(blocks));
        // The image is padded to whole pages, and its size field matches the file length.
        QCOMPARE(image.size() % 4096, 0);
        QCOMPARE(le32(image, 4), std::uint32_t(image.size()));

        // The file data opens with one 4-byte end offset per block; block i runs from the previous
        // end, or from the end of this table, to its own entry and must equal an independent
        // level-9 compression of that 4096-byte slice.
        int start = int(f.offset) + 4 * blocks;
        for (int i = 0; i < blocks; ++i) {
            const int end = int(le32(image, int(f.offset) + 4 * i));
            QCOMPARE(image.mid(start, end - start).toHex(), compress9(content.mid(i * 4096, 4096)).toHex());
            start = end;
        }
        QVERIFY(image.mid(start).count('\0') == image.size() - start);  // only padding follows
        verifyExtraction(img, treeContents(src));
    }

    void identicalFilesShareData()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), img = dir.filePath("img");
        // 8193 bytes span three blocks; sameSize differs only in its last byte, so equal size
        // alone must not be taken for equal content.
        const QByteArray data = randomBytes(8193, 7);
        QByteArray sameSize = data;
        sameSize[8192] = char(data[8192] ^ 1);
        QVERIFY(writeTreeFile(src + "/a", data));
        QVERIFY(writeTreeFile(src + "/b", sameSize));
        QVERIFY(writeTreeFile(src + "/c", data));
        QVERIFY(writeTreeFile(src + "/sub/d", data));
        QCOMPARE(buildCramfsImage(src, img), 0);
        const QByteArray image = fileBytes(img);
        const CramfsRecord root = cramfsRoot(image);
        const CramfsRecord a = find(image, root, "a"), b = find(image, root, "b"), c = find(image, root, "c");
        const CramfsRecord d = find(image, find(image, root, "sub"), "d");
        // c and sub/d reuse a's data by offset, in the root and in a subdirectory alike.
        QVERIFY(a.offset != 0);
        QCOMPARE(c.offset, a.offset);
        QCOMPARE(d.offset, a.offset);
        QVERIFY(b.offset != a.offset);
        QCOMPARE(le32(image, 40), 6u);  // three blocks each for a and b
        // Six records: root, a, b, c, sub and d, so shared files still count as records.
        QCOMPARE(le32(image, 44), 6u);
        verifyExtraction(img, treeContents(src));
    }

    void skippedNamesAtAnyDepth()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), img = dir.filePath("img");
        // Each file holds its own path, so no two files share data; only the exact names Thumbs.db
        // and .svn are skipped, at any depth, while other cases and longer names are kept.
        for (const char *path : {"/Thumbs.db", "/.svn/entries", "/a/Thumbs.db", "/a/b/.svn/x", "/a/b/thumbs.db",
                                 "/THUMBS.DB", "/.svn2", "/Thumbs.db.old", "/a/keep"})
            QVERIFY(writeTreeFile(src + path, path));
        QCOMPARE(buildCramfsImage(src, img), 0);
        QMap<QString, QByteArray> expected = treeContents(src);
        for (const char *skipped : {"Thumbs.db", ".svn/", ".svn/entries", "a/Thumbs.db", "a/b/.svn/", "a/b/.svn/x"})
            QVERIFY2(expected.remove(QString::fromLatin1(skipped)) == 1, skipped);
        verifyExtraction(img, expected);
        // The record count is the root plus every kept path, directories included.
        QCOMPARE(le32(fileBytes(img), 44), std::uint32_t(1 + expected.size()));
    }

    void longNamesAreCut_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("stored");  // empty: the name cannot be cut
        // 252 bytes is the longest name: 63 units of 4 bytes, the most a 6-bit length field holds.
        const QByteArray n251(251, 'n');
        QTest::newRow("252 bytes kept") << QByteArray(252, 'k') << QByteArray(252, 'k');
        QTest::newRow("253 ASCII bytes") << QByteArray(253, 'a') << QByteArray(252, 'a');
        // The two-byte character would occupy bytes 252 and 253, so the cut steps back to just
        // before its lead byte.
        QTest::newRow("two-byte character across the cut") << n251 + "\xC3\xA9" + "z" << n251;
        QTest::newRow("three-byte character across the cut") << QByteArray(250, 'n') + "\xE2\x82\xAC" + "zz"
                                                             << QByteArray(250, 'n');
        QTest::newRow("character ending at the cut") << n251 + "\xC3\xA9" << n251;
        // Byte 253 is a continuation byte with no lead byte before it, so there is no character
        // boundary to cut at and the build must fail.
        QTest::newRow("continuation byte after ASCII") << QByteArray(252, 'n') + "\xA9" << QByteArray();
    }
    void longNamesAreCut()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, stored);
        std::string cut = name.toStdString();
        // cutCramfsName edits the string in place and reports whether a cut was possible.
        QCOMPARE(cutCramfsName(cut), !stored.isEmpty());
        if (!stored.isEmpty())
            QCOMPARE(QByteArray::fromStdString(cut), stored);

        QTemporaryDir dir;
        const QByteArray src = QFile::encodeName(dir.filePath("src"));
        QVERIFY(QDir().mkpath(dir.filePath("src")));
        // Raw bytes: a name that is not UTF-8 would not survive a QString.
        const QByteArray rawPath = src + '/' + name;
        const int fd = ::open(rawPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "content", 7), 7);
        ::close(fd);
        const QString img = dir.filePath("img");
        // The result is kept so the raw name can be removed before any check can return early.
        const int rc = buildCramfsImage(QFile::decodeName(src), img);
        ::unlink(rawPath.constData());  // QTemporaryDir cannot remove a name that is not UTF-8
        if (stored.isEmpty()) {
            // A refusal still leaves an empty output file.
            QCOMPARE(rc, -1);
            QVERIFY(QFileInfo::exists(img));
            QCOMPARE(QFileInfo(img).size(), 0);
            return;
        }
        QCOMPARE(rc, 0);
        const QByteArray image = fileBytes(img);
        QCOMPARE(cramfsDirectory(image, cramfsRoot(image)).value(0).name, stored);
        verifyExtraction(img, {{QFile::decodeName(stored), "content"}});
    }

    // Names that agree in their first 252 bytes would become two entries of one name.
    void namesEqualAfterTheCutKeepTheFirst()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), img = dir.filePath("img");
        const QString stem(252, QLatin1Char('n'));
        QVERIFY(writeTreeFile(src + '/' + stem + "a", "first"));
        QVERIFY(writeTreeFile(src + '/' + stem + "b", "second"));
        QVERIFY(writeTreeFile(src + "/z", "after"));
        QCOMPARE(buildCramfsImage(src, img), 0);
        const QByteArray image = fileBytes(img);
        const QList<CramfsRecord> root = cramfsDirectory(image, cramfsRoot(image));
        QCOMPARE(root.size(), 2);
        // Only the first name in sorted order survives the cut; the second is dropped, and z after
        // it is stored normally.
        QCOMPARE(root[0].name, stem.toLatin1());
        verifyExtraction(img, {{stem, "first"}, {"z", "after"}});
    }

    // A tree below the system's path limit cannot be listed by path; storing what was
    // reachable would hand the device a silently smaller image.
    void treeDeeperThanThePathLimitFails()
    {
        QTemporaryDir dir;
        const QByteArray src = QFile::encodeName(dir.filePath("src"));
        QVERIFY(::mkdir(src.constData(), 0755) == 0);
        const std::string level(200, 'd');
        // Each level adds 201 bytes, a '/' and 200 characters; with a PATH_MAX of 4096 that is 22
        // levels, about 4422 bytes, past the limit, so levels are created relative to directory
        // descriptors rather than by path.
        const int levels = PATH_MAX / 201 + 2;
        int fd = ::open(src.constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        for (int i = 0; i < levels; ++i) {
            QCOMPARE(::mkdirat(fd, level.c_str(), 0755), 0);
            const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            QVERIFY(next >= 0);
            fd = next;
        }
        const int file = ::openat(fd, "deep.jpg", O_WRONLY | O_CREAT, 0644);
        QVERIFY(file >= 0);
        ::close(file);
        ::close(fd);

        const QString img = dir.filePath("img");
        const int rc = buildCramfsImage(QFile::decodeName(src), img);

        // Undo the chain from the bottom up: removal by path would stop at the limit too.
        std::vector<int> fds{::open(src.constData(), O_RDONLY | O_DIRECTORY)};
        for (int i = 0; i < levels; ++i)
            fds.push_back(::openat(fds.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
        ::unlinkat(fds.back(), "deep.jpg", 0);
        // fds holds levels + 1 descriptors, the source directory first; each directory is removed
        // from its parent after its own descriptor is closed.
        for (int i = levels; i > 0; --i) {
            ::close(fds[i]);
            ::unlinkat(fds[i - 1], level.c_str(), AT_REMOVEDIR);
        }
        ::close(fds[0]);

        // The checks come after the cleanup, so a failing comparison cannot leave the deep tree
        // behind.
        QCOMPARE(rc, -1);
        QCOMPARE(QFileInfo(img).size(), 0);
    }

    void largeFileIsCutTo24Bits()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), img = dir.filePath("img");
        // 16777226 bytes is 10 more than a 24-bit size field can count.
        QVERIFY(writeTreeFile(src + "/big", QByteArray(16777216 + 10, '\0')));
        QCOMPARE(buildCramfsImage(src, img), 0);
        const QByteArray image = fileBytes(img);
        // The size saturates at 0xFFFFFF and only that many bytes are stored: 16777215 / 4096
        // rounds up to 4096 blocks.
        QCOMPARE(find(image, cramfsRoot(image), "big").size, 0xFFFFFFu);
        QCOMPARE(le32(image, 40), 4096u);
        verifyExtraction(img, {{"big", QByteArray(0xFFFFFF, '\0')}});
    }

    void countersRestartPerBuild()
    {
        QTemporaryDir dir;
        const QString one = dir.filePath("one"), two = dir.filePath("two");
        // Tree one needs 3 + 1 blocks (9000 and 100 bytes) and 4 records (root, a, d, b), tree two
        // needs 2 blocks and 2 records; alternating twice shows that no build carries its counts
        // into the next.
        QVERIFY(writeTreeFile(one + "/a", randomBytes(9000, 1)));
        QVERIFY(writeTreeFile(one + "/d/b", randomBytes(100, 2)));
        QVERIFY(writeTreeFile(two + "/only", randomBytes(5000, 3)));
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(buildCramfsImage(one, dir.filePath("1.img")), 0);
            QCOMPARE(buildCramfsImage(two, dir.filePath("2.img")), 0);
            const QByteArray first = fileBytes(dir.filePath("1.img")), second = fileBytes(dir.filePath("2.img"));
            QCOMPARE(le32(first, 40), 4u);
            QCOMPARE(le32(first, 44), 4u);
            QCOMPARE(le32(second, 40), 2u);
            QCOMPARE(le32(second, 44), 2u);
        }
        // Built over a larger older image, an image is the same as one built afresh, its
        // padding zeros included.
        const QByteArray fresh = fileBytes(dir.filePath("2.img"));
        // An older, larger file full of 0xff must be wholly replaced, cut to the new size with
        // zero padding.
        QVERIFY(writeTreeFile(dir.filePath("over.img"), QByteArray(3 * fresh.size() + 100, '\xff')));
        QCOMPARE(buildCramfsImage(two, dir.filePath("over.img")), 0);
        QCOMPARE(fileBytes(dir.filePath("over.img")).toHex(), fresh.toHex());
    }

    void crcCoversEveryByte()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), img = dir.filePath("img");
        QVERIFY(writeTreeFile(src + "/f", textBytes(6000)));
        QCOMPARE(buildCramfsImage(src, img), 0);
        const QByteArray image = fileBytes(img);
        QCOMPARE(le32(image, 32), imageCrc(image));
        // Flipping a bit in the header, the records, the middle or the last byte must each leave
        // the CRC different from the stored value.
        for (int at : {0, 40, 80, 200, int(image.size() / 2), int(image.size() - 1)}) {
            QByteArray changed = image;
            changed[at] = char(changed[at] ^ 0x10);
            QVERIFY2(imageCrc(changed) != le32(changed, 32), qPrintable(QString::number(at)));
        }
        QByteArray changed = image;
        // Changing only the final byte must make the checker reject the image.
        changed[image.size() - 1] = 1;
        QFile f(dir.filePath("bad.img"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(changed);
        f.close();
        QVERIFY(fsckExtract(dir.filePath("bad.img"), dir.filePath("out")) != 0);
    }

    // util-linux's mkfs.cramfs writes the same directory area; without file data (which
    // it compresses at another level) the two images must agree byte for byte.
    void matchesMkfsCramfsWithoutData()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        // Every file is empty, so no block data is written and only the parts both tools must lay
        // out alike remain; "a b" sorts between "a" and "ab" because a space is below 'b'.
        for (const char *path : {"/b/y/deep", "/b/x", "/a/k", "/Colse/e", "/ab", "/a b", "/zz"})
            QVERIFY(writeTreeFile(src + path, QByteArray()));
        QVERIFY(QDir().mkpath(src + "/c/empty"));
        QDirIterator it(src, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList all{src};
        while (it.hasNext())
            all << it.next();
        // mkfs.cramfs stores the modes found on disk, so every path, the root included, gets 0777
        // and both images see the same modes.
        for (const QString &p : all)
            QCOMPARE(chmod(QFile::encodeName(p).constData(), 0777), 0);
        QCOMPARE(buildCramfsImage(src, dir.filePath("ours.img")), 0);
        QProcess mkfs;
        // mkfs.cramfs has to be found on PATH.
        mkfs.start("mkfs.cramfs", {src, dir.filePath("theirs.img")});
        QVERIFY(mkfs.waitForFinished(60000));
        QCOMPARE(mkfs.exitCode(), 0);
        QCOMPARE(fileBytes(dir.filePath("ours.img")).toHex(), fileBytes(dir.filePath("theirs.img")).toHex());
    }

    void failures()
    {
        QTemporaryDir dir;
        const QString img = dir.filePath("img");
        // A missing source still creates the output, left empty.
        QCOMPARE(buildCramfsImage(dir.filePath("missing"), img), -1);
        QVERIFY(QFileInfo::exists(img));
        QCOMPARE(QFileInfo(img).size(), 0);
        QVERIFY(writeTreeFile(dir.filePath("file"), "x"));
        QCOMPARE(buildCramfsImage(dir.filePath("file"), img), -1);
        // An output inside a directory that does not exist fails as well.
        QCOMPARE(buildCramfsImage(dir.path(), dir.filePath("no/such/dir/img")), -1);
    }

    void deflaterMatchesCompress2_data()
    {
        QTest::addColumn<QList<QByteArray>>("blocks");
        QTest::newRow("one byte") << QList<QByteArray>{"x"};
        // Several blocks through one deflater show that reusing its stream carries no state from
        // one block to the next.
        QTest::newRow("mixed, one stream reused")
            << QList<QByteArray>{textBytes(4096), QByteArray(4096, '\0'), randomBytes(4096, 9), textBytes(17)};
    }
    void deflaterMatchesCompress2()
    {
        QFETCH(QList<QByteArray>, blocks);
        BlockDeflater deflater;
        QVERIFY(deflater.valid());
        for (const QByteArray &block : blocks) {
            // 4112 bytes leaves room beyond a 4096-byte block for data that does not compress.
            QByteArray out(4112, '\0');
            const long n = deflater.compress(reinterpret_cast<const std::uint8_t *>(block.constData()),
                                             std::size_t(block.size()), reinterpret_cast<std::uint8_t *>(out.data()),
                                             std::size_t(out.size()));
            QVERIFY(n > 0);
            QCOMPARE(out.left(int(n)).toHex(), compress9(block).toHex());
        }
    }

    // The image must not depend on how many threads compressed it.
    void compressionIndependentOfThreads()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        // Every third file, starting at f0, is random and the rest are text; copy repeats f4's
        // content so that shared data is part of the comparison.
        for (int i = 0; i < 12; ++i)
            QVERIFY(writeTreeFile(QStringLiteral("%1/f%2").arg(src).arg(i),
                                  i % 3 ? textBytes(3000 * i + 1) : randomBytes(5000 * i + 7, unsigned(i))));
        QVERIFY(writeTreeFile(src + "/copy", textBytes(3000 * 4 + 1)));
        QList<QByteArray> results;
        for (unsigned threads : {1u, 2u, 5u}) {
            const QString img = dir.filePath(QStringLiteral("%1.img").arg(threads));
            QCOMPARE(buildCramfsImage(src, img, threads), 0);
            results << fileBytes(img);
        }
        // All three thread counts must give identical bytes.
        QCOMPARE(results[1], results[0]);
        QCOMPARE(results[2], results[0]);
    }

    // More blocks than the writer keeps in flight, files larger than its write buffer and
    // than its content budget: the image still matches what an independent reader expects.
    void streamsPastEveryBuffer()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), img = dir.filePath("img");
        QMap<QString, QByteArray> expected;
        // Files of several megabytes, one at the 24-bit maximum, and e-again equal to b-text, all
        // built with two threads.
        expected["a-random"] = randomBytes(9 * 1024 * 1024 + 5, 11);
        expected["b-text"] = textBytes(3 * 1024 * 1024);
        expected["c-max"] = textBytes(0xFFFFFF);
        expected["d-random"] = randomBytes(20 * 1024 * 1024 / 3, 12);
        expected["e-again"] = expected["b-text"];
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY(writeTreeFile(src + '/' + it.key(), it.value()));
        QCOMPARE(buildCramfsImage(src, img, 2), 0);
        const QByteArray image = fileBytes(img);
        // The duplicate that follows large writes still shares its data with b-text.
        QCOMPARE(find(image, cramfsRoot(image), "e-again").offset, find(image, cramfsRoot(image), "b-text").offset);
        QCOMPARE(le32(image, 32), imageCrc(image));
        verifyExtraction(img, expected);
    }
};

QTEST_GUILESS_MAIN(TestCramfs)
#include "tst_cramfs.moc"
