/*
 * Holds the advanced job options as plain values; these initialisers are what
 * TransferOptions::tune() returns when no Tuning is stored.
 */
#pragma once

#include <QString>

// The advanced options of a job. A default-constructed value holds the defaults.
struct Tuning {
    // Not "Auto", so a default video job gets "mp4" from ext() whatever the device.
    QString container = QStringLiteral("MP4");
    QString device = QStringLiteral("Mac OS");
    QString codec = QStringLiteral("Auto");
    qint64 fps = 0;
    QString spatial = QStringLiteral("Any");
    qint64 bitrate = 0;
    QString audioFormat = QStringLiteral("mp3");
    QString language;
    bool extraTracks = false;
    bool embed = false;
    bool subfolders = true;
    bool numbering = false;
    bool skip = false;
    bool m3u = false;
    bool metadata = true;
    qint64 rate = 0;
    qint64 retries = 3;
    bool modern = false;

    bool operator==(const Tuning&) const = default;
};
