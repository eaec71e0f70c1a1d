/*
 * Puts programs where a test needs them: copies of built fakes, links to installed programs, and
 * shell scripts. Each way makes the parent folder, places the file and ends in runnable(), which
 * looks at what really arrived. Trouble is recorded as a non-fatal gtest failure with its reason,
 * so callers have to use the returned bool if they want to stop.
 */
#include "FakeTools.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace testsupport {

namespace {

bool makeParent(const QString& target)
{
    const QString parent = QFileInfo(target).absolutePath();
    if (QDir().mkpath(parent))
        return true;
    ADD_FAILURE() << "could not make the tool folder " << parent.toStdString();
    return false;
}

// Whether `target` is a program its owner may run; a failure naming it otherwise.
bool runnable(const QString& target, const QString& what)
{
    // QFileInfo follows links, so a link is judged by the program it points to, and a broken one
    // gets the second message below.
    const QFileInfo placed(target);
    if (placed.isFile() && placed.isExecutable())
        return true;
    ADD_FAILURE() << what.toStdString() << " put " << target.toStdString()
                  << (placed.exists() ? " in place without its executable bit" : ", which does not lead to a file");
    return false;
}

} // namespace

bool installFake(const QString& fake, const QString& target)
{
    const QString built = fakeTool(fake);
    if (!QFileInfo(built).isExecutable()) {
        ADD_FAILURE() << "the fake tool " << built.toStdString() << " is not built; build the " << fake.toStdString()
                      << " target first";
        return false;
    }
    if (!makeParent(target))
        return false;
    QFile copy(built);
    // QFile::copy does not overwrite, so a second install to the same target fails here.
    if (!copy.copy(target)) {
        ADD_FAILURE() << "could not copy " << built.toStdString() << " to " << target.toStdString() << ": "
                      << copy.errorString().toStdString();
        return false;
    }
    // Sets the whole mode, leaving group and others without access.
    if (!QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        ADD_FAILURE() << "could not make " << target.toStdString() << " executable";
        return false;
    }
    return runnable(target, QStringLiteral("copying ") + fake);
}

bool linkTool(const QString& program, const QString& target)
{
    if (!QFileInfo(program).isExecutable()) {
        ADD_FAILURE() << program.toStdString() << " is not an installed program";
        return false;
    }
    if (!makeParent(target))
        return false;
    if (!QFile::link(program, target)) {
        ADD_FAILURE() << "could not link " << target.toStdString() << " to " << program.toStdString();
        return false;
    }
    return runnable(target, QStringLiteral("linking ") + program);
}

QString writeScript(const QString& folder, const QString& name, const QByteArray& body)
{
    // The path is returned even after a failure, so trouble shows only in the recorded failure. An
    // existing script is overwritten.
    const QString path = folder + QLatin1Char('/') + name;
    if (!makeParent(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("#!/bin/sh\n" + body + "\n") < 0) {
        ADD_FAILURE() << "could not write the script " << path.toStdString() << ": " << file.errorString().toStdString();
        return path;
    }
    // Closing flushes the text, and Linux refuses to run a file that is still open for writing.
    file.close();
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                             | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        ADD_FAILURE() << "could not make " << path.toStdString() << " executable";
    else
        runnable(path, QStringLiteral("writing a script"));
    return path;
}

bool makeTransferTools(const QString& folder, const QString& fake)
{
    const auto at = [&folder](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    // Stops at the first tool that fails. ffmpeg and ffprobe are the machine's own and must be
    // installed; deno becomes /bin/true, which does nothing and reports success.
    return installFake(fake, at("yt-dlp")) && linkTool(QStringLiteral("/usr/bin/ffmpeg"), at("ffmpeg"))
        && linkTool(QStringLiteral("/usr/bin/ffprobe"), at("ffprobe"))
        && linkTool(QStringLiteral("/bin/true"), at("deno"));
}

} // namespace testsupport
