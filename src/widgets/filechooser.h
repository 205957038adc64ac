// The open-file dialog of the tabs: it starts in the folder a file of the same kind was
// last chosen from, and remembers the folder of the file chosen now.
#pragma once

#include "core/settings.h"

#include <QString>

class QWidget;

// An empty text when the dialog was cancelled. `folder` is the setting of the kind's folder.
QString chooseFileToOpen(QWidget *parent, const QString &title, Setting folder, const QString &filter);

// The same for a folder: it starts where `folder` says and remembers the folder chosen now.
QString chooseFolderToOpen(QWidget *parent, const QString &title, Setting folder);
