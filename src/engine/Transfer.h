#pragma once

#include "library/TransferEvent.h"
#include "library/TransferOptions.h"
#include "platform/LinkValidation.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace platform {
class ChildStop;
} // namespace platform

// Runs one download job: checks the options, finds the tools, prepares the folder, runs one
// yt-dlp process and reports its progress; ends with exactly one finished event.
class Transfer : public RunningTransfer, public std::enable_shared_from_this<Transfer> {
public:
    Transfer(QString link, TransferOptions options, TransferCallback callback,
             QStringList toolFolders = {});
    ~Transfer() override;

    // The factory the library uses by default.
    static TransferFactory factory(const QStringList& toolFolders = {});

    void start() override;
    void cancel() override;

    // The yt-dlp argument list for this job.
    QStringList arguments(const QString& ffmpeg, const QString& deno) const;

    // The single test that a text is a public HTTPS link of a supported service; the rule
    // itself sits below the library, which checks links with it too.
    static bool validLink(const QString& text) { return platform::validLink(text); }
    // The first executable `name` in `folders` (empty: the platform's tool folders).
    static std::optional<QString> executable(const QString& name, const QStringList& folders = {});
    // The names among yt-dlp, ffmpeg, ffprobe and deno that no folder holds, in that order.
    static QStringList missingTools(const QStringList& folders = {});
    // Whether every option the job checks before it starts holds a value of OptionValues
    // (and the languages and folder rule).
    static bool allowedOptions(const TransferOptions& options);
    // What a job says when the yt-dlp at `ytdlp` refused its command line with `usage`
    // ("no such option: …"): that it is too old, and how to update the copy found there.
    static QString outdatedMessage(const QString& usage, const QString& ytdlp);
    // Runs the yt-dlp of `folders` with a job's options and no link, and reads its answer: a
    // current one asks for a link, an old one refuses an option first. The job's message when
    // it is too old, none when it takes every option, is missing or gives no answer. Blocks
    // for up to 20 seconds; yt-dlp runs under `stop` when given.
    static std::optional<QString> outdatedTool(const QStringList& folders = {},
                                               const std::shared_ptr<platform::ChildStop>& stop = {});
    // The 57 accepted language codes, the first one empty.
    static const QStringList& languages();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
