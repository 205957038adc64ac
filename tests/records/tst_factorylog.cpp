// Factory record lines, their file names and check codes, and the directory layout.
#include "core/settings.h"
#include "oem/factorylog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QDateTime kMoment(QDate(2020, 7, 24), QTime(9, 5, 3));

} // namespace

class FactoryLogTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_dir.path()));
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
        QVERIFY(QDir().mkpath(m_dir.path() + "/oemidupload"));
        QVERIFY(ensureUploadDirs(m_dir.path()));
        QVERIFY(!QFileInfo::exists(m_dir.path() + "/oemidupload/unupload"));

        QString error;
        QVERIFY(!writeLogRecordAt("SN1", "00:12:ab:34:cd:56", "JUNO", m_dir.path(), "AABBCCDDEEFF", kMoment, &error));
        QCOMPARE(error, QStringLiteral("Creat logfile Failed"));
    }

    void failedCreationLeavesDirsNotOk()
    {
        QVERIFY(!ensureUploadDirs(m_dir.path() + "/no/such/parent"));
    }

    void recordLine_data()
    {
        QTest::addColumn<QString>("devMac");
        QTest::addColumn<QString>("pcMac");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("colons removed, case kept")
            << "00:12:ab:34:cd:56" << "AABBCCDDEEFF" << "AABBCCDDEEFF2020-07-24.log"
            << QByteArray("SN0012ab34cd56,0012ab34cd56,JUNO,2020-07-24 09-05-03,AABBCCDDEEFF,7673676330334733\n");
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
        QCOMPARE(dailyLogName(pcMac, kMoment.date()), fileName);
        QCOMPARE(fileBytes(m_dir.path() + "/oemidupload/unupload/" + fileName), line);
    }

    void sameDayRecordsShareOneFileInOrder()
    {
        QVERIFY(ensureUploadDirs(m_dir.path()));
        QVERIFY(writeLogRecordAt("SNA", "02:00:00:00:00:01", "JUNO", m_dir.path(), "AABBCCDDEEFF", kMoment));
        QVERIFY(writeLogRecordAt("SNB", "02:00:00:00:00:02", "JUNO", m_dir.path(), "AABBCCDDEEFF", kMoment.addSecs(60)));
        const QList<QByteArray> lines = fileBytes(m_dir.path() + "/oemidupload/unupload/AABBCCDDEEFF2020-07-24.log").split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith("SNA,020000000001,JUNO,2020-07-24 09-05-03,"));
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
    }
    void fieldWithSeparatorIsRefused()
    {
        QFETCH(QString, cloudId);
        QFETCH(QString, oemId);
        QVERIFY(ensureUploadDirs(m_dir.path()));
        QString error;
        QVERIFY(!writeLogRecordAt(cloudId, "02:00:00:00:00:01", oemId, m_dir.path(), "AABBCCDDEEFF", kMoment, &error));
        QCOMPARE(error, QStringLiteral("Creat logfile Failed"));
        QVERIFY(QDir(m_dir.path() + "/oemidupload/unupload").isEmpty());
    }

    void checkCodeDependsOnTimeOfDayOnly()
    {
        const QString a = checkCodeAt("SN1", "AABBCCDDEEFF", "JUNO", 23, 59, 58);
        QCOMPARE(a.size(), 16);
        QVERIFY(QRegularExpression("^[0-9A-F]{16}$").match(a).hasMatch());
        QCOMPARE(checkCodeAt("SN1", "AABBCCDDEEFF", "JUNO", 23, 59, 58), a);
        QVERIFY(checkCodeAt("SN1", "AABBCCDDEEFF", "JUNO", 23, 59, 57) != a);
        QVERIFY(checkCodeAt("SN2", "AABBCCDDEEFF", "JUNO", 23, 59, 58) != a);

        QString burnTime;
        const QString now = makeCheckCode("SN1", "AABBCCDDEEFF", "JUNO", &burnTime);
        const QRegularExpressionMatch m =
            QRegularExpression("^(\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d)-(\\d\\d)-(\\d\\d)$").match(burnTime);
        QVERIFY2(m.hasMatch(), qPrintable(burnTime));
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
        QCOMPARE(checkCodeAt("SN0012ab34cd56", "AABBCCDDEEFF", "JUNO", 9, 5, 3), QStringLiteral("78553274504D3065"));
        Settings::setValue(Setting::CheckModulus, 0);  // unusable: the default holds
        QCOMPARE(CheckCodeParams::fromSettings().modulus, 9973);
        QFile::remove(m_dir.path() + "/Config.ini");
        QCOMPARE(checkCodeAt("SN0012ab34cd56", "AABBCCDDEEFF", "JUNO", 9, 5, 3), QStringLiteral("7673676330334733"));
    }
};

QTEST_GUILESS_MAIN(FactoryLogTest)
#include "tst_factorylog.moc"
