// The debug log for field support: the program's and the companion's diagnostic messages,
// with times and thread names, in <app>/Logs. Bounded: a file is rotated once it reaches
// its size limit and only a few old files are kept.
#pragma once

#include <QString>

#include <cstdint>

struct LogFileLimits {
    std::int64_t maxFileBytes = 1 << 20;
    int keptOldFiles = 3;  // name.1 (newest) .. name.N
};

// Routes every Qt message to <dir>/<baseName>.log as well; messages also reach standard
// error when echoDebug is true, or when they are warnings and worse. The folder is created
// when missing; without it the messages still reach standard error. Call once, early.
void installLogFile(const QString &dir, const QString &baseName, bool echoDebug, LogFileLimits limits = {});

// Stops writing to the file and restores the previous message handler.
void removeLogFile();
