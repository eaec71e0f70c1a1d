/*
 * Looks up the external programs a transfer needs in the given folders and holds the table of
 * language codes. Both lookups go through the same platform search, so a tool that is found here
 * is never also listed as missing for the same folders and disk state.
 */
#include "Transfer.h"

#include "platform/Tool.h"

namespace {

// missingTools() reports names in this order, and ToolCheck::missing() depends on it when it puts
// an outdated yt-dlp in front.
const QStringList toolNames = {QStringLiteral("yt-dlp"), QStringLiteral("ffmpeg"),
                               QStringLiteral("ffprobe"), QStringLiteral("deno")};

} // namespace

std::optional<QString> Transfer::executable(const QString& name, const QStringList& folders)
{
    const std::optional<platform::Tool> tool = platform::Tool::find(name, folders);
    return tool ? std::optional(tool->path()) : std::nullopt;
}

// Searches the disk anew on every call, so a tool installed in the meantime drops out of the next
// answer.
QStringList Transfer::missingTools(const QStringList& folders)
{
    QStringList missing;
    for (const QString& name : toolNames)
        if (!platform::Tool::find(name, folders))
            missing.append(name);
    return missing;
}

// The list is built on the first call and lives until the program ends, so callers may hold on to
// the reference.
const QStringList& Transfer::languages()
{
    static const QStringList codes = {
        QString(),          QStringLiteral("en"), QStringLiteral("ur"), QStringLiteral("ar"),
        QStringLiteral("pt"), QStringLiteral("es"), QStringLiteral("hi"), QStringLiteral("fr"),
        QStringLiteral("de"), QStringLiteral("it"), QStringLiteral("ja"), QStringLiteral("zh"),
        QStringLiteral("ru"), QStringLiteral("tr"), QStringLiteral("ko"), QStringLiteral("id"),
        QStringLiteral("af"), QStringLiteral("am"), QStringLiteral("az"), QStringLiteral("bn"),
        QStringLiteral("bg"), QStringLiteral("ca"), QStringLiteral("cs"), QStringLiteral("da"),
        QStringLiteral("nl"), QStringLiteral("et"), QStringLiteral("fa"), QStringLiteral("fi"),
        QStringLiteral("el"), QStringLiteral("gu"), QStringLiteral("he"), QStringLiteral("hr"),
        QStringLiteral("hu"), QStringLiteral("is"), QStringLiteral("kn"), QStringLiteral("lv"),
        QStringLiteral("lt"), QStringLiteral("ms"), QStringLiteral("ml"), QStringLiteral("mr"),
        QStringLiteral("ne"), QStringLiteral("no"), QStringLiteral("pa"), QStringLiteral("pl"),
        QStringLiteral("ro"), QStringLiteral("sk"), QStringLiteral("sl"), QStringLiteral("sr"),
        QStringLiteral("sv"), QStringLiteral("sw"), QStringLiteral("ta"), QStringLiteral("te"),
        QStringLiteral("th"), QStringLiteral("uk"), QStringLiteral("vi"), QStringLiteral("cy"),
        QStringLiteral("zu"),
    };
    return codes;
}
