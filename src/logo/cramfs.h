// Writer of the logo flash image: a cramfs file system (version 2, sorted directories,
// zlib level 9 in 4096-byte blocks) built from a directory tree.
#pragma once

#include <QString>

// Builds the image of everything below sourceDir (the directory itself is the root).
// Returns 0 when the image file was written, -1 otherwise; after a failure the image
// file, once created, is left empty.
int buildCramfsImage(const QString &sourceDir, const QString &imagePath);

// The same with a chosen number of compressing threads (0: one per core); the image's
// bytes do not depend on it.
int buildCramfsImage(const QString &sourceDir, const QString &imagePath, unsigned threads);
