#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace platform {

// Replaces the file at `path` with `bytes` in one step, through a temporary file beside it
// that is renamed over it, or fails and leaves the file as it was. A write the disk refuses
// only when the buffered bytes reach it (a full disk, a quota) is a failure too: Qt 6.4's
// QSaveFile::commit() does not notice that one and renames the short file into place.
// `permissions`, when given, are the temporary file's from the start and so the result's.
bool replaceFile(const QString& path, const QByteArray& bytes,
                 std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace platform
