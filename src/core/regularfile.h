// Opening a file that the operator or a peer named. A pipe or a device would block the
// reader or never end, and a folder cannot be read: only a regular file is opened.
#pragma once

#include <QString>

// A read-only, close-on-exec descriptor of the regular file at `path`, or -1 with errno set
// (EINVAL when the path names something other than a regular file). Never blocks on a pipe.
int openRegularFile(const QString &path);

// A write-only, appending, close-on-exec descriptor of the regular file at `path`, created
// (mode 0666 less the umask) when missing, or -1 with errno set (EINVAL when the path names
// something other than a regular file). Never blocks on a pipe.
int openRegularFileForAppend(const QString &path);

// True when `path` names a regular file (links followed).
bool isRegularFile(const QString &path);
