#pragma once

#include "Tuning.h"

#include <QString>
#include <optional>

struct TransferOptions {
    qint64 quality = 1080;
    bool mp3 = false;
    bool playlist = false;
    QString subtitles;
    QString directory = defaultDirectory();
    std::optional<Tuning> tuning;

    // The advanced options through which every reader goes: the stored ones or the defaults.
    Tuning tune() const { return tuning.value_or(Tuning{}); }
    // From the first write on, `tuning` always holds a value.
    void setTune(const Tuning& value) { tuning = value; }

    // The output file extension a job with these options produces.
    QString ext() const;
    // The copy a job is queued and started with: an audio job carries quality 0.
    TransferOptions forPlan() const;

    // A stored Tuning equal to the defaults is not equal to no Tuning.
    bool operator==(const TransferOptions&) const = default;

    // "Ostrel Video Downloader" inside the user's Movies (videos) folder.
    static QString defaultDirectory();
};
