// Replacing a file whole. A reader that opened the old file keeps its bytes, and a write
// that fails half-way leaves the old file as it was and nothing beside it.
#pragma once

#include <QString>

#include <functional>

// `write` fills the file at `partial`, which is then renamed over `target`; `partial` is
// removed first and again on any failure. `partial` must be on the file system of `target`.
// False when `write` returned false or the rename failed.
bool replaceFile(const QString &target, const QString &partial, const std::function<bool(const QString &partial)> &write);

// The usual name aside: the target's name with ".part" added.
inline QString partialPathFor(const QString &target)
{
    return target + QStringLiteral(".part");
}
