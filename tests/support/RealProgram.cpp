/*
 * Builds the environment for a launch of the real program, starts it and follows its standard
 * output. The environments are layered: the off-screen one starts from the account one, which
 * starts from the test process's own. startShown joins launch and reading; the caller owns the
 * process and the text gathered so far.
 */
#include "RealProgram.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace testsupport {

QString runtimeFolder(const QString& path)
{
    // mkpath leaves the mode of an existing folder alone and gives a new one the default mode, so
    // the chmod is needed in both cases.
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}

QProcessEnvironment accountEnvironment(const QString& home, const QString& runtime)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("HOME"), home);
    e.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    e.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // These come in with the copied system environment and belong to the session running the
    // tests, so they are taken out.
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    e.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    e.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    return e;
}

QProcessEnvironment offscreenEnvironment(const QString& home, const QString& runtime, const QString& bus)
{
    QProcessEnvironment e = accountEnvironment(home, runtime);
    e.insert(QStringLiteral("TMPDIR"), runtime);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.remove(QStringLiteral("DISPLAY"));
    // Set even without a bus: with the variable missing, D-Bus clients look for a session bus by
    // themselves. For the runtime folder /tmp/r the address becomes unix:path=/tmp/r/no-bus.
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             bus.isEmpty() ? QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus") : bus);
    return e;
}

void startProgram(QProcess& program, const QProcessEnvironment& environment)
{
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OSTREL_TESTSUPPORT_PROGRAM), {});
}

bool readUntil(QProcess& program, QByteArray& said, const QByteArray& text, int timeoutMs)
{
    return waitFor([&] {
        // The output is gathered across polls, so a text split over two reads is still found, and
        // one already in `said` matches on the first check.
        said += program.readAllStandardOutput();
        return said.contains(text);
    }, timeoutMs);
}

bool startShown(QProcess& program, const QProcessEnvironment& environment, QByteArray& said, int timeoutMs)
{
    // The start is not checked here; a program that fails to start says nothing, and the wait
    // below returns false.
    startProgram(program, environment);
    return readUntil(program, said, "shown\n", timeoutMs);
}

} // namespace testsupport
