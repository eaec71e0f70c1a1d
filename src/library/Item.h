#pragma once

#include "MediaFacts.h"
#include "Phase.h"
#include "TransferOptions.h"

#include <QString>
#include <QUuid>
#include <optional>

// One job and history entry. Items are identified by `id`, never compared as whole values.
struct Item {
    QUuid id;
    QString link;
    QString title;
    TransferOptions options;
    Phase phase = Phase::waiting;
    QString detail;
    std::optional<double> progress;
    std::optional<QString> lastFile;
    qint64 count = 0;
    std::optional<bool> subscribed;
    std::optional<QString> tool;
    std::optional<QString> artist;
    std::optional<QString> profile;
    std::optional<MediaFacts> facts;

    // A new waiting job: a fresh id, "In queue", nothing saved yet.
    static Item queued(const QString& link, const QString& title, const TransferOptions& options,
                       std::optional<bool> subscribed);

    // Same for two links to the same media; used by the same-folder rule of the queue.
    QString transferKey() const;
    bool isChannel() const;
    bool isAudio() const;
    // The detail line of the download list.
    QString metadata() const;
    // Extension and quality label, such as "MP4 · ≤1080p".
    QString format() const;
};

// Every member is a Qt value or a std::optional of one, none of which points into itself, so
// an item may be moved in memory as bytes: a list of them grows in place instead of copying
// each item over, which is most of the cost of reading a long history.
Q_DECLARE_TYPEINFO(Item, Q_RELOCATABLE_TYPE);
