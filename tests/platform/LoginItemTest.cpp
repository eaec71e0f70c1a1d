/*
 * Checks the autostart entry that starts a program at login. registerItem() writes the desktop
 * file, status() judges what the file says, and unregisterItem() removes it, so a new LoginItem on
 * the same folder sees the same state. The program path goes through execValue() when written and
 * execProgram() when read, and the two must undo each other. Every test works in a temporary
 * folder, so the account's real autostart folder is not touched.
 */
#include "platform/LoginItem.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using platform::LoginItem;
using testsupport::TempDir;

namespace {

QString entryText(const LoginItem& item)
{
    return QString::fromUtf8(testsupport::readAll(item.entryPath()));
}

// The Exec line of an entry, as written.
QString execLine(const QString& text)
{
    // Skips the five characters of "Exec=" and leaves quotes and escapes in place, as
    // execProgram() expects them. Without such a line the result is empty.
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    return {};
}

} // namespace

TEST(LoginItem, WritesReadsBackAndRemovesTheAutostartEntry)
{
    const TempDir config;
    // Does not exist yet; registering has to make it.
    const QString folder = config.path() + QStringLiteral("/autostart");
    const QString program = QCoreApplication::applicationFilePath();
    LoginItem item(folder, program);
    EXPECT_EQ(item.entryPath(), folder + QStringLiteral("/net.ostrelvideodownloader.desktop"));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);

    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    const QString text = entryText(item);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    for (const char* line : {"Type=Application", "Name=Ostrel Video Downloader", "X-GNOME-Autostart-enabled=true"})
        EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(QLatin1String(line))) << line;
    // The path is put in quotes whether or not it has characters that need them.
    EXPECT_EQ(execLine(text), QLatin1Char('"') + program + QLatin1Char('"'));

    // Registering again replaces the entry; another program's entry does not count as ours.
    ASSERT_TRUE(item.registerItem());
    // The entry file exists, but it names a different program than this item's, so it does not
    // count.
    EXPECT_EQ(LoginItem(folder, config.path() + QStringLiteral("/other")).status(),
              LoginItem::Status::notRegistered);

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_TRUE(item.unregisterItem()) << "nothing to remove is not a failure";
}

TEST(LoginItem, EscapesEveryReservedCharacterOfTheProgramPath)
{
    struct Case {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping apply. Inside the quotes a backslash goes before a quote, backtick,
    // dollar sign or backslash; then the desktop file's string rules double every backslash. So a
    // quote gets two backslashes in front, and one backslash becomes four. A percent sign is
    // doubled, since a single one starts a field code. The other reserved characters need only the
    // quotes.
    const Case cases[] = {
        {"/opt/Ostrel Video/bin/app", R"("/opt/Ostrel Video/bin/app")"},
        {R"(/opt/say "hi"/app)", R"("/opt/say \\"hi\\"/app")"},
        {"/opt/100%/app", R"("/opt/100%%/app")"},
        {"/opt/`id`/$HOME/app", R"("/opt/\\`id\\`/\\$HOME/app")"},
        {R"(/opt/back\slash/app)", R"("/opt/back\\\\slash/app")"},
        {"/opt/it's;|&<>*?#()~/app", R"("/opt/it's;|&<>*?#()~/app")"},
        {"/opt/Ünïcödé/app", R"("/opt/Ünïcödé/app")"},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        const std::optional<QString> exec = LoginItem::execValue(path);
        ASSERT_TRUE(exec);
        EXPECT_EQ(*exec, QString::fromUtf8(c.exec));
        // Reading back must undo both layers, or status() would not recognise the program's own
        // entry.
        EXPECT_EQ(LoginItem::execProgram(*exec), path);
    }
}

TEST(LoginItem, AProgramPathWithSpaceQuoteAndPercentRoundTripsThroughTheEntry)
{
    const TempDir config;
    const QString folder = config.path() + QStringLiteral("/autostart");
    const QString program = config.write(QStringLiteral("My \"Apps\" 100%/ostrel $video"), "#!/bin/sh\n");
    LoginItem item(folder, program);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    // Here the value passes through the written file, so an encoding loss on the way would show as
    // well.
    EXPECT_EQ(LoginItem::execProgram(execLine(entryText(item))), program);
}

TEST(LoginItem, RefusesAProgramPathWithAControlCharacter)
{
    const TempDir config;
    const QString folder = config.path() + QStringLiteral("/autostart");
    // A newline would end the Exec line and turn the rest of the path into a key of its own, here
    // Hidden=true. DEL and the C1 control U+0085 are refused like the ASCII controls, and so is an
    // empty path.
    for (const QString& program : {QStringLiteral("/opt/app\nHidden=true"), QStringLiteral("/opt/app\rX=1"),
                                   QStringLiteral("/opt/tab\there"), QStringLiteral("/opt/del\x7f"),
                                   QStringLiteral("/opt/c1\u0085next"), QString()}) {
        SCOPED_TRACE(program.toStdString());
        EXPECT_FALSE(LoginItem::execValue(program));
        // The empty path is tried with execValue() only; for the item a path with a newline takes
        // its place.
        LoginItem item(folder, program.isEmpty() ? QStringLiteral("/opt/a\nb") : program);
        EXPECT_FALSE(item.registerItem());
        EXPECT_FALSE(QFileInfo::exists(item.entryPath())) << "nothing may be written";
        EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    }
}

TEST(LoginItem, ReadsOnlyAnEnabledEntryThatStartsThisProgram)
{
    const TempDir config;
    const QString folder = config.path() + QStringLiteral("/autostart");
    const QString program = QStringLiteral("/opt/ostrel/app");
    struct Case {
        const char* text;
        LoginItem::Status status;
    };
    // Only the program part of Exec is compared, so quotes and further arguments do not matter.
    // Hidden=true or the GNOME key set to false switches an entry off, and an Exec in another
    // group is not read. An unclosed quote or a field code within the program path matches
    // nothing.
    const Case cases[] = {
        {"[Desktop Entry]\nExec=/opt/ostrel/app\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nExec=\"/opt/ostrel/app\" --flag\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nExec=/opt/ostrel/app\nHidden=true\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=/opt/ostrel/app\nX-GNOME-Autostart-enabled=false\n", LoginItem::Status::notRegistered},
        {"[Other]\nExec=/opt/ostrel/app\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=/opt/other/app\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=\"/opt/ostrel/app\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=/opt/ostrel/%f\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nName=x\n", LoginItem::Status::notRegistered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case overwrites the same file, and the new LoginItem below judges that text alone.
        config.write(QStringLiteral("autostart/net.ostrelvideodownloader.desktop"), c.text);
        EXPECT_EQ(LoginItem(folder, program).status(), c.status);
    }
}

TEST(LoginItem, FailsWhenTheFolderCannotBeMade)
{
    const TempDir config;
    // A regular file sits where the folder should be, which makes creation fail even for root,
    // unlike a folder without write permission.
    const QString blocker = config.write(QStringLiteral("autostart"), "a file, not a folder");
    LoginItem item(blocker, QStringLiteral("/opt/ostrel/app"));
    EXPECT_FALSE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}
