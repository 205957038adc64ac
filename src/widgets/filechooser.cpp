/*
 * The open-file and open-folder dialogs start in the folder a Setting holds, or in that setting's
 * default when it is no longer a directory. The chosen location is stored back only when the
 * dialog was not cancelled.
 */
#include "widgets/filechooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {
QString startFolder(Setting folder)
{
    const QString start = Settings::text(folder);
    // A folder removed or unmounted since would leave the dialog wherever the platform likes.
    return QFileInfo(start).isDir() ? start : Settings::info(folder).defaultValue.toString();
}
} // namespace

QString chooseFileToOpen(QWidget *parent, const QString &title, Setting folder, const QString &filter)
{
    const QString start = startFolder(folder);
    const QString file = QFileDialog::getOpenFileName(parent, title, start, filter);
    if (!file.isEmpty())
        Settings::setValue(folder, QFileInfo(file).absolutePath());
    return file;
}

QString chooseFolderToOpen(QWidget *parent, const QString &title, Setting folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(parent, title, startFolder(folder));
    if (!chosen.isEmpty())
        Settings::setValue(folder, QFileInfo(chosen).absoluteFilePath());
    return chosen;
}
