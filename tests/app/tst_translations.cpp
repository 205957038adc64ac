/*
 * Tests the translation check: untranslatedMessages reads a TS document and lists each message
 * without a finished translation, untranslatedTexts runs lupdate over source folders and then
 * applies that reading, and describe formats the list. The first test feeds single messages in
 * every translation state; the second builds a small source tree and TS file in a temporary
 * folder; the last runs the check over the program's own sources and Chinese TS file and fails
 * with the texts to translate.
 */
#include "translationcheck.h"
#include "common/filebytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Both paths are fixed at build time, so these tests depend on the lupdate tool and source tree of
// the build.
const QString kLupdate = QStringLiteral(LUPDATE_PATH);
const QString kProgramTs = QStringLiteral(BREVIK_SOURCE_DIR "/resources/translations/brevik_zh.ts");

// Wraps the given messages in a zh_CN TS 2.1 document with one context named "Ctx", the context
// the tests expect in each result.
QByteArray tsDocument(const QByteArray &messages)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"zh_CN\">\n"
           "<context>\n<name>Ctx</name>\n" + messages + "</context>\n</TS>\n";
}

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT
private slots:
    void messageStates_data()
    {
        QTest::addColumn<QByteArray>("message");
        // A message counts as missing when it is unfinished (even with a draft), blank, or has an
        // empty plural form; vanished and obsolete messages never count, filled or not.
        QTest::addColumn<bool>("missing");
        QTest::newRow("finished")
            << QByteArray("<message><source>A</source><translation>甲</translation></message>") << false;
        QTest::newRow("unfinished and empty")
            << QByteArray("<message><source>A</source><translation type=\"unfinished\"></translation></message>") << true;
        QTest::newRow("unfinished with a draft")
            << QByteArray("<message><source>A</source><translation type=\"unfinished\">甲</translation></message>") << true;
        // A translation of a single space counts as missing, the same as one left empty.
        QTest::newRow("empty without mark")
            << QByteArray("<message><source>A</source><translation> </translation></message>") << true;
        QTest::newRow("vanished")
            << QByteArray("<message><source>A</source><translation type=\"vanished\"></translation></message>") << false;
        QTest::newRow("obsolete")
            << QByteArray("<message><source>A</source><translation type=\"obsolete\">甲</translation></message>") << false;
        QTest::newRow("plural filled")
            << QByteArray("<message numerus=\"yes\"><source>%n A</source><translation><numerusform>%n 甲</numerusform></translation></message>")
            << false;
        QTest::newRow("plural form empty")
            << QByteArray("<message numerus=\"yes\"><source>%n A</source><translation><numerusform></numerusform></translation></message>")
            << true;
    }
    void messageStates()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, missing);
        QString error;
        const QList<UntranslatedText> found = untranslatedMessages(tsDocument(message), &error);
        // The document must parse without error before the count means anything.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(found.size(), missing ? 1 : 0);
        // The plural message is reported by its source text "%n A" as written, not by a filled-in
        // form.
        if (missing)
            QCOMPARE(found.first(), (UntranslatedText{QStringLiteral("Ctx"), message.contains("%n") ? "%n A" : "A"}));
    }

    // Every way the program marks a text reaches the check, and a translated text whose
    // source is gone does not count.
    void checkSeesEveryMarkedText()
    {
        QTemporaryDir dir;
        // A nested folder shows that files below the given source folder are scanned too.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("src/part")));
        QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("src/part/widget.h")),
                          "#include <QObject>\nclass Widget : public QObject {\n    Q_OBJECT\npublic:\n"
                          "    void f() { tr(\"Translated\"); tr(\"Forgotten\"); }\n};\n"));
        // Two more marking styles: QT_TRANSLATE_NOOP in a table and a direct
        // QCoreApplication::translate call, each under its own context.
        QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("src/table.cpp")),
                          "const char *kTexts[] = { QT_TRANSLATE_NOOP(\"Table\", \"Listed\") };\n"
                          "QString g() { return QCoreApplication::translate(\"Other\", \"Direct\"); }\n"));
        const QString ts = dir.filePath(QStringLiteral("zh.ts"));
        // The TS file translates "Translated", which the sources still use, and "Removed", whose
        // source is gone; neither may be reported.
        QVERIFY(writeFileBytes(ts, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"zh_CN\">\n"
                              "<context><name>Widget</name>\n"
                              "<message><source>Translated</source><translation>已译</translation></message>\n"
                              "<message><source>Removed</source><translation>已删</translation></message>\n"
                              "</context>\n</TS>\n"));
        // The file's bytes before the check, to prove afterwards that it was not changed.
        const QByteArray before = [&] { QFile f(ts); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();

        QString error;
        QList<UntranslatedText> found = untranslatedTexts(kLupdate, ts, {dir.filePath(QStringLiteral("src"))}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Sorted by source text so the comparison does not depend on the order the results came
        // in: "Direct", "Forgotten", "Listed".
        std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.source < b.source; });
        const QList<UntranslatedText> expected = {{QStringLiteral("Other"), QStringLiteral("Direct")},
                                                  {QStringLiteral("Widget"), QStringLiteral("Forgotten")},
                                                  {QStringLiteral("Table"), QStringLiteral("Listed")}};
        QCOMPARE(found, expected);
        // Each line of the description is two spaces, the context in brackets and the source in
        // quotes, for example "  [Other] \"Direct\"".
        QCOMPARE(describe(found.mid(0, 1)), QStringLiteral("  [Other] \"Direct\"\n"));

        // The check works on a copy: the translation file itself stays as it was.
        QFile f(ts);
        // Must hold the same bytes as before, obsolete "Removed" entry included.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Fails whenever any user-visible text in the program's sources lacks a finished Chinese
    // translation.
    void everyProgramTextTranslated()
    {
        QString error;
        const QList<UntranslatedText> missing =
            untranslatedTexts(kLupdate, kProgramTs, {QStringLiteral(BREVIK_SOURCE_DIR "/src")}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (!missing.isEmpty()) {
            // The failure reports how many texts are missing, lists each through describe, and
            // gives the lupdate command that brings the TS file up to date.
            QFAIL(qPrintable(QStringLiteral(
                "%1 user-visible text(s) without a finished Chinese translation in "
                "resources/translations/brevik_zh.ts:\n%2"
                "Update the file with: lupdate -no-obsolete -locations none src -ts "
                "resources/translations/brevik_zh.ts, then translate the texts listed.")
                                 .arg(missing.size())
                                 .arg(describe(missing))));
        }
    }
};

QTEST_GUILESS_MAIN(TranslationsTest)
#include "tst_translations.moc"
