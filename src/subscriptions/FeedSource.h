#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// The sources a user follows: YouTube channels (by handle or channel id) and playlists.
//
// The rules (`normalize`, `ids`, `fresh`) are pure and static. Listing a source needs yt-dlp,
// so `read` belongs to an object that knows where the tools are and how long a listing may
// take; production uses the platform's tool folders and 50 seconds.
class FeedSource {
public:
    // The main web address every canonical source address begins with.
    static QString mainAddress();

    // How many of a source's newest entries a listing covers.
    static constexpr int listingLength = 15;

    explicit FeedSource(QStringList toolFolders = {},
                        std::chrono::milliseconds watchdog = std::chrono::milliseconds(50000));

    // The canonical address of a pasted source address, or none.
    static std::optional<QString> normalize(const QString& text);
    // The admitted entry ids of a listing, newest first, without duplicates, at most 15.
    static QStringList ids(const QByteArray& listing);
    // The ids of `current` (newest first) that are newer than everything known in
    // `previous`, oldest first. Nothing when there is no common id to anchor on.
    static QStringList fresh(const QStringList& current, const std::optional<QStringList>& previous);

    // Lists the source at the canonical `address` with yt-dlp and returns its ids (never an
    // empty list), or none. Blocks the calling thread for as long as the listing runs, so it
    // is meant for a background task. No process starts for an address that is not canonical.
    std::optional<QStringList> read(const QString& address) const;

    // Ends every listing that runs now, in any thread (as at quit, so the process does not
    // linger until the watchdogs fire). Those reads return none.
    static void stopAll();

    // The most a listing's output is kept of; the rest is read and dropped.
    static constexpr qsizetype longestListing = 8 * 1024 * 1024;

private:
    QStringList m_toolFolders;
    std::chrono::milliseconds m_watchdog;
};
