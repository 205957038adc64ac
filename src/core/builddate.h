// The date and time this program was built, as the compiler recorded them.
#pragma once

#include <QDate>
#include <QTime>

// Reads a compiler date text such as "Jul 24 2020" or "Jul  4 2020" (space-padded day).
QDate parseBuildDate(QString strDate);
// Reads a compiler time text such as "10:55:27".
QTime parseBuildTime(const QString &strTime);

QDate buildDate();
QTime buildTime();
