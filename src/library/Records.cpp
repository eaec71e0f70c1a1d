/*
 * Converts phases and library tabs to text and back through two tables, and works out the
 * extension, the planned copy and the default folder of a job's options. Both directions read the
 * same table, so a listed value survives the round trip. A value without a row becomes a null
 * string, and unknown text becomes no value.
 */
#include "LibraryTab.h"
#include "Phase.h"
#include "TransferOptions.h"

#include <QStandardPaths>

namespace {

struct PhaseName {
    Phase phase;
    const char* text;
};

// A new Phase needs a row here, or its text comes out empty and cannot be read back.
constexpr PhaseName phaseNames[] = {
    {Phase::waiting, "waiting"}, {Phase::running, "running"}, {Phase::stopping, "stopping"},
    {Phase::saved, "saved"},     {Phase::failed, "failed"},   {Phase::stopped, "stopped"},
};

struct TabName {
    LibraryTab tab;
    const char* text;
};

// The row order is also the order of allLibraryTabs().
constexpr TabName tabNames[] = {
    {LibraryTab::all, "All"},
    {LibraryTab::video, "Video"},
    {LibraryTab::audio, "Audio"},
    {LibraryTab::playlists, "Playlists"},
    {LibraryTab::channels, "Channels"},
    {LibraryTab::subscriptions, "Subscriptions"},
    {LibraryTab::processed, "Processed"},
};

} // namespace

QString toString(Phase phase)
{
    for (const auto& entry : phaseNames)
        if (entry.phase == phase)
            return QString::fromLatin1(entry.text);
    return {};
}

std::optional<Phase> phaseFromString(const QString& text)
{
    // The match is exact and case-sensitive: "saved" gives Phase::saved, "Saved" gives nothing.
    for (const auto& entry : phaseNames)
        if (text == QLatin1String(entry.text))
            return entry.phase;
    return std::nullopt;
}

QString toString(LibraryTab tab)
{
    for (const auto& entry : tabNames)
        if (entry.tab == tab)
            return QString::fromLatin1(entry.text);
    return {};
}

std::optional<LibraryTab> libraryTabFromString(const QString& text)
{
    for (const auto& entry : tabNames)
        if (text == QLatin1String(entry.text))
            return entry.tab;
    return std::nullopt;
}

const QList<LibraryTab>& allLibraryTabs()
{
    static const QList<LibraryTab> tabs = [] {
        QList<LibraryTab> list;
        for (const auto& entry : tabNames)
            list.append(entry.tab);
        return list;
    }();
    return tabs;
}

QString TransferOptions::ext() const
{
    const Tuning t = tune();
    // Audio is decided first, so the container plays no part: `mp3` with audioFormat "flac" gives
    // "flac".
    if (mp3)
        return t.audioFormat;
    if (t.container != QLatin1String("Auto"))
        return t.container.toLower();
    // Reached only for "Auto": device "Mac OS" gives mp4, but with extraTracks set it gives mkv.
    return (t.device == QLatin1String("Linux") || t.extraTracks) ? QStringLiteral("mkv")
                                                                  : QStringLiteral("mp4");
}

TransferOptions TransferOptions::forPlan() const
{
    TransferOptions copy = *this;
    // Audio jobs that differ only in quality, say 1080 and 720, become equal here.
    if (copy.mp3)
        copy.quality = 0;
    return copy;
}

QString TransferOptions::defaultDirectory()
{
    static const QString directory =
        QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
        + QStringLiteral("/Ostrel Video Downloader");
    return directory;
}
