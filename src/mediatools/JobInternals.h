#pragma once

#include "LocalMediaJob.h"

#include <QString>
#include <QUrl>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <sys/types.h>

// What a job shares with cancel() and with the delayed kill check, which may outlive the job.
struct LocalMediaJob::Shared {
    std::mutex lock;
    std::condition_variable childChanged;
    bool stopped = false;
    // The running tool: its launch number (0 when none runs) and process id.
    std::uint64_t child = 0;
    pid_t pid = 0;
    std::uint64_t launches = 0;
    // The launch whose escalation is already scheduled.
    std::uint64_t escalating = 0;
};

// The path of a file URL without host or with host "localhost".
std::optional<QString> localFilePath(const QUrl& url);

// A failed system call as a sentence, for errors that are passed on as the system reports them.
LocalMediaJob::Failure systemFailure(int error);
