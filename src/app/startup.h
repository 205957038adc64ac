// Start-up pieces of the entry point: language and skin.
#pragma once

#include <QString>

class QCoreApplication;

// Exactly "SimpChinese" (case-sensitive) selects the Chinese user interface.
bool isChineseSolution(const QString &strSolution);

// Installs the program's translator (empty unless Chinese is selected) and, for Chinese,
// the toolkit's own texts, from strDataDir/language (see runtimeDataDirectory()). The
// translators belong to app; a file that fails to load is ignored.
void installTranslations(QCoreApplication &app, const QString &strSolution, const QString &strDataDir);

// Every "@skinpath" (case-sensitive) replaced by the run-time data directory.
QString expandSkinPath(QString strSheet, const QString &strDataDir);

// "<data>/skin/style.css" with its placeholders expanded; empty when the file cannot be read.
QString loadSkinStyleSheet(const QString &strDataDir);
