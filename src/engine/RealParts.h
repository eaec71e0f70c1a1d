#pragma once

#include "library/Library.h"

#include <QStringList>

// The engine's side of the library's environment: the real yt-dlp transfers and the real
// media probe. The library never reaches for them itself; app/ hands them in, and so do the
// tests that run real jobs or probes.
namespace engine {

// The ffprobe and ffmpeg probe, looking the tools up in `toolFolders` (empty: the platform's).
Library::Probe mediaProbe(const QStringList& toolFolders = {});

// `environment` with each part it leaves empty (transfer factory, probe) filled with the real
// one on `toolFolders` (empty: the platform's tool folders).
Library::Environment realParts(Library::Environment environment, const QStringList& toolFolders = {});

} // namespace engine
