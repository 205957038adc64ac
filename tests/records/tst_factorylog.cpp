// Factory record lines, their file names and check codes, and the directory layout.
#include "core/settings.h"
#include "oem/factorylog.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

// Reads the whole file, or returns the marker "<missing>" when it cannot be opened, so a file that
// was never written fails the byte comparisons instead of matching an empty expected value.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A fixed moment keeps file names and check codes the same on every run: its date gives the
// "2020-07-24" in the names and its time gives the "09-05-03" stamp in the record lines.
const QDateTime kMoment(QDate(2020, 7, 24), QTime(9, 5, 3));

} // namespace

// m_dir lives as long as the test object and is shared by every test function; init() empties it
// before each one.
class FactoryLogTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        // Points the application directory at the temporary folder, which is where the settings
        // tests later delete Config.ini from.
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_dir.path()));
        // removeRecursively deletes the folder itself as well as its contents, so mkpath must
        // recreate it before any test writes there.
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    void cleanStartCreatesTheLayout()
    {
        QVERIFY(ensureUploadDirs(m_dir.path()));
        QVERIFY(QFileInfo(m_dir.path() + "/oemidupload").isDir());
        QVERIFY(QFileInfo(m_dir.path() + "/oemidupload/unupload").isDir());
        QVERIFY(QFileInfo(m_dir.path() + "/oemidupload/upload").isDir());
    }

    // One existing directory of the three means the layout is taken as it is.
    void partialLayoutIsNotRepaired()
    {
        // Only the top folder exists. ensureUploadDirs still reports success without adding the
        // subfolders, so the later write has no unupload folder to put its file in.
        QVERIFY(QDir().mkpath(m_dir.path() + "/oemidupload"));
        QVERIFY(ensureUploadDirs(m_dir.path()));
        QVERIFY(!QFileInfo::exists(m_dir.path() + "/oemidupload/unupload"));

        QString error;
        QVERIFY(!writeLogRecordAt("SN1", "00:12:ab:34:cd:56", "JUNO", m_dir.path(), "AABBCCDDEEFF", kMoment, &error));
        // The message is compared exactly as the code produces it, spelling included.
        QCOMPARE(error, QStringLiteral("Creat logfile Failed"));
    }

    void failedCreationLeavesDirsNotOk()
    {
        // A base path whose parents do not exist yields false, so missing parents of the base are
        // not created.
        QVERIFY(!ensureUploadDirs(m_dir.path() + "/no/such/parent"));
    }

    void recordLine_data()
    {
        QTest::addColumn<QString>("devMac");
        QTest::addColumn<QString>("pcMac");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("line");
        // The file name is the PC MAC followed by the date and ".log". In the record line the
        // device MAC loses its colons but keeps its lower case, the time is written with dashes,
        // and the 16-character check code comes last.
        QTest::newRow("colons removed, case kept")
            << "00:12:ab:34:cd:56" << "AABBCCDDEEFF" << "AABBCCDDEEFF2020-07-24.log"
            << QByteArray("SN0012ab34cd56,0012ab34cd56,JUNO,2020-07-24 09-05-03,AABBCCDDEEFF,7673676330334733\n");
        // With an empty PC MAC the file name is just the date, the PC MAC field stays empty
        // between its commas, and the check code changes because the PC MAC feeds into it.
        QTest::newRow("no running interface")
            << "00:12:ab:34:cd:56" << "" << "2020-07-24.log"
            << QByteArray("SN0012ab34cd56,0012ab34cd56,JUNO,2020-07-24 09-05-03,,334A4E6C50464452\n");
    }
    void recordLine()
    {
        QFETCH(QString, devMac);
        QFETCH(QString, pcMac);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, line);
        QVERIFY(ensureUploadDirs(m_dir.path()));
        QString error;
        QVERIFY2(writeLogRecordAt("SN0012ab34cd56", devMac, "JUNO", m_dir.path(), pcMac, kMoment, &error),
                 qPrintable(error));
        // dailyLogName is checked against the same name that writeLogRecordAt used for the file,
        // read back from unupload.
        QCOMPARE(dailyLogName(pcMac, kMoment.date()), fileName);
        QCOMPARE(fileBytes(m_dir.path() + "/oemidupload/unupload/" + fileName), line);
    }

    void sameDayRecordsShareOneFileInOrder()
    {
        QVERIFY(ensureUploadDirs(m_dir.path()));
        QVERIFY(writeLogRecordAt("SNA", "02:00:00:00:00:01", "JUNO", m_dir.path(), "AABBCCDDEEFF", kMoment));
        QVERIFY(writeLogRecordAt("SNB", "02:00:00:00:00:02", "JUNO", m_dir.path(), "AABBCCDDEEFF", kMoment.addSecs(60)));
        // Every record ends in a newline, so splitting two records gives three parts, and the last
        // part is empty.
        const QList<QByteArray> lines = fileBytes(m_dir.path() + "/oemidupload/unupload/AABBCCDDEEFF2020-07-24.log").split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith("SNA,020000000001,JUNO,2020-07-24 09-05-03,"));
        // The second record, written 60 seconds later, shows 09-06-03. Its position after the
        // first shows that records are appended in the order they are written.
        QVERIFY(lines[1].startsWith("SNB,020000000002,JUNO,2020-07-24 09-06-03,"));
        QCOMPARE(lines[2], QByteArray());
    }

    // A comma or a line break in a field would split the record or forge another one.
    void fieldWithSeparatorIsRefused_data()
    {
        QTest::addColumn<QString>("cloudId");
        QTest::addColumn<QString>("oemId");
        QTest::newRow("comma in cloud ID") << "SN,1" << "JUNO";
        QTest::newRow("line break in OEM ID") << "SN1" << "JU\nNO";
        QTest::newRow("escape in OEM ID") << "SN1" << "JU\x1b[2JNO";
        // The explicit length of 4 keeps the embedded NUL and the "1" after it; a plain C string
        // would stop at the NUL.
        QTest::newRow("NUL in cloud ID") << QString::fromLatin1("SN\0001", 4) << "JUNO";
    }
    void fieldWithSeparatorIsRefused()
    {
        QFETCH(QString, cloudId);
        QFETCH(QString, oemId);
        QVERIFY(ensureUploadDirs(m_dir.path()));
        QString error;
        QVERIFY(!writeLogRecordAt(cloudId, "02:00:00:00:00:01", oemId, m_dir.path(), "AABBCCDDEEFF", kMoment, &error));
        QCOMPARE(error, QStringLiteral("Creat logfile Failed"));
        // A refused record leaves unupload empty, so no file is created even before the write
        // fails.
        QVERIFY(QDir(m_dir.path() + "/oemidupload/unupload").isEmpty());
    }

    // The reason names the first field that no record line can hold, and what it holds.
    void recordFieldsProblems_data()
    {
        QTest::addColumn<QStringList>("fields");  // cloud ID, device MAC, OEM ID, PC MAC
        QTest::addColumn<QString>("problem");
        // Non-ASCII UTF-8 text and an empty PC MAC are both usable, and an empty problem string
        // means the fields are usable.
        QTest::newRow("usable") << QStringList{"SN1", "0012ab34cd56", QString::fromUtf8("\xc3\x84\xe2\x82\xac"), ""}
                                << "";
        QTest::newRow("comma in cloud ID") << QStringList{"SN,1", "0012ab34cd56", "JUNO", "AABB"}
                                           << "the cloud ID holds a comma";
        // A carriage return counts as a line break, not merely as a control character.
        QTest::newRow("CR in device MAC") << QStringList{"SN1", "00\r12", "JUNO", "AABB"}
                                          << "the device MAC holds a line break";
        // Controls from the C1 range are refused as well as ASCII ones.
        QTest::newRow("C1 control in OEM ID") << QStringList{"SN1", "0012", QStringLiteral("JU\u009bNO"), "AABB"}
                                              << "the OEM ID holds a control character";
        // DEL (0x7f) counts as a control character.
        QTest::newRow("DEL in PC MAC") << QStringList{"SN1", "0012", "JUNO", "AA\x7f"}
                                       << "the PC MAC holds a control character";
        // The cloud ID's tab is reported rather than the OEM ID's comma, because the fields are
        // checked in order and a tab is classed as a control character.
        QTest::newRow("first field named first") << QStringList{"SN\t1", "0012", "JU,NO", "AABB"}
                                                 << "the cloud ID holds a control character";
    }
    void recordFieldsProblems()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, problem);
        QCOMPARE(recordFieldsProblem(fields[0], fields[1], fields[2], fields[3]), problem);
    }

    // Check-code constants near 2^63 are computed without overflow: each case gives the
    // same time number n as a set whose sum stays small, so the codes are equal.
    void checkCodeNearTheLimit_data()
    {
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        // The first three values weight hour, minute and second; the last is the modulus.
        QTest::addColumn<QList<qint64>>("params");      // hour, minute, second weights, modulus
        QTest::addColumn<QList<qint64>>("equivalent");
        // At 9:05:03, weights of -1 modulo the largest modulus give n = kMax - 17.
        QTest::newRow("weights kMax - 1") << QList<qint64>{kMax - 1, kMax - 1, kMax - 1, kMax}
                                          << QList<qint64>{0, 0, 6148914691236517199, kMax};
        // kMax is 0 modulo kMax, so n is 0, the same as with all-zero weights.
        QTest::newRow("weights kMax") << QList<qint64>{kMax, kMax, kMax, kMax} << QList<qint64>{0, 0, 0, kMax};
        // Each weight of -kMax reduces to 0 modulo kMax, so n is 0, matching a modulus of 1, under
        // which every n is 0.
        QTest::newRow("negative weights") << QList<qint64>{-kMax, -kMax, -kMax, kMax} << QList<qint64>{0, 0, 0, 1};
        // Weights of -1 modulo 2^62: n = 2^62 - 17.
        QTest::newRow("modulus 2^62") << QList<qint64>{kMax, kMax, kMax, qint64(1) << 62}
                                      << QList<qint64>{0, 0, 3074457345618258597, qint64(1) << 62};
    }
    void checkCodeNearTheLimit()
    {
        QFETCH(QList<qint64>, params);
        QFETCH(QList<qint64>, equivalent);
        // Builds parameters that differ only in the four checked constants; all other fields keep
        // their defaults.
        auto make = [](const QList<qint64> &v) {
            CheckCodeParams p;
            p.weightHour = v[0];
            p.weightMinute = v[1];
            p.weightSecond = v[2];
            p.modulus = v[3];
            return p;
        };
        // Both codes are taken at 9:05:03, the time used in the row comments' sums (9+5+3 = 17).
        QCOMPARE(checkCodeAt("SN1", "AABBCCDDEEFF", "JUNO", 9, 5, 3, make(params)),
                 checkCodeAt("SN1", "AABBCCDDEEFF", "JUNO", 9, 5, 3, make(equivalent)));
    }

    // The largest modulus is taken from the settings as it is; beyond 64 bits the default holds.
    void checkModulusSettingBounds()
    {
        Settings::setValue(Setting::CheckModulus, QStringLiteral("9223372036854775807"));
        // The largest qint64 value is accepted unchanged.
        QCOMPARE(CheckCodeParams::fromSettings().modulus, std::numeric_limits<qint64>::max());
        Settings::setValue(Setting::CheckModulus, QStringLiteral("9223372036854775808"));
        // One more than the qint64 maximum cannot be parsed, so the default modulus 9973 is used.
        QCOMPARE(CheckCodeParams::fromSettings().modulus, 9973);
        // Deleting the settings file restores the defaults for the tests that follow.
        QFile::remove(m_dir.path() + "/Config.ini");
    }

    void checkCodeDependsOnTimeOfDayOnly()
    {
        const QString a = checkCodeAt("SN1", "AABBCCDDEEFF", "JUNO", 23, 59, 58);
        // The code is always 16 characters of uppercase hexadecimal.
        QCOMPARE(a.size(), 16);
        QVERIFY(QRegularExpression("^[0-9A-F]{16}$").match(a).hasMatch());
        QCOMPARE(checkCodeAt("SN1", "AABBCCDDEEFF", "JUNO", 23, 59, 58), a);
        // Changing the time by one second, or changing the cloud ID, changes the code.
        QVERIFY(checkCodeAt("SN1", "AABBCCDDEEFF", "JUNO", 23, 59, 57) != a);
        QVERIFY(checkCodeAt("SN2", "AABBCCDDEEFF", "JUNO", 23, 59, 58) != a);

        QString burnTime;
        // makeCheckCode uses the current time and reports it as burnTime, in the same dashed
        // format as the record lines.
        const QString now = makeCheckCode("SN1", "AABBCCDDEEFF", "JUNO", &burnTime);
        const QRegularExpressionMatch m =
            QRegularExpression("^(\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d)-(\\d\\d)-(\\d\\d)$").match(burnTime);
        QVERIFY2(m.hasMatch(), qPrintable(burnTime));
        // Only the hour, minute and second parsed from burnTime are passed in, yet the codes
        // match, so the date does not enter the code.
        QCOMPARE(now, checkCodeAt("SN1", "AABBCCDDEEFF", "JUNO", m.captured(4).toInt(), m.captured(5).toInt(),
                                  m.captured(6).toInt()));
    }

    // The constants come from the settings the record server reads too.
    void checkCodeConstantsAreSettings()
    {
        Settings::setValue(Setting::CheckWeightHour, 1);
        Settings::setValue(Setting::CheckWeightMinute, 1);
        Settings::setValue(Setting::CheckWeightSecond, 1);
        Settings::setValue(Setting::CheckModulus, 60);
        Settings::setValue(Setting::CheckMapHigh, 1);
        Settings::setValue(Setting::CheckMapLow, 1);
        Settings::setValue(Setting::CheckMapOffset, 5);
        // With the weights, modulus and mapping constants all set, the same inputs give a
        // different code from the default one.
        QCOMPARE(checkCodeAt("SN0012ab34cd56", "AABBCCDDEEFF", "JUNO", 9, 5, 3), QStringLiteral("78553274504D3065"));
        // A modulus of 0 cannot be used, so reading the settings falls back to 9973.
        Settings::setValue(Setting::CheckModulus, 0);  // unusable: the default holds
        QCOMPARE(CheckCodeParams::fromSettings().modulus, 9973);
        QFile::remove(m_dir.path() + "/Config.ini");
        // With the settings file gone, the code matches the first recordLine row (same cloud ID,
        // PC MAC, OEM ID and time), so that row reflects the default constants.
        QCOMPARE(checkCodeAt("SN0012ab34cd56", "AABBCCDDEEFF", "JUNO", 9, 5, 3), QStringLiteral("7673676330334733"));
    }
};

// Runs the tests with a core application only; no GUI is started.
QTEST_GUILESS_MAIN(FactoryLogTest)
#include "tst_factorylog.moc"
