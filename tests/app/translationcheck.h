// Finds the user-visible texts that a translation file does not translate yet, by running
// lupdate over the sources into a throw-away copy of the file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct UntranslatedText {
    QString context;
    QString source;
    bool operator==(const UntranslatedText &o) const { return context == o.context && source == o.source; }
};

// Messages of a .ts document with no finished translation: marked unfinished, or empty.
// Vanished and obsolete messages are not counted: no source uses them any more.
QList<UntranslatedText> untranslatedMessages(const QByteArray &tsXml, QString *error = nullptr);

// Runs lupdate over sources (folders or files) into a copy of tsFile and reads the copy.
QList<UntranslatedText> untranslatedTexts(const QString &lupdate, const QString &tsFile,
                                          const QStringList &sources, QString *error);

// One line per text: [context] "source".
QString describe(const QList<UntranslatedText> &texts);
