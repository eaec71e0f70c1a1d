#pragma once

// Helpers shared by the media-tools tests: generated media with the real ffmpeg, raw sample
// files and small script tools.

#include "mediatools/LocalMediaJob.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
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

// Runs the system's ffmpeg (or ffprobe) and returns its standard output, empty on failure.
inline QByteArray runTool(const QString& tool, const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/") + tool);
    process.setArguments(QStringList {QStringLiteral("-v"), QStringLiteral("error")} + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    const bool finished = process.waitForFinished(120000);
    const bool good = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = good;
    return good ? process.readAllStandardOutput() : QByteArray();
}

inline bool ffmpeg(const QStringList& arguments)
{
    bool ok = false;
    runTool(QStringLiteral("ffmpeg"), QStringList {QStringLiteral("-nostdin"), QStringLiteral("-y")} + arguments, &ok);
    return ok;
}

// A file the real ffmpeg makes from `arguments` (the output path follows them) the first
// time a test of this program asks for `name`; later asks get the same file.
inline QString madeOnce(const QString& name, const std::function<QStringList()>& arguments)
{
    static testsupport::TempDir folder;
    static std::mutex lock;
    const std::lock_guard guard(lock);
    const QString path = folder.file(name);
    if (!QFile::exists(path)) {
        EXPECT_TRUE(ffmpeg(arguments() + QStringList {path})) << name.toStdString();
    }
    return path;
}

// One value of one stream of a file, as ffprobe reports it ("" when absent).
inline QString streamEntry(const QString& path, const QString& entry, const QString& stream = QStringLiteral("a:0"))
{
    return QString::fromUtf8(runTool(QStringLiteral("ffprobe"),
                                     {QStringLiteral("-select_streams"), stream,
                                      QStringLiteral("-show_entries"), QStringLiteral("stream=") + entry,
                                      QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path}))
        .trimmed();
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

// A small executable script named `name` in `folder`.
inline QString writeScript(const QString& folder, const QString& name, const QByteArray& body)
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

// Entries of a folder, hidden ones included.
inline QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace mediatest
