/*
 * Hands out the fixed lists of values as references to function-local statics. Each list is built
 * on the first call of its function, which C++ makes safe across threads, and then lives until the
 * program exits, so callers may keep the reference. The strings are compared and reused elsewhere,
 * so their spelling is data and not just a label.
 */
#include "OptionValues.h"

const QList<qint64>& OptionValues::qualities()
{
    // The 0 stays in front of falling heights, so the list as a whole is not sorted.
    static const QList<qint64> values = {0, 4320, 2160, 1440, 1080, 720, 480, 360, 240, 144};
    return values;
}

const QList<qint64>& OptionValues::frameRates()
{
    static const QList<qint64> values = {0, 120, 60, 50, 48, 30, 25, 24};
    return values;
}

const QList<qint64>& OptionValues::bitrates()
{
    static const QList<qint64> values = {0, 320, 256, 192, 128, 96};
    return values;
}

const QList<qint64>& OptionValues::rates()
{
    static const QList<qint64> values = {0, 1, 2, 4, 10, 25, 50, 100};
    return values;
}

const QList<qint64>& OptionValues::retries()
{
    // Tuning::retries starts at 3, so 3 has to stay in this list.
    static const QList<qint64> values = {0, 1, 3, 5, 10};
    return values;
}

const QStringList& OptionValues::containers()
{
    // TransferOptions::ext() tests for exactly "Auto" and lower-cases the other names into the
    // file extension.
    static const QStringList values = {QStringLiteral("Auto"), QStringLiteral("MKV"), QStringLiteral("MP4")};
    return values;
}

const QStringList& OptionValues::audioFormats()
{
    // Lower case, because ext() returns the chosen format unchanged as the extension.
    static const QStringList values = {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("opus"),
                                       QStringLiteral("flac"), QStringLiteral("wav")};
    return values;
}

const QStringList& OptionValues::codecs()
{
    static const QStringList values = {QStringLiteral("Auto"), QStringLiteral("H.264"), QStringLiteral("HEVC"),
                                       QStringLiteral("VP9"), QStringLiteral("AV1")};
    return values;
}

const QStringList& OptionValues::devices()
{
    static const QStringList values = {QStringLiteral("Windows"), QStringLiteral("Mac OS"), QStringLiteral("Linux"),
                                       QStringLiteral("iOS"), QStringLiteral("Android")};
    return values;
}

const QStringList& OptionValues::spatials()
{
    static const QStringList values = {QStringLiteral("Any"), QStringLiteral("360°"), QStringLiteral("3D")};
    return values;
}
