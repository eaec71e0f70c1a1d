#pragma once

#include <QString>

namespace platform {

// Moves `from` to `to` without ever replacing an existing file: renameat2 with
// RENAME_NOREPLACE, or, on a file system that does not support that flag, a hard link to the
// new name followed by removing the old one. Returns 0 on success, else the errno value
// (EEXIST when `to` is taken).
int exclusiveRename(const QString& from, const QString& to);

// The hard-link way alone; exclusiveRename falls back to it.
int exclusiveRenameByLink(const QString& from, const QString& to);

} // namespace platform
