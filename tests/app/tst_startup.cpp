/*
 * Tests the startup helpers: expanding the skin-path placeholder in a style sheet, loading the
 * sheet from the skin folder, checking that the shipped sheet names only images that exist,
 * picking the Chinese translation, installing translators, and parsing the build date and time.
 * The translation tests install translators into the one shared application object, so cleanup()
 * deletes them after each test function and every test starts with none installed. The
 * shipped-sheet and translation tests read the real run-time folder fixed at build time.
 */
#include "core/builddate.h"
#include "common/filebytes.h"
#include "app/startup.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// Removes every translator a test installed into the application.
void dropTranslators()
{
    // Deleting a QTranslator also removes it from the application, so after this translate() gives
    // the untranslated source texts again.
    qDeleteAll(qApp->findChildren<QTranslator *>(Qt::FindDirectChildrenOnly));
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test function, so a translator installed by one test cannot change the texts
    // the next test sees.
    void cleanup() { dropTranslators(); }

    void skinPathReplaced_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("expected");
        // Every occurrence is replaced, the one at the very end of the text included.
        QTest::newRow("several") << "a{image:url(@skinpath/x.png)} b{image:url(@skinpath/y.png)}@skinpath"
                                 << "a{image:url(/opt/b/x.png)} b{image:url(/opt/b/y.png)}/opt/b";
        QTest::newRow("none") << "QWidget{color:red;}" << "QWidget{color:red;}";
        // Matching is case-sensitive: "@SkinPath" stays as written and only "@skinpath" is
        // expanded.
        QTest::newRow("case-sensitive") << "@SkinPath @skinpath" << "@SkinPath /opt/b";
        // Two placeholders with nothing between them both expand, giving "/opt/b" twice in a row.
        QTest::newRow("adjacent") << "@skinpath@skinpath" << "/opt/b/opt/b";
        QTest::newRow("empty") << "" << "";
    }
    void skinPathReplaced()
    {
        QFETCH(QString, sheet);
        QTEST(expandSkinPath(sheet, QStringLiteral("/opt/b")), "expected");
    }

    void skinSheetLoadedFromAppDir()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("skin")));
        QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("skin/style.css")),
                          "QPushButton{image:url(@skinpath/Skin/a.png);}\n#BtnModify{color:#123;}"));
        // The sheet is read from <folder>/skin/style.css and the placeholder becomes the folder
        // itself, for example "/tmp/x/Skin/a.png".
        QCOMPARE(loadSkinStyleSheet(dir.path()),
                 QStringLiteral("QPushButton{image:url(%1/Skin/a.png);}\n#BtnModify{color:#123;}").arg(dir.path()));
    }

    void missingSkinSheetIsEmpty()
    {
        QTemporaryDir dir;
        // A folder without skin/style.css gives an empty sheet rather than an error.
        QCOMPARE(loadSkinStyleSheet(dir.path()), QString());
    }

    void shippedSkinUsesOnlyExistingImages()
    {
        // Every image the shipped sheet names must be in the run-time folder.
        QString sheet = loadSkinStyleSheet(QStringLiteral(BREVIK_BIN_DIR));
        QVERIFY(!sheet.isEmpty());
        // Comments are removed first, so a url() inside a comment is not checked; the non-greedy
        // match with DotMatchesEverythingOption removes each comment, even one spanning several
        // lines, on its own.
        sheet.remove(QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"),
                                        QRegularExpression::DotMatchesEverythingOption));
        // With no placeholder left, every url() holds a path that QFile::exists can check
        // directly.
        QVERIFY(!sheet.contains(QLatin1String("@skinpath")));
        // Group 1 captures the text from "url(" up to the first ")", that is, the image path.
        static const QRegularExpression url(QStringLiteral(R"(url\(([^)]+)\))"));
        for (const QRegularExpressionMatch &m : url.globalMatch(sheet))
            QVERIFY2(QFile::exists(m.captured(1)), qPrintable(m.captured(1)));
    }

    void chineseOnlyForExactSolution_data()
    {
        QTest::addColumn<QString>("solution");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("SimpChinese") << "SimpChinese" << true;
        QTest::newRow("simpchinese") << "simpchinese" << false;
        QTest::newRow("SIMPCHINESE") << "SIMPCHINESE" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("English") << "English" << false;
        // Only the exact, case-sensitive text counts: different case, an empty text or a trailing
        // space all keep English.
        QTest::newRow("trailing space") << "SimpChinese " << false;
    }
    void chineseOnlyForExactSolution()
    {
        QFETCH(QString, solution);
        QFETCH(bool, chinese);
        QCOMPARE(isChineseSolution(solution), chinese);

        // Installs translators for this solution from the run-time folder; the program's own text
        // and one of Qt's texts are then checked.
        installTranslations(*qApp, solution, QStringLiteral(BREVIK_BIN_DIR));
        const QString caption = QCoreApplication::translate("CBrevik", "UpgradeLogo");
        // Qt's own "OK" shows whether Qt's translations were loaded as well as the program's.
        const QString ok = QCoreApplication::translate("QPlatformTheme", "OK");
        if (chinese) {
            QVERIFY2(caption != QLatin1String("UpgradeLogo"), qPrintable(caption));
            QCOMPARE(ok, QString::fromUtf8("确定"));
        } else {
            QCOMPARE(caption, QStringLiteral("UpgradeLogo"));
            QCOMPARE(ok, QStringLiteral("OK"));
        }
    }

    void programTranslatorAlwaysInstalled()
    {
        installTranslations(*qApp, QString(), QStringLiteral(BREVIK_BIN_DIR));
        // With no solution exactly one translator is installed.
        QCOMPARE(qApp->findChildren<QTranslator *>(Qt::FindDirectChildrenOnly).size(), 1);
        // Removed first, so the next count shows only what the Chinese install adds.
        dropTranslators();
        installTranslations(*qApp, QStringLiteral("SimpChinese"), QStringLiteral(BREVIK_BIN_DIR));
        QCOMPARE(qApp->findChildren<QTranslator *>(Qt::FindDirectChildrenOnly).size(), 2);
    }

    void missingTranslationFilesKeepEnglish()
    {
        QTemporaryDir dir;
        // The empty folder holds no translation files, so even the Chinese solution must leave
        // every text in English.
        installTranslations(*qApp, QStringLiteral("SimpChinese"), dir.path());
        QCOMPARE(QCoreApplication::translate("CBrevik", "UpgradeLogo"), QStringLiteral("UpgradeLogo"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("OK"));
    }

    void buildDateParsed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("two-digit day") << "Jul 24 2020" << QDate(2020, 7, 24);
        QTest::newRow("space-padded day") << "Jul  4 2020" << QDate(2020, 7, 4);
        QTest::newRow("year end") << "Dec 31 1999" << QDate(1999, 12, 31);
        // Text that is not in the "Mmm dd yyyy" form gives a null QDate.
        QTest::newRow("not a date") << "tomorrow" << QDate();
    }
    void buildDateParsed()
    {
        QFETCH(QString, text);
        QTEST(parseBuildDate(text), "date");
    }

    void buildDateIndependentOfLocale()
    {
        const QLocale saved;
        // Under a German default locale the English month name "Mar" must still parse.
        QLocale::setDefault(QLocale(QLocale::German));
        const QDate date = parseBuildDate(QStringLiteral("Mar  1 2021"));
        // The locale is restored before the comparison, so a failing check cannot leave German in
        // force for later tests.
        QLocale::setDefault(saved);
        QCOMPARE(date, QDate(2021, 3, 1));
    }

    void buildTimeParsed()
    {
        QCOMPARE(parseBuildTime(QStringLiteral("10:55:27")), QTime(10, 55, 27));
        // Hour 25 is out of range and must give an invalid time.
        QVERIFY(!parseBuildTime(QStringLiteral("25:00:00")).isValid());
        // The build date and time of this binary itself must parse.
        QVERIFY(buildDate().isValid());
        QVERIFY(buildTime().isValid());
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
