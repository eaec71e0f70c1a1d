/*
 * Keeps the yt-dlp options in one static list, built on the first call and returned by reference
 * afterwards.
 */
#include "platform/YtDlp.h"

namespace platform::ytdlp {

const QStringList& safetyOptions()
{
    static const QStringList options = {
        QStringLiteral("--ignore-config"),
        QStringLiteral("--no-plugin-dirs"),
        QStringLiteral("--no-remote-components"),
        QStringLiteral("--no-js-runtimes"),
    };
    return options;
}

} // namespace platform::ytdlp
