#pragma once

#include "LocalMediaJob.h"

#include <QString>
#include <QUrl>
#include "platform/ChildProcess.h"

#include <memory>
#include <mutex>
#include <optional>

// What a job shares with cancel(), which may come from any thread.
struct LocalMediaJob::Shared {
    // Guards `stopped`; the export holds it while it moves its output into place.
    std::mutex lock;
    bool stopped = false;
    // Ends the running tool; a stop stays in force, so a later launch is refused.
    const std::shared_ptr<platform::ChildStop> children = std::make_shared<platform::ChildStop>();
};

// The path of a file URL without host or with host "localhost".
std::optional<QString> localFilePath(const QUrl& url);

// A failed system call as a sentence, for errors that are passed on as the system reports them.
LocalMediaJob::Failure systemFailure(int error);
