// Upgrade files: unpacking untrusted archives, packing directories, and reading the
// hardware name a package is built for.
#include "upgrade/packageinspection.h"
#include "upgrade/ziputil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>

namespace {

using Entries = QList<QPair<QByteArray, QByteArray>>;  // name, content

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

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QStringList zipListing(const QString &archive)
{
    QProcess unzip;
    unzip.start("unzip", {"-Z1", archive});
    unzip.waitForFinished();
    return QString::fromLocal8Bit(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDir base(dir);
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
    QTemporaryDir m_tmp;
    QString path(const QString &name) const { return m_tmp.filePath(name); }

private slots:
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

    void unzipRefusesWhatIsNotAnArchive()
    {
        writeFile(path("not.zip"), "this is not a zip file");
        QCOMPARE(unzipFile(QFile::encodeName(path("not.zip")), QFile::encodeName(m_tmp.path())), -1);
        QCOMPARE(unzipFile(QFile::encodeName(path("missing.zip")), QFile::encodeName(m_tmp.path())), -1);
    }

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
    }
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
        if (result == PackageInspection::Ok)
            QVERIFY(!QDir(scratch).exists());
    }

    void inspectionOfAFileThatIsNotAZip()
    {
        writeFile(path("firmware.bin"), QByteArray(1000, '\x5A'));
        const PackageInspection got = inspectPackage(path("firmware.bin"), path("Temp2"));
        QCOMPARE(int(got.result), int(PackageInspection::UnzipFailed));
        QCOMPARE(QByteArray(got.prompt()), QByteArray("UnZip Program Fail"));
    }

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

    void zipDirectoryReportsAFileItCannotPack()
    {
        const QString src = path("big");
        writeFile(src + "/a.bin", "small");
        writeFile(src + "/b.bin", QByteArray(8388608 + 1, 'B'));
        writeFile(src + "/c.bin", "after");
        const QString archive = path("big.zip");
        QCOMPARE(zipDirectory(QFile::encodeName(src), QFile::encodeName(archive)), -1);
        QCOMPARE(zipListing(archive), QStringList({"a.bin"}));

        writeFile(path("exact") + "/e.bin", QByteArray(8388608, 'E'));
        QCOMPARE(zipDirectory(QFile::encodeName(path("exact")), QFile::encodeName(path("exact.zip"))), 0);
        QCOMPARE(zipDirectory(QFile::encodeName(path("exact")), "/nonexistent-dir/x.zip"), -1);
    }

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

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
