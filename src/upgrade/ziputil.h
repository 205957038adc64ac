// The zip and directory helpers shared by package inspection and the logo package builder.
#pragma once

#include <QString>

#include <cstdio>

// Where unzipFile lists each entry it extracts ("extract:<name>"); standard output by default.
void setExtractListing(FILE *stream);

// Unpacks every entry of the archive into destDir (paths in the local 8-bit encoding).
// An entry in a subdirectory is written only when its directory can be created in one
// step; an entry that cannot be read or written, or whose name is absolute or has a ".."
// component, is skipped. Returns 0, or -1 when the archive cannot be opened.
int unzipFile(const char *archivePath, const char *destDir);

// Packs every file below sourceDir into a new archive at archivePath, each entry named
// by the bare file name, deflated. Returns 0, or -1 when the archive cannot be written
// or a file cannot be packed (over 8 MiB or unreadable); the archive then holds the
// entries written so far.
int zipDirectory(const char *sourceDir, const char *archivePath);

// Removes everything below dirPath but not the directory itself; false when it does not exist.
bool deleteDirectory(const QString &dirPath);
