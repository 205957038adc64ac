// Upgrade files: unpacking untrusted archives, packing directories, and reading the
// hardware name a package is built for.
#include "upgrade/packageinspection.h"
#include "upgrade/ziputil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Entries = QList<QPair<QByteArray, QByteArray>>;  // name, content

// Builds the test archive with minizip from in-memory name and content pairs. Each entry is
// deflated at zlib's default level (-1) with zeroed file info. Names go in exactly as given, so
// the tests can store names such as "../escape.txt" or "/abs.txt". Returns false only when the
// archive cannot be created, an entry header cannot be opened, or the final close fails.
bool writeZip(const QString &path, const Entries &entries)
{
    zipFile zf = zipOpen(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    for (const auto &e : entries) {
        zip_fileinfo zi;
        std::memset(&zi, 0, sizeof zi);
        if (zipOpenNewFileInZip(zf, e.first.constData(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, -1) != ZIP_OK)
            return false;
        zipWriteInFileInZip(zf, e.second.constData(), unsigned(e.second.size()));
        zipCloseFileInZip(zf);
    }
    return zipClose(zf, nullptr) == ZIP_OK;
}

// Creates any missing parent directories first, so one call can write "pack/x/InstallDesc". On a
// failed open, QVERIFY records the failure and returns from this helper; the calling test keeps
// running.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Lists the stored entry names through the external unzip tool (-Z1 prints one name per line).
// This shows the archive's real order and names without going through the code under test. If the
// tool is missing, the list is empty.
QStringList zipListing(const QString &archive)
{
    QProcess unzip;
    unzip.start("unzip", {"-Z1", archive});
    unzip.waitForFinished();
    return QString::fromLocal8Bit(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Collects every file below dir, hidden ones included, as paths relative to dir. Within each
// directory, files and subdirectories are taken together in name order, so "a/b/c.img" comes
// before "a/top.img". Empty directories add nothing to the list.
QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDir base(dir);
    // std::function lets the lambda call itself by name; it captures files and base by reference.
    std::function<void(const QString &)> walk = [&](const QString &d) {
        for (const QFileInfo &i : QDir(d).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
            if (i.isDir())
                walk(i.filePath());
            else
                files << base.relativeFilePath(i.filePath());
        }
    };
    walk(dir);
    return files;
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT
private:
    // One temporary directory is shared by every test function and removed when the object is
    // destroyed. Files from earlier functions and rows stay in it, which is why the tests use
    // distinct names such as Temp, Temp2, Temp3 and Temp4.
    QTemporaryDir m_tmp;
    QString path(const QString &name) const { return m_tmp.filePath(name); }

private slots:
    // Three names point outside dest, yet unzipFile still returns 0; only the two harmless entries
    // are written. "..hidden" shows that a name merely starting with dots is kept.
    void unzipKeepsEntriesInsideTheDestination()
    {
        const QString archive = path("evil.zip");
        QVERIFY(writeZip(archive, {{"../escape.txt", "x"}, {"/abs.txt", "x"}, {"a/../../up.txt", "x"},
                                   {"ok.txt", "fine"}, {"..hidden", "dots in a name are fine"}}));
        const QString dest = path("evil-out");
        QDir().mkpath(dest);
        QCOMPARE(unzipFile(QFile::encodeName(archive), QFile::encodeName(dest)), 0);
        QCOMPARE(filesBelow(dest), QStringList({"..hidden", "ok.txt"}));
        QVERIFY(!QFile::exists(path("escape.txt")));
        QVERIFY(!QFile::exists(m_tmp.path() + "/../up.txt"));
        QVERIFY(!QFile::exists("/abs.txt"));
    }

    // "x/y/deep.img" needs two missing levels and is skipped. "a/" creates a, then "a/b/c.img"
    // needs only b under it. So unzipFile creates at most one missing level per entry and still
    // reports success.
    void unzipCreatesOneDirectoryLevel()
    {
        const QString archive = path("levels.zip");
        QVERIFY(writeZip(archive, {{"x/y/deep.img", "no parent yet"}, {"a/", ""}, {"a/b/c.img", "one level"},
                                   {"a/top.img", "in a"}}));
        const QString dest = path("levels-out");
        QDir().mkpath(dest);
        QCOMPARE(unzipFile(QFile::encodeName(archive), QFile::encodeName(dest)), 0);
        QCOMPARE(filesBelow(dest), QStringList({"a/b/c.img", "a/top.img"}));
    }

    // Content that is not a zip and a path that does not exist both give -1.
    void unzipRefusesWhatIsNotAnArchive()
    {
        writeFile(path("not.zip"), "this is not a zip file");
        QCOMPARE(unzipFile(QFile::encodeName(path("not.zip")), QFile::encodeName(m_tmp.path())), -1);
        QCOMPARE(unzipFile(QFile::encodeName(path("missing.zip")), QFile::encodeName(m_tmp.path())), -1);
    }

    // Rows with JSON that cannot be read, or without a string Hardware value, still give Ok with
    // an empty name. Only an InstallDesc at the archive root counts, and the name keeps its case.
    void inspection_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("hardware");
        const QByteArray longName(70, 'H');
        QTest::newRow("hardware") << Entries{{"InstallDesc", R"({"Hardware":"HW-NVR-8M"})"}, {"u-boot.bin", "x"}}
                                  << int(PackageInspection::Ok) << "HW-NVR-8M";
        QTest::newRow("case kept") << Entries{{"InstallDesc", R"({"Hardware":"hw-nvr-8m"})"}}
                                   << int(PackageInspection::Ok) << "hw-nvr-8m";
        QTest::newRow("cut to 63") << Entries{{"InstallDesc", "{\"Hardware\":\"" + longName + "\"}"}}
                                   << int(PackageInspection::Ok) << QString(63, 'H');
        QTest::newRow("comments accepted") << Entries{{"InstallDesc", "// built\n{\"Hardware\":\"X1\"}"}}
                                           << int(PackageInspection::Ok) << "X1";
        QTest::newRow("no Hardware") << Entries{{"InstallDesc", R"({"Vendor":"General"})"}}
                                     << int(PackageInspection::Ok) << "";
        QTest::newRow("not JSON") << Entries{{"InstallDesc", "Hardware = X"}} << int(PackageInspection::Ok) << "";
        QTest::newRow("Hardware not a string") << Entries{{"InstallDesc", R"({"Hardware":12})"}}
                                               << int(PackageInspection::Ok) << "";
        QTest::newRow("description in a subdirectory") << Entries{{"sub/", ""}, {"sub/InstallDesc", R"({"Hardware":"X"})"}}
                                                       << int(PackageInspection::NoInstallDesc) << "";
        // The reader's nesting limit throws; a description it cannot read names no hardware.
        QTest::newRow("nested 1001 deep") << Entries{{"InstallDesc", QByteArray(1001, '[')}}
                                          << int(PackageInspection::Ok) << "";
        // 1001 unclosed objects nest past the same limit as the arrays above.
        QTest::newRow("nested objects") << Entries{{"InstallDesc", QByteArray("{\"a\":").repeated(1001)}}
                                        << int(PackageInspection::Ok) << "";
        // Read whole up to the bound: the name after a long comment is still found.
        const QByteArray padded = "{" + QByteArray(int(kMaxDescriptionSize) - 17, ' ') + "\"Hardware\":\"X9\"}";
        QTest::newRow("description at the bound") << Entries{{"InstallDesc", padded}} << int(PackageInspection::Ok) << "X9";
        QTest::newRow("description over the bound") << Entries{{"InstallDesc", " " + padded}}
                                                    << int(PackageInspection::DescriptionTooLarge) << "";
        QTest::newRow("no InstallDesc") << Entries{{"romfs.img", "x"}} << int(PackageInspection::NoInstallDesc) << "";
    }
    // Each row gets its own archive named after its data tag, but all rows share the scratch
    // folder "Temp". That folder must therefore be gone after every call. A reason is filled in
    // exactly when the result is not Ok.
    void inspection()
    {
        QFETCH(Entries, entries);
        QFETCH(int, result);
        QFETCH(QString, hardware);
        const QString archive = path(QStringLiteral("pkg-%1.bin").arg(QTest::currentDataTag()));
        QVERIFY(writeZip(archive, entries));
        const QString scratch = path("Temp");
        const PackageInspection got = inspectPackage(archive, scratch);
        QCOMPARE(int(got.result), result);
        QCOMPARE(got.hardware, hardware);
        // Whatever the outcome, nothing of the package stays behind.
        QVERIFY(!QDir(scratch).exists());
        QCOMPARE(got.reason.isEmpty(), result == PackageInspection::Ok);
    }

    // Only the description is written: the other entries are listed, never unpacked, and a
    // description that inflates past the bound is refused for its size with nothing left.
    void inspectionWritesOnlyTheDescription()
    {
        // The 64 MiB zero entry deflates to a small size but would fill the disk if unpacked. The
        // third name carries a terminal escape sequence and a newline to test the escaping in the
        // listing.
        const QString archive = path("bomb.bin");
        QVERIFY(writeZip(archive, {{"InstallDesc", R"({"Hardware":"HW-TEST"})"},
                                   {"romfs.img", QByteArray(64 << 20, '\0')},
                                   {"name\x1b]0;title\x07\nx", "y"}}));
        QTemporaryFile listing;
        QVERIFY(listing.open());
        // The temporary file is opened first so its name exists on disk. The listing is read back
        // through it after the FILE stream is closed.
        FILE *stream = std::fopen(QFile::encodeName(listing.fileName()).constData(), "w");
        QVERIFY(stream);
        setExtractListing(stream);
        const QString scratch = path("bomb-Temp");
        QDir().mkpath(scratch);
        const QString target = scratch + "/InstallDesc";
        // Takes an open descriptor, the entry to write, the target path and a 1024-byte bound. The
        // 22-byte description fits within that bound.
        const EntryExtraction got =
            extractNamedEntry(::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC), "InstallDesc",
                              QFile::encodeName(target).constData(), 1024);
        // The listing stream is detached before fclose, so no later extraction writes to a closed
        // stream.
        setExtractListing(nullptr);
        std::fclose(stream);
        QCOMPARE(int(got), int(EntryExtraction::Ok));
        QCOMPARE(filesBelow(scratch), QStringList{"InstallDesc"});
        // Every entry listed, control characters escaped.
        QCOMPARE(QString::fromLocal8Bit(listing.readAll()),
                 QStringLiteral("extract:InstallDesc\nextract:romfs.img\nextract:name\\x1b]0;title\\x07\\x0ax\n"));

        const QString bombDesc = path("bomb-desc.bin");
        // About 8 MiB of spaces inflate past the 1 MiB bound given below. That gives TooLarge and
        // leaves no partial target. Through inspectPackage, the same archive gives
        // DescriptionTooLarge, and the scratch folder is removed even though it existed
        // beforehand.
        QVERIFY(writeZip(bombDesc, {{"InstallDesc", "{\"Hardware\":\"X\"}" + QByteArray(8 << 20, ' ')}}));
        QFile::remove(target);
        QCOMPARE(int(extractNamedEntry(::open(QFile::encodeName(bombDesc).constData(), O_RDONLY | O_CLOEXEC),
                                       "InstallDesc", QFile::encodeName(target).constData(), 1 << 20)),
                 int(EntryExtraction::TooLarge));
        QVERIFY(!QFile::exists(target));
        const PackageInspection inspection = inspectPackage(bombDesc, scratch);
        QCOMPARE(int(inspection.result), int(PackageInspection::DescriptionTooLarge));
        QCOMPARE(QByteArray(inspection.prompt()), QByteArray("InstallDesc Too Large"));
        QVERIFY(!QDir(scratch).exists());
    }

    // A description whose deflated bytes are broken is refused, not read half.
    void inspectionOfADamagedDescription()
    {
        const QString archive = path("damaged.bin");
        QVERIFY(writeZip(archive, {{"InstallDesc", "{\"Hardware\":\"HW-TEST\"," + QByteArray(400, ' ') + "}"}}));
        QFile f(archive);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // A local file header has 30 fixed bytes, followed by the 11-byte name and no extra field,
        // since writeZip passes none. The deflated data therefore starts at offset 41. The next
        // line checks this layout before overwriting 8 data bytes with 0xff.
        const int data = 30 + 11;  // local header and the name; no extra field
        QCOMPARE(bytes.mid(30, 11), QByteArray("InstallDesc"));
        bytes.replace(data, 8, QByteArray(8, '\xff'));
        QVERIFY(f.seek(0));
        f.write(bytes);
        f.close();
        const PackageInspection got = inspectPackage(archive, path("Temp4"));
        QCOMPARE(int(got.result), int(PackageInspection::UnzipFailed));
        QVERIFY2(got.reason.contains("does not unpack"), qPrintable(got.reason));
        QVERIFY(!QDir(path("Temp4")).exists());
    }

    // What is not a regular file is refused at once, with the reason for the companion.
    void inspectionOfWhatIsNotAFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("pipe") << "pipe.bin" << "is not a regular file";
        QTest::newRow("folder") << "folder.bin" << "is not a regular file";
        // For a missing path, the reason carries the system's error text for ENOENT.
        QTest::newRow("missing") << "missing.bin" << "No such file or directory";
    }
    void inspectionOfWhatIsNotAFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // EEXIST is accepted because every row runs this body and the fifo from the first row is
        // still in the shared directory.
        QVERIFY(::mkfifo(QFile::encodeName(path("pipe.bin")).constData(), 0600) == 0 || errno == EEXIST);
        QDir().mkpath(path("folder.bin"));
        const PackageInspection got = inspectPackage(path(name), path("Temp3"));
        QCOMPARE(int(got.result), int(PackageInspection::UnzipFailed));
        QCOMPARE(QByteArray(got.prompt()), QByteArray("UnZip Program Fail"));
        QVERIFY2(got.reason.contains(reason), qPrintable(got.reason));
        QVERIFY(!QDir(path("Temp3")).exists());
    }

    // A file that exists but has no zip structure gets the same prompt as the non-file cases.
    void inspectionOfAFileThatIsNotAZip()
    {
        writeFile(path("firmware.bin"), QByteArray(1000, '\x5A'));
        const PackageInspection got = inspectPackage(path("firmware.bin"), path("Temp2"));
        QCOMPARE(int(got.result), int(PackageInspection::UnzipFailed));
        QCOMPARE(QByteArray(got.prompt()), QByteArray("UnZip Program Fail"));
    }

    void escapedForATerminal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "Upgrade Success" << "Upgrade Success";
        QTest::newRow("colour") << "\x1b[31mred" << "\\x1b[31mred";
        QTest::newRow("title and bell") << "\x1b]0;owned\x07" << "\\x1b]0;owned\\x07";
        QTest::newRow("newline and return") << "a\nb\rc\td" << "a\\x0ab\\x0dc\\x09d";
        QTest::newRow("delete") << "x\x7f" << "x\\x7f";
        QTest::newRow("C1 CSI") << QString(QChar(0x9B)) + "2J" << "\\u{009b}2J";
        QTest::newRow("backslash kept apart") << "\\x1b" << "\\\\x1b";
        QTest::newRow("Chinese kept") << QString::fromUtf8("升级成功") << QString::fromUtf8("升级成功");
    }
    void escapedForATerminal()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(escapeControlCharacters(text), escaped);
        // Compares the Latin-1 bytes with the UTF-8 bytes, which match only for pure ASCII. U+009B
        // is one byte in Latin-1 but two in UTF-8, so that row and the Chinese row skip the
        // std::string overload.
        if (text.toLatin1().toStdString() == text.toStdString())
            QCOMPARE(QString::fromStdString(escapeControlCharacters(text.toStdString())), escaped);
    }

    // "x/InstallDesc" is stored as plain "InstallDesc". The expected order is neither byte order
    // nor case-blind alphabetical, so the test fixes the order zipDirectory produces. It then
    // round-trips the 5000-byte image through unzipFile.
    void zipDirectoryStoresBareNamesInListingOrder()
    {
        const QString src = path("pack");
        writeFile(src + "/x/InstallDesc", "{}");
        writeFile(src + "/logo-x.cramfs.img", QByteArray(5000, 'L'));
        writeFile(src + "/Zeta.txt", "z");
        const QString archive = path("pack.zip");
        QCOMPARE(zipDirectory(QFile::encodeName(src), QFile::encodeName(archive)), 0);
        QCOMPARE(zipListing(archive), QStringList({"logo-x.cramfs.img", "InstallDesc", "Zeta.txt"}));

        const QString back = path("pack-back");
        QDir().mkpath(back);
        QCOMPARE(unzipFile(QFile::encodeName(archive), QFile::encodeName(back)), 0);
        QFile img(back + "/logo-x.cramfs.img");
        QVERIFY(img.open(QIODevice::ReadOnly));
        QCOMPARE(img.readAll(), QByteArray(5000, 'L'));
    }

    // 8388608 bytes (8 MiB) is the largest file that can be packed. b.bin, one byte over, makes
    // zipDirectory return -1. The archive still opens and holds only a.bin, so c.bin is not stored
    // either.
    void zipDirectoryReportsAFileItCannotPack()
    {
        const QString src = path("big");
        writeFile(src + "/a.bin", "small");
        writeFile(src + "/b.bin", QByteArray(8388608 + 1, 'B'));
        writeFile(src + "/c.bin", "after");
        const QString archive = path("big.zip");
        QCOMPARE(zipDirectory(QFile::encodeName(src), QFile::encodeName(archive)), -1);
        QCOMPARE(zipListing(archive), QStringList({"a.bin"}));

        // A file of exactly 8388608 bytes packs, so the bound is inclusive. An unwritable
        // destination gives -1.
        writeFile(path("exact") + "/e.bin", QByteArray(8388608, 'E'));
        QCOMPARE(zipDirectory(QFile::encodeName(path("exact")), QFile::encodeName(path("exact.zip"))), 0);
        QCOMPARE(zipDirectory(QFile::encodeName(path("exact")), "/nonexistent-dir/x.zip"), -1);
    }

    // Removes everything inside, nested folders and hidden entries included, but keeps the folder
    // itself. A folder that does not exist gives false.
    void deleteDirectoryEmptiesButKeepsTheDirectory()
    {
        const QString dir = path("del");
        writeFile(dir + "/a/b/c.txt", "c");
        writeFile(dir + "/top.txt", "t");
        QVERIFY(deleteDirectory(dir));
        QVERIFY(QDir(dir).exists());
        QVERIFY(QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(!deleteDirectory(path("no-such-dir")));
    }
};

// Runs with a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
