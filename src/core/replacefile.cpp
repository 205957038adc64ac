/*
 * Writes the new content under a partial name and renames it over the target, removing the partial
 * file before writing and after any failure.
 */
#include "core/replacefile.h"

#include <QFile>

#include <cstdio>

bool replaceFile(const QString &target, const QString &partial, const std::function<bool(const QString &partial)> &write)
{
    QFile::remove(partial);
    if (!write(partial)
        || std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        return false;
    }
    return true;
}
