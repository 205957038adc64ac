// The zip and directory helpers shared by package inspection and the logo package builder.
#pragma once

#include <QString>

#include <cstdio>
#include <string>

// Where unzipFile lists each entry it extracts ("extract:<name>"); standard output by default.
void setExtractListing(FILE *stream);

// Unpacks every entry of the archive into destDir (paths in the local 8-bit encoding).
// An entry in a subdirectory is written only when its directory can be created in one
// step; an entry that cannot be read or written, or whose name is absolute or has a ".."
// component, is skipped. Returns 0, or -1 when the archive cannot be opened.
int unzipFile(const char *archivePath, const char *destDir);

// What extractNamedEntry found.
enum class EntryExtraction { Ok, NotAnArchive, NoEntry, TooLarge, Damaged, WriteFailed };

// Lists every entry of the archive open at archiveFd ("extract:<name>", control characters
// escaped) and writes only the root entry called entryName to target, at most maxBytes of
// it: a longer entry is refused (TooLarge), one that does not inflate is Damaged, and
// nothing of either is kept. Takes archiveFd over.
// One pass over the directory, so the time follows the number of entries.
EntryExtraction extractNamedEntry(int archiveFd, const char *entryName, const char *target, long long maxBytes);

// A name or text from a file or a device made safe for a terminal: control characters
// (and DEL) become \xNN, a backslash becomes two.
std::string escapeControlCharacters(const std::string &text);
// The same for a text already decoded; C1 controls are escaped as \u{NNNN} too.
QString escapeControlCharacters(const QString &text);

// Packs every file below sourceDir into a new archive at archivePath, each entry named
// by the bare file name, deflated. Returns 0, or -1 when the archive cannot be written
// or a file cannot be packed (over 8 MiB or unreadable); the archive then holds the
// entries written so far.
int zipDirectory(const char *sourceDir, const char *archivePath);

// Removes everything below dirPath but not the directory itself, never following a link;
// false when it does not exist, is a link, or something below it stays.
bool deleteDirectory(const QString &dirPath);
