/*
 * Translates the symbol names used by the views into codepoints of the icon font, and locates that
 * font on disk. The static array feeds table(), and codepointOf() builds its hash from table(), so
 * a new symbol needs just one new array entry. List, hash and font path are each made on first use
 * and then kept until the process ends.
 */
#include "ui/Symbols.h"

#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace symbol {

namespace {

// Chosen by shape, not by name: the Material glyph that reads the same at a glance.
const Symbol kSymbols[] = {
    // Main window header and composer
    {"globe", "language", 0xe894},
    {"arrow.down.circle", "arrow_circle_down", 0xf181},
    {"folder", "folder", 0xe2c7},
    {"gearshape", "settings", 0xe8b8},
    {"link.badge.plus", "add_link", 0xe178},
    {"lightbulb", "lightbulb_outline", 0xe90f},
    {"link", "link", 0xe157},
    {"xmark.circle.fill", "cancel", 0xe5c9},
    {"ellipsis.circle", "pending", 0xef64},
    {"arrow.down.to.line", "download", 0xf090},
    {"slider.horizontal.3", "tune", 0xe429},
    {"checkmark", "check", 0xe5ca},
    // Download list, toolbar and rows
    {"checkmark.circle", "check_circle_outline", 0xe92d},
    {"xmark", "close", 0xe5cd},
    {"sparkles", "auto_awesome", 0xe65f},
    {"magnifyingglass", "search", 0xe8b6},
    {"arrow.up.arrow.down", "swap_vert", 0xe8d5},
    {"waveform", "graphic_eq", 0xe1b8},
    {"film", "movie", 0xe02c},
    {"play.fill", "play_arrow", 0xe037},
    {"atom", "science", 0xea4b},
    {"ellipsis", "more_horiz", 0xe5d3},
    // Media Tools
    {"checkmark.circle.fill", "check_circle", 0xe86c},
    {"mic.slash.fill", "mic_off", 0xe02b},
    {"music.mic", "mic_external_on", 0xef5a},
    {"person.wave.2.fill", "record_voice_over", 0xe91f},
    {"waveform.path", "waves", 0xe176},
    {"scissors", "content_cut", 0xe14e},
    {"music.note", "music_note", 0xe405},
    // Browser services and toolbar
    {"play.rectangle.fill", "smart_display", 0xf06a},
    {"person.2.fill", "people", 0xe7fb},
    {"video.fill", "videocam", 0xe04b},
    {"camera.fill", "photo_camera", 0xe412},
    {"gamecontroller.fill", "sports_esports", 0xea28},
    {"play.circle.fill", "play_circle_filled", 0xe038},
    {"tv", "tv", 0xe333},
    {"bubble.left.and.bubble.right.fill", "forum", 0xe0bf},
    {"house", "home", 0xe88a},
    {"chevron.left", "chevron_left", 0xe5cb},
    {"chevron.right", "chevron_right", 0xe5cc},
    {"arrow.clockwise", "refresh", 0xe5d5},
    {"arrow.down", "arrow_downward", 0xe5db},
    {"exclamationmark.circle", "error_outline", 0xe001},
    {"lock.shield", "security", 0xe32a},
    // Settings and walkthrough
    {"exclamationmark.triangle.fill", "warning", 0xe002},
    {"wrench", "build", 0xe869},
    {"network", "lan", 0xeb2f},
    {"bell", "notifications_none", 0xe7f5},
    {"rectangle.stack", "subscriptions", 0xe064},
    {"person.crop.circle", "account_circle", 0xe853},
    {"hand.raised", "pan_tool", 0xe925},
};

} // namespace

const QList<Symbol>& table()
{
    // Copies the array once. The entries point at string literals, so the copied pointers stay
    // valid as long as the list does.
    static const QList<Symbol> list(std::begin(kSymbols), std::end(kSymbols));
    return list;
}

std::optional<char32_t> codepointOf(const QString& name)
{
    // Filled by the first call, and the language makes that initialisation safe across threads;
    // later calls only read. If a name were listed twice, the later entry would replace the
    // earlier one here, while table() would still show both.
    static const QHash<QString, char32_t> index = [] {
        QHash<QString, char32_t> map;
        for (const Symbol& entry : table())
            map.insert(QString::fromLatin1(entry.name), entry.codepoint);
        return map;
    }();
    // The match is exact, including case: "arrow.down" gives 0xe5db, "Arrow.Down" gives nothing.
    const auto found = index.constFind(name);
    if (found == index.constEnd())
        return std::nullopt;
    return *found;
}

QString fontFile()
{
    // An empty result is kept as well, so a font installed while the program runs is found only
    // after a restart.
    static const QString file = [] {
        const QString relative =
            QStringLiteral("fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
        QStringList roots = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        // The two usual roots come last, as a fallback for an environment whose data directories
        // leave them out. A root listed twice costs just another file check. The order decides
        // which copy wins: the first root with a usable file ends the search.
        roots << QStringLiteral("/usr/share") << QStringLiteral("/usr/local/share");
        for (const QString& root : roots) {
            const QFileInfo info(root + QLatin1Char('/') + relative);
            // A directory of that name or a file without read permission is passed over, and the
            // next root still gets its chance.
            if (info.isFile() && info.isReadable())
                return info.absoluteFilePath();
        }
        return QString();
    }();
    return file;
}

} // namespace symbol
