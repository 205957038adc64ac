#include "core/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

QString withoutTrailingSeparator(QString dir)
{
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString executableDirectory()
{
    if (QCoreApplication::instance())
        return withoutTrailingSeparator(QCoreApplication::applicationDirPath());
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

bool hasSkin(const QString &dir)
{
    return QFileInfo(dir + QLatin1String("/skin")).isDir();
}

// Installed: the run-time data lives in the share folder beside the executable's folder.
QString installedDataDirectory(const QString &exeDir)
{
    return QDir::cleanPath(exeDir + QLatin1String("/../share/brevik"));
}

} // namespace

QString applicationDirectory()
{
    const QByteArray overrideDir = qgetenv("BREVIK_APP_DIR");
    if (!overrideDir.isEmpty())
        return withoutTrailingSeparator(QString::fromLocal8Bit(overrideDir));
    const QString exeDir = executableDirectory();
    // An installed program never writes beside its executable, even where it could.
    if (::access(QFile::encodeName(exeDir).constData(), W_OK) == 0 && !hasSkin(installedDataDirectory(exeDir)))
        return exeDir;
    // The program and the companion keep their files in one per-user folder.
    const QString userDir = withoutTrailingSeparator(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/brevik"));
    QDir().mkpath(userDir);
    return userDir;
}

QString runtimeDataDirectory()
{
    const QString appDir = applicationDirectory();
    if (hasSkin(appDir))
        return appDir;
    const QString exeDir = executableDirectory();
    if (hasSkin(exeDir))
        return exeDir;
    const QString shared = installedDataDirectory(exeDir);
    if (hasSkin(shared))
        return shared;
    return appDir;
}
