#pragma once

#include <QString>

// Tool folders for the code under test: the fakes of tests/fakes/ and the system's own
// programs, put in place under the names the code looks for. Each step checks what it made
// (the copy or link is there and runs) and fails the test where it stands otherwise, naming
// the file; it also returns whether the tool is in place, so a test can stop at once with
// ASSERT_TRUE.
namespace testsupport {

// Copies the built fake `fake` (say "fake-yt-dlp") to `target` (parent folders made), as an
// executable of its owner.
bool installFake(const QString& fake, const QString& target);

// A symbolic link at `target` to the system's program `program` (an absolute path), for the
// real ffmpeg and ffprobe, or /bin/true standing in for a tool that is only looked for.
bool linkTool(const QString& program, const QString& target);

// A shell script `name` in `folder` (made when missing) running `body`, executable by all.
// Returns its path.
QString writeScript(const QString& folder, const QString& name, const QByteArray& body);

// The tool folder a transfer runs on: `fake` as yt-dlp, the real ffmpeg and ffprobe, and a
// deno that does nothing.
bool makeTransferTools(const QString& folder, const QString& fake = QStringLiteral("fake-yt-dlp"));

} // namespace testsupport
