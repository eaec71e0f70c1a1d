#pragma once

// Shared by the files that make up Transfer; not part of its interface.

#include "Transfer.h"

#include "platform/ChildProcess.h"

#include <QByteArray>

struct Transfer::Private {
    QString link;
    TransferOptions options;
    std::shared_ptr<const TransferCallback> callback;
    QStringList toolFolders;

    // Guards `cancelled` and `started`. Never held while waiting for output or the exit.
    std::mutex lock;
    bool cancelled = false;
    bool started = false;
    // Ends the yt-dlp process on cancel; its own lock is held across the launch, so a cancel
    // either prevents it or finds the child.
    const std::shared_ptr<platform::ChildStop> children = std::make_shared<platform::ChildStop>();

    // The worker's side of the job (Transfer.cpp).
    struct Run;
};

namespace transferdetail {

// The M3U playlist of `files`: "#EXTM3U", then one absolute path per line, every line ending
// with a line feed. Line breaks inside a path become spaces so each entry stays one line.
QByteArray playlistText(const QStringList& files);

// Creates `path` and writes `bytes` into it; never replaces or follows anything that is
// already there. A partly written file is removed again.
bool writeNewFile(const QString& path, const QByteArray& bytes);

} // namespace transferdetail
