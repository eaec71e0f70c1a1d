#pragma once

#include <QString>

namespace platform {

// Creates `folder` and any missing parents. Only the folders made here get 0700 (whatever
// the umask); existing ones keep what the user gave them. False when a piece of the path is
// not a folder or cannot be made.
bool makePrivateFolder(const QString& folder);

} // namespace platform
