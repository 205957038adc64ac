/*
 * Runs lupdate over the sources into a temporary copy of a .ts file, so the real file is not
 * rewritten. It then scans the updated XML for messages without a finished translation.
 * untranslatedMessages tracks the latest context name and passes each message to
 * messageUntranslated. Failures go to the optional error string, because the returned list alone
 * cannot tell a failure from a finished file.
 */
#include "translationcheck.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Reads one <message>; true when it needs a translation that it does not have.
bool messageUntranslated(QXmlStreamReader &xml, QString &source)
{
    // A message counts only if it is not vanished or obsolete and is either unfinished or empty.
    // empty starts true, so a message with no translation element counts as untranslated.
    bool unfinished = false;
    bool empty = true;
    bool gone = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            unfinished = type == QLatin1String("unfinished");
            gone = type == QLatin1String("vanished") || type == QLatin1String("obsolete");
            // Plural texts carry their forms as children; every form must be filled.
            bool sawForm = false;
            bool formEmpty = false;
            QString direct;
            // Reads token by token because a plural translation holds numerusform children, which
            // readElementText would by default reject as an error.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == QLatin1String("translation"))
                    break;
                if (xml.isCharacters())
                    direct += xml.text();
                if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
                    sawForm = true;
                    formEmpty = formEmpty || xml.readElementText().trimmed().isEmpty();
                }
            }
            // For example, forms "a" and " " make the message empty, and so does a plain
            // translation made only of whitespace.
            empty = sawForm ? formEmpty : direct.trimmed().isEmpty();
        } else {
            xml.skipCurrentElement();
        }
    }
    return !gone && (unfinished || empty);
}

} // namespace

QList<UntranslatedText> untranslatedMessages(const QByteArray &tsXml, QString *error)
{
    QList<UntranslatedText> missing;
    QXmlStreamReader xml(tsXml);
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            QString source;
            if (messageUntranslated(xml, source))
                missing.append({context, source});
        }
    }
    // A parse error still returns the messages found before it, with the error set.
    if (xml.hasError())
        setError(error, QStringLiteral("unreadable .ts: %1").arg(xml.errorString()));
    return missing;
}

QList<UntranslatedText> untranslatedTexts(const QString &lupdate, const QString &tsFile,
                                          const QStringList &sources, QString *error)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("check.ts"));
    if (!dir.isValid() || !QFile::copy(tsFile, copy)) {
        setError(error, QStringLiteral("cannot copy %1").arg(tsFile));
        return {};
    }
    // Gives the copy owner read and write access, since QFile::copy keeps the source's permissions
    // and lupdate must rewrite the copy.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    // -locations none keeps lupdate from writing source positions. Merged channels put its errors
    // into the text reported on failure.
    run.start(lupdate, QStringList{QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none")}
                           + sources + QStringList{QStringLiteral("-ts"), copy});
    if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        setError(error, QStringLiteral("lupdate failed: %1").arg(QString::fromLocal8Bit(run.readAll())));
        return {};
    }
    QFile updated(copy);
    if (!updated.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("lupdate wrote no %1").arg(copy));
        return {};
    }
    return untranslatedMessages(updated.readAll(), error);
}

QString describe(const QList<UntranslatedText> &texts)
{
    QString lines;
    for (const UntranslatedText &t : texts)
        lines += QStringLiteral("  [%1] \"%2\"\n").arg(t.context, t.source);
    return lines;
}
