/*
 * Tests the settings module against a fresh temporary folder that the app-directory environment
 * variable points at, so every test function starts with no settings files at all. The tests cover
 * how the folder is resolved, the default and file of each setting when nothing exists, reading a
 * hand-written INI file, re-reading the file on every call, writing one key without losing the
 * others, and a settings path that is a pipe or a folder. The Settings accessors are static, so
 * the environment variable is their only link to the folder each test uses.
 */
#include "core/appdir.h"
#include "core/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRect>
#include <QTest>

#include <sys/stat.h>

class SettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Replacing the pointer destroys the previous test's QTemporaryDir, which removes its
        // folder and files, so no INI file written by one test is seen by the next.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // applicationDirectory() reads this variable when it is called (the next test changes it
        // and reads again), so every Settings call in a test resolves into this test's folder.
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_dir->path()));
    }

    void appDirectoryFromEnvironment()
    {
        QCOMPARE(applicationDirectory(), m_dir->path());
        // Trailing separators are dropped: "/tmp/abc//" must come back as "/tmp/abc", or every
        // settings path would carry a doubled slash.
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_dir->path() + QLatin1String("//")));
        QCOMPARE(applicationDirectory(), m_dir->path());
    }

    // Each row names a setting, the value it has when no file gives it, and the file it belongs
    // to; all rows use Config.ini except the VIP limit, which lives in limit.ini.
    void defaultsWithoutFiles_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("file");
        QTest::newRow("themes/Solution") << int(Setting::Solution) << QVariant(QString()) << "/Config.ini";
        QTest::newRow("UpgradeInfo/nCurrentIndex") << int(Setting::CurrentTabIndex) << QVariant(0) << "/Config.ini";
        QTest::newRow("UpgradeInfo/ModifyIP") << int(Setting::ModifyIP) << QVariant(0) << "/Config.ini";
        QTest::newRow("UpgradeInfo/ConcurrentStarts") << int(Setting::ConcurrentStarts) << QVariant(8) << "/Config.ini";
        QTest::newRow("Window/Geometry") << int(Setting::WindowGeometry) << QVariant(QRect()) << "/Config.ini";
        QTest::newRow("Window/Maximized") << int(Setting::WindowMaximized) << QVariant(0) << "/Config.ini";
        QTest::newRow("AppLink/IOS") << int(Setting::AppLinkIos) << QVariant(QString()) << "/Config.ini";
        QTest::newRow("AppLink/Android") << int(Setting::AppLinkAndroid) << QVariant(QString()) << "/Config.ini";
        QTest::newRow("Limit/VIP") << int(Setting::LimitVip) << QVariant(0) << "/limit.ini";
        QTest::newRow("ProductDb/Key") << int(Setting::ProductDbKey) << QVariant(QStringLiteral("Brevik7")) << "/Config.ini";
        QTest::newRow("OemCipher/KeyPositions") << int(Setting::OemKeyPositions)
                                                << QVariant(QStringLiteral("13,2,7,15,5,10")) << "/Config.ini";
        // The same file name under a shorter name, for the long run of FactoryRecord rows.
        const char *const config = "/Config.ini";
        QTest::newRow("FactoryRecord/CheckWeightHour") << int(Setting::CheckWeightHour) << QVariant(3607) << config;
        QTest::newRow("FactoryRecord/CheckWeightMinute") << int(Setting::CheckWeightMinute) << QVariant(61) << config;
        QTest::newRow("FactoryRecord/CheckWeightSecond") << int(Setting::CheckWeightSecond) << QVariant(7) << config;
        QTest::newRow("FactoryRecord/CheckModulus") << int(Setting::CheckModulus) << QVariant(9973) << config;
        QTest::newRow("FactoryRecord/CheckMapHigh") << int(Setting::CheckMapHigh) << QVariant(256) << config;
        QTest::newRow("FactoryRecord/CheckMapLow") << int(Setting::CheckMapLow) << QVariant(1) << config;
        QTest::newRow("FactoryRecord/CheckMapOffset") << int(Setting::CheckMapOffset) << QVariant(0) << config;
        QTest::newRow("FactoryRecord/ServerHost") << int(Setting::RecordServerHost) << QVariant(QString()) << config;
        QTest::newRow("FactoryRecord/ServerPort") << int(Setting::RecordServerPort) << QVariant(443) << config;
        QTest::newRow("FactoryRecord/CaFile") << int(Setting::RecordServerCaFile) << QVariant(QString()) << config;
        QTest::newRow("FactoryRecord/ConnectTimeoutMs") << int(Setting::RecordConnectTimeoutMs) << QVariant(5000) << config;
        QTest::newRow("FactoryRecord/HandshakeTimeoutMs") << int(Setting::RecordHandshakeTimeoutMs) << QVariant(10000) << config;
        QTest::newRow("FactoryRecord/ResponseTimeoutMs") << int(Setting::RecordResponseTimeoutMs) << QVariant(15000) << config;
        QTest::newRow("FactoryRecord/Connections") << int(Setting::RecordConnections) << QVariant(4) << config;
    }
    void defaultsWithoutFiles()
    {
        QFETCH(int, setting);
        QFETCH(QVariant, expected);
        QFETCH(QString, file);
        const auto s = Setting(setting);
        // The path is the application folder plus the file name, for example "/tmp/abc" +
        // "/Config.ini".
        QCOMPARE(Settings::filePath(s), m_dir->path() + file);
        // value, text and integer must agree on the default: 8 reads as the text "8", and an empty
        // string or empty QRect reads as "" and 0.
        QCOMPARE(Settings::value(s), expected);
        QCOMPARE(Settings::text(s), expected.toString());
        QCOMPARE(Settings::integer(s), expected.toInt());
        // Reading must not create the file.
        QVERIFY(!QFile::exists(m_dir->path() + file));
    }

    void readsFileWrittenByHand()
    {
        // Only some keys, in their INI groups; every key not written here must still fall back to
        // its default.
        writeFile("/Config.ini", "[themes]\nSolution=SimpChinese\n[UpgradeInfo]\nnCurrentIndex=2\nModifyIP=1\n");
        writeFile("/limit.ini", "[Limit]\nVIP=1\n");
        QCOMPARE(Settings::text(Setting::Solution), QStringLiteral("SimpChinese"));
        QCOMPARE(Settings::integer(Setting::CurrentTabIndex), 2);
        QCOMPARE(Settings::integer(Setting::ModifyIP), 1);
        QCOMPARE(Settings::integer(Setting::LimitVip), 1);
        // A key missing from an existing file still gives its default.
        QCOMPARE(Settings::text(Setting::AppLinkIos), QString());
    }

    // Checks that no value is kept between calls: the same key read before and after a rewrite
    // must show both values.
    void everyReadSeesTheFileAnew()
    {
        writeFile("/Config.ini", "[UpgradeInfo]\nModifyIP=0\n");
        QCOMPARE(Settings::integer(Setting::ModifyIP), 0);
        writeFile("/Config.ini", "[UpgradeInfo]\nModifyIP=1\n");
        // An operator's edit comes later than the program's last read.
        QFile edited(m_dir->path() + QLatin1String("/Config.ini"));
        QVERIFY(edited.open(QIODevice::ReadWrite));
        // The rewritten file is stamped two seconds ahead of now, and the read that follows must
        // still return 1, not the 0 read earlier.
        QVERIFY(edited.setFileTime(QDateTime::currentDateTime().addSecs(2), QFileDevice::FileModificationTime));
        edited.close();
        QCOMPARE(Settings::integer(Setting::ModifyIP), 1);
    }

    // setValue must add the [UpgradeInfo] group and its key to a file that had only [themes], and
    // leave Solution in place.
    void writeReachesFileAndKeepsOtherKeys()
    {
        writeFile("/Config.ini", "[themes]\nSolution=SimpChinese\n");
        Settings::setValue(Setting::CurrentTabIndex, 2);
        QFile f(m_dir->path() + QLatin1String("/Config.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        // On failure the whole file content is printed, to show what the write actually produced.
        QVERIFY2(content.contains("[UpgradeInfo]") && content.contains("nCurrentIndex=2"), content.constData());
        QCOMPARE(Settings::text(Setting::Solution), QStringLiteral("SimpChinese"));
    }

    // A pipe would block the INI reader for good, a folder cannot be read: both leave the
    // defaults in force and are never written to.
    void notARegularFileGivesDefaults_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("fifo") << true;
        QTest::newRow("directory") << false;
    }
    // Whichever kind of entry sits at the path, reading gives the defaults, a write is dropped,
    // and the entry stays what it was.
    void notARegularFileGivesDefaults()
    {
        QFETCH(bool, pipe);
        const QByteArray path = QFile::encodeName(m_dir->path() + QLatin1String("/Config.ini"));
        // A FIFO with owner-only access, or a plain folder, is created at the exact path
        // Config.ini would have.
        QVERIFY(pipe ? ::mkfifo(path.constData(), 0600) == 0 : QDir().mkdir(QString::fromLocal8Bit(path)));
        QCOMPARE(Settings::integer(Setting::ModifyIP), 0);
        // A setting not tied to ModifyIP also keeps its default while the path cannot be read.
        QCOMPARE(Settings::text(Setting::AppStorePrefix), QStringLiteral("https://apps.apple.com/app/"));
        Settings::setValue(Setting::ModifyIP, 1);
        // The value written a line earlier did not take effect: reading still gives the default 0.
        QCOMPARE(Settings::integer(Setting::ModifyIP), 0);
        // The write neither replaced the pipe or folder with a regular file nor made one at that
        // path.
        QCOMPARE(QFileInfo(QString::fromLocal8Bit(path)).isFile(), false);
    }

private:
    // Writes a settings file by hand, truncating any earlier content; a failed QVERIFY here
    // returns from this helper only, but QTest still marks the running test as failed.
    void writeFile(const char *name, const QByteArray &content)
    {
        QFile f(m_dir->path() + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The QFile is closed, and its bytes flushed, when it leaves scope, before the caller
        // reads the file through Settings.
        f.write(content);
    }

    // Held by pointer so init() can replace it with a new, empty folder before each test function.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
