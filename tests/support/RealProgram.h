#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// The real program as a desktop would launch it, on an account of the test's own: its
// environment, its private runtime folder, and the lines it says on standard output.
namespace testsupport {

// Makes `path` a runtime folder as the session's is (made when missing, its owner's alone);
// returns it.
QString runtimeFolder(const QString& path);

// This system's environment for a launch on the account whose home is `home`: its data,
// settings and caches there, `runtime` as its runtime folder, and neither a Wayland display
// nor a launcher's startup id or activation token.
QProcessEnvironment accountEnvironment(const QString& home, const QString& runtime);

// accountEnvironment off screen: no display, the runtime folder also for temporary files, and
// `bus` as the session bus; an empty one is a bus that does not answer, so nothing reaches a
// bus of the machine's.
QProcessEnvironment offscreenEnvironment(const QString& home, const QString& runtime, const QString& bus = {});

// Starts the real program, without arguments, in `environment`.
void startProgram(QProcess& program, const QProcessEnvironment& environment);

// Adds what `program` says on standard output to `said` until `said` holds `text` or
// `timeoutMs` passed; returns whether it holds.
bool readUntil(QProcess& program, QByteArray& said, const QByteArray& text, int timeoutMs);

// Starts the real program in `environment` and reads its output into `said` until its window
// is shown (its startup probe says "shown"), for at most `timeoutMs`; returns whether it was.
bool startShown(QProcess& program, const QProcessEnvironment& environment, QByteArray& said,
                int timeoutMs = 30000);

} // namespace testsupport
