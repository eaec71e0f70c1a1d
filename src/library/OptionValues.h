#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The values each option of a job may take, in one table: the option menus and the settings
// offer exactly these, in this order, and a job accepts exactly these when it starts, so a
// menu can never hold a value the command line refuses. The language codes are
// Transfer::languages().
struct OptionValues {
    // TransferOptions::quality: 0 is the best available, then the heights from the highest.
    static const QList<qint64>& qualities();
    // Tuning::fps: 0 is no cap.
    static const QList<qint64>& frameRates();
    // Tuning::bitrate in kbit/s: 0 is the best.
    static const QList<qint64>& bitrates();
    // Tuning::rate in Mbit/s: 0 is unlimited.
    static const QList<qint64>& rates();
    static const QList<qint64>& retries();
    static const QStringList& containers();
    static const QStringList& audioFormats();
    static const QStringList& codecs();
    static const QStringList& devices();
    static const QStringList& spatials();
};
