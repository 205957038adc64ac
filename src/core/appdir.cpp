#include "core/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString applicationDirectory()
{
    const QByteArray overrideDir = qgetenv("BREVIK_APP_DIR");
    QString dir;
    if (!overrideDir.isEmpty())
        dir = QString::fromLocal8Bit(overrideDir);
    else if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}
