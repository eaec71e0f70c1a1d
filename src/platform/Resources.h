#pragma once

#include <QString>

namespace platform {

// The folder holding the application's resources (logo, sample video): "resources/" beside
// the program in the build tree, "<prefix>/share/ostrel-video-downloader/" when installed.
QString resourceFolder();
// The path of one resource file, such as "Mark.png"; empty when it does not exist.
QString resourcePath(const QString& name);

} // namespace platform
