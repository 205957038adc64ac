#include "core/builddate.h"

#include <QLocale>

QDate parseBuildDate(QString strDate)
{
    // The compiler pads a one-digit day with a space; "dd" needs the zero.
    strDate.replace(QLatin1String("  "), QLatin1String(" 0"));
    return QLocale(QLocale::English).toDate(strDate, QStringLiteral("MMM dd yyyy"));
}

QTime parseBuildTime(const QString &strTime)
{
    return QTime::fromString(strTime, QStringLiteral("hh:mm:ss"));
}

QDate buildDate()
{
    static const QDate date = parseBuildDate(QStringLiteral(__DATE__));
    return date;
}

QTime buildTime()
{
    static const QTime time = parseBuildTime(QStringLiteral(__TIME__));
    return time;
}
