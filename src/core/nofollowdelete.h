// Emptying and removing folders that the program fills itself (staging trees, scratch
// folders) without ever following a symbolic link: a link found inside is removed as a link,
// and a folder that is itself a link is refused, so nothing outside the tree is touched even
// when someone plants a link in it.
#pragma once

#include <QString>

// Removes everything below dirPath but not the folder itself. False when dirPath is missing,
// is a symbolic link or not a folder, or when something below it could not be removed.
bool emptyDirectoryNoFollow(const QString &dirPath);

// Removes whatever is at path: a file, a link (never its target) or a whole folder tree.
// True when nothing is left there (also when nothing was there).
bool removePathNoFollow(const QString &path);

// True when path itself is a symbolic link (its target is not looked at).
bool isSymbolicLink(const QString &path);
