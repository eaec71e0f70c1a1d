#pragma once

#include "library/TransferEvent.h"
#include "library/TransferOptions.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

// Runs one download job: checks the options, finds the tools, prepares the folder, runs one
// yt-dlp process and reports its progress; ends with exactly one finished event.
class Transfer : public RunningTransfer, public std::enable_shared_from_this<Transfer> {
public:
    Transfer(QString link, TransferOptions options, TransferCallback callback,
             QStringList toolFolders = {});
    ~Transfer() override;

    // The factory the job store uses by default.
    static TransferFactory factory(const QStringList& toolFolders = {});

    void start() override;
    void cancel() override;

    // The yt-dlp argument list for this job.
    QStringList arguments(const QString& ffmpeg, const QString& deno) const;

    // The single test that a text is a public HTTPS link of a supported service.
    static bool validLink(const QString& text);
    // The first executable `name` in `folders` (empty: the platform's tool folders).
    static std::optional<QString> executable(const QString& name, const QStringList& folders = {});
    // The names among yt-dlp, ffmpeg, ffprobe and deno that no folder holds, in that order.
    static QStringList missingTools(const QStringList& folders = {});
    // What a job says when yt-dlp refused its command line with `usage` ("no such option: …").
    static QString outdatedMessage(const QString& usage);
    // Runs the yt-dlp of `folders` with a job's options and asks only for its version; the
    // job's message when it refuses them (it is too old), none when it takes them or is
    // missing. Blocks for up to 20 seconds.
    static std::optional<QString> outdatedTool(const QStringList& folders = {});
    // The 57 accepted language codes, the first one empty.
    static const QStringList& languages();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
