#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The folders searched for yt-dlp, ffmpeg, ffprobe and deno, in search order:
// Homebrew on Linux, pipx/pip user installs, then the system folders.
QStringList toolFolders();
// The first two of them: where Homebrew and pipx put their programs.
QString homebrewFolder();
QString userFolder();

// The fixed system folders appended after the tool folders in a child's PATH.
QStringList systemBinFolders();

// The PATH value handed to child processes: the tool folders, then the system folders.
QString childPath(const QStringList& toolFolders);

// The user's temporary folder, canonical: TMPDIR when it names a folder, else /tmp. Child
// processes run there and get it as their TMPDIR.
QString temporaryFolder();

} // namespace platform
