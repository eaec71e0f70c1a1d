#pragma once

#include <QStringList>

namespace platform::ytdlp {

// The options every run of yt-dlp begins with, so that nothing but our own command line steers
// it: no configuration file, no plugin, no component fetched from the network and no
// JavaScript runtime found by itself (a job names deno after these).
const QStringList& safetyOptions();

} // namespace platform::ytdlp
