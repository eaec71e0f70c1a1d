#pragma once

#include <QString>

namespace platform {

// The folder holding the application's resources (logo, sample video): "resources/" beside
// the program in the build tree, "<prefix>/share/ostrel-video-downloader/" when installed.
QString resourceFolder();
// The path of one resource file, such as "Mark.png"; empty when it does not exist.
QString resourcePath(const QString& name);
// Points the lookup at another folder, as tests do; empty returns it to the program's own.
void setResourceFolder(const QString& folder);

} // namespace platform
