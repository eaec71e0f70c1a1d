#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

// Media for the tests, made at test time by the system's ffmpeg (tiny frames, short runs), and
// the system's ffprobe to read it back. Every run is bounded and reads no standard input.
namespace testsupport {

// Runs /usr/bin/`tool` (ffmpeg or ffprobe) quietly on `arguments`; its standard output, or
// nothing when it fails (`ok` says which).
QByteArray runMediaTool(const QString& tool, const QStringList& arguments, bool* ok = nullptr);

// Runs ffmpeg on `arguments` (inputs, options and the output path, overwritten); on failure
// the result carries ffmpeg's own message.
::testing::AssertionResult ffmpeg(const QStringList& arguments);

// Makes `path` with ffmpeg from `arguments` (the inputs and options; the path follows them),
// making its folder first.
::testing::AssertionResult makeMedia(const QString& path, const QStringList& arguments);

// A file made from `arguments` (as for makeMedia) the first time a test of this program asks
// for `name`; later asks get the same file. A failure to make it fails the asking test.
QString madeOnce(const QString& name, const std::function<QStringList()>& arguments);

} // namespace testsupport
