#include "widgets/filechooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

QString chooseFileToOpen(QWidget *parent, const QString &title, Setting folder, const QString &filter)
{
    QString start = Settings::text(folder);
    // A folder removed or unmounted since would leave the dialog wherever the platform likes.
    if (!QFileInfo(start).isDir())
        start = Settings::info(folder).defaultValue.toString();
    const QString file = QFileDialog::getOpenFileName(parent, title, start, filter);
    if (!file.isEmpty())
        Settings::setValue(folder, QFileInfo(file).absolutePath());
    return file;
}
