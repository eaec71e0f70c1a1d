#pragma once

// Helpers shared by the media-tools tests: job outcomes and raw sample files. Media made by
// the real ffmpeg comes from support/Media.h, script tools from support/FakeTools.h.

#include "mediatools/LocalMediaJob.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>
#include <vector>

namespace mediatest {

// What a job step ended with: its failure sentence, "<cancelled>", or `success` when it
// threw nothing.
inline QString outcomeOf(const std::function<void()>& run, const QString& success = QStringLiteral("<ok>"))
{
    try {
        run();
    } catch (const LocalMediaJob::Failure& failure) {
        return failure.message();
    } catch (const LocalMediaJob::Cancelled&) {
        return QStringLiteral("<cancelled>");
    }
    return success;
}

inline void writeSamples(const QString& path, const std::vector<float>& samples)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
}

inline std::vector<float> readSamples(const QString& path)
{
    const QByteArray bytes = testsupport::readAll(path);
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Entries of a folder, hidden ones included.
inline QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace mediatest
