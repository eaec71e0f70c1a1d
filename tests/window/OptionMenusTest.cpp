/*
 * Drives the composer's media, quality, format and folder menus the way a user would, and checks
 * what lands in the library's options and on the menu buttons. A test fills the menus with
 * rebuildMenus(), looks up an entry by its visible text, triggers it, then reads the options back
 * from the library. Button values and captions follow a change of options without a rebuild, while
 * marks and enabled states inside the menus are read after one. Tests that touch the window build
 * their own WindowFixture, so no option carries over between them.
 */
#include "WindowFixture.h"

#include "window/Composer.h"
#include "ui/Controls.h"
#include "window/OptionMenus.h"

#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The entry reached by following menu texts, such as {"Subtitles", "German"}.
QAction* entry(QMenu* menu, const QStringList& path)
{
    // Goes down one menu level per path part. For {"Subtitles", "German"} the first pass finds
    // "Subtitles" and moves into its submenu, and the second finds "German" and returns it.
    for (int i = 0; i < path.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* action : menu->actions()) {
            // An unset property reads as an empty string, so the isEmpty() test stops an action
            // without a picker title from matching through it.
            const QString title = action->property("pickerTitle").toString();
            if (action->text() == path.at(i) || (!title.isEmpty() && title == path.at(i)))
                found = action;
        }
        // Null stands for "no such entry", which lets a test assert that an entry is absent as
        // well as present.
        if (!found)
            return nullptr;
        // The last part returns its action even when that action opens a submenu, so a one-part
        // path is also the way to reach a submenu itself.
        if (i + 1 == path.size())
            return found;
        if (!found->menu())
            return nullptr;
        menu = found->menu();
    }
    // Reached only with an empty path.
    return nullptr;
}

// Labels of one menu level in display order, without separators. Comparing the result with a full
// list therefore checks order, missing entries and extra ones together; submenus are not entered.
QStringList texts(QMenu* menu)
{
    QStringList result;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            result << action->text();
    return result;
}

} // namespace

TEST(OptionMenus, EveryEntryWritesItsOneField)
{
    // `audio` is the mode set before the menu is built, because the entries on offer depend on it.
    // `check` reads the stored options, not the menu.
    struct Case {
        const char* name;
        bool audio;
        int menu; // 0 media, 1 quality, 2 format
        QStringList path;
        std::function<bool(const TransferOptions&)> check;
    };
    // The starting mode makes each mode entry a real change: "Audio" starts from video and "Video"
    // from audio. Bit rates and FLAC need audio mode to be offered.
    const QList<Case> cases = {
        {"audio", false, 0, {"Audio"}, [](const TransferOptions& o) { return o.mp3; }},
        {"video", true, 0, {"Video"}, [](const TransferOptions& o) { return !o.mp3; }},
        {"subtitles", false, 0, {"Subtitles", "German"}, [](const TransferOptions& o) { return o.subtitles == "de"; }},
        {"embed", false, 0, {"Subtitles", "Embed in video"}, [](const TransferOptions& o) { return o.tune().embed; }},
        {"language", false, 0, {"Audio tracks", "Japanese"},
         [](const TransferOptions& o) { return o.tune().language == "ja"; }},
        {"extra tracks", false, 0, {"Audio tracks", "All available audio streams"},
         [](const TransferOptions& o) { return o.tune().extraTracks; }},
        {"bit rate", true, 1, {"192 kbps"}, [](const TransferOptions& o) { return o.tune().bitrate == 192; }},
        {"quality", false, 1, {"4K · 2160p"}, [](const TransferOptions& o) { return o.quality == 2160; }},
        {"frame rate", false, 1, {"Frame rate", "Up to 30 fps"}, [](const TransferOptions& o) { return o.tune().fps == 30; }},
        {"codec", false, 1, {"Codec", "VP9"}, [](const TransferOptions& o) { return o.tune().codec == "VP9"; }},
        {"vr", false, 1, {"VR", "Labeled 360°"}, [](const TransferOptions& o) { return o.tune().spatial == "360°"; }},
        {"audio format", true, 2, {"FLAC"}, [](const TransferOptions& o) { return o.tune().audioFormat == "flac"; }},
        {"container", false, 2, {"MKV"}, [](const TransferOptions& o) { return o.tune().container == "MKV"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps one entry's write from satisfying a later check.
        WindowFixture f;
        TransferOptions start = f.library->options();
        start.mp3 = c.audio;
        f.library->setOptions(start);
        Composer* composer = f.window->composer();
        // Must follow setOptions(), or the menus could still hold the entries of the other mode.
        composer->rebuildMenus();
        QMenu* menu = c.menu == 0 ? composer->mediaMenu() : c.menu == 1 ? composer->qualityMenu() : composer->formatMenu();
        QAction* action = entry(menu, c.path);
        ASSERT_NE(action, nullptr);
        // Created after the setup write, so only the signal caused by the trigger is counted.
        QSignalSpy changes(f.library.get(), &Library::optionsChanged);
        action->trigger();
        EXPECT_EQ(changes.count(), 1);
        EXPECT_TRUE(c.check(f.library->options()));
    }
}

TEST(OptionMenus, DeviceEntryWritesDeviceThenContainer)
{
    WindowFixture f;
    Composer* composer = f.window->composer();
    composer->rebuildMenus();
    QSignalSpy changes(f.library.get(), &Library::optionsChanged);
    entry(composer->formatMenu(), {"Linux"})->trigger();
    // Two signals, because the device and the container are written one after the other.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(f.library->options().tune().device, QStringLiteral("Linux"));
    EXPECT_EQ(f.library->options().tune().container, QStringLiteral("Auto"));
    EXPECT_EQ(composer->formatCaption()->text(), QStringLiteral("For Linux"));
    // With the container on "Auto", the button shows the extension the options work out, in
    // capitals.
    EXPECT_EQ(composer->formatMenuButton()->value(), f.library->options().ext().toUpper());

    composer->rebuildMenus();
    // Choosing a container leaves the device alone: Linux still carries the mark after the
    // rebuild. It also moves the container off "Auto", so the last trigger has something to reset.
    entry(composer->formatMenu(), {"MP4"})->trigger();
    composer->rebuildMenus();
    EXPECT_TRUE(entry(composer->formatMenu(), {"Windows"})->icon().isNull());
    EXPECT_FALSE(entry(composer->formatMenu(), {"Linux"})->icon().isNull()) << "the current device is marked";
    entry(composer->formatMenu(), {"Linux"})->trigger();
    EXPECT_EQ(f.library->options().tune().container, QStringLiteral("Auto")) << "the marked device still resets";
}

TEST(OptionMenus, FacesAndCaptionsFollowTheOptions)
{
    WindowFixture f;
    Composer* composer = f.window->composer();
    EXPECT_EQ(composer->mediaMenuButton()->value(), QStringLiteral("Video"));
    EXPECT_EQ(composer->mediaMenuButton()->accessibleName(), QStringLiteral("Download Video"));
    EXPECT_EQ(composer->qualityMenuButton()->value(), QStringLiteral("1080p"));
    EXPECT_EQ(composer->qualityMenuButton()->accessibleName(), QStringLiteral("Quality 1080p"));
    EXPECT_EQ(composer->formatMenuButton()->value(), QStringLiteral("MP4"));
    EXPECT_EQ(composer->formatMenuButton()->accessibleName(), QStringLiteral("For Mac OS MP4"));
    EXPECT_EQ(composer->qualityCaption()->text(), QStringLiteral("Quality"));
    EXPECT_EQ(composer->formatCaption()->text(), QStringLiteral("For Mac OS"));
    EXPECT_FALSE(f.library->options().tuning) << "showing the menus stores nothing";

    TransferOptions options = f.library->options();
    options.mp3 = true;
    f.library->setOptions(options);
    EXPECT_EQ(composer->qualityCaption()->text(), QStringLiteral("Bit rate"));
    EXPECT_EQ(composer->formatCaption()->text(), QStringLiteral("Format"));
    EXPECT_EQ(composer->qualityMenuButton()->value(), QStringLiteral("Best"));
    EXPECT_EQ(composer->qualityMenuButton()->accessibleName(), QStringLiteral("Audio quality Best"));
    EXPECT_EQ(composer->formatMenuButton()->value(), QStringLiteral("MP3"));

    Tuning tune = options.tune();
    // 200 is not among the offered bit rates. The button still shows the stored number, and no
    // entry of the menu may be checked for it.
    tune.bitrate = 200;
    options.setTune(tune);
    f.library->setOptions(options);
    EXPECT_EQ(composer->qualityMenuButton()->value(), QStringLiteral("200 kbps"));
    composer->rebuildMenus();
    for (QAction* action : composer->qualityMenu()->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();

    options.mp3 = false;
    // An unknown quality is treated differently from an unknown bit rate: the button falls back to
    // "Best" instead of showing 999.
    options.quality = 999;
    f.library->setOptions(options);
    EXPECT_EQ(composer->qualityMenuButton()->value(), QStringLiteral("Best"));
    EXPECT_EQ(composer->qualityCaption()->text(), QStringLiteral("Quality"));
}

TEST(OptionMenus, AudioAndVideoMenusDifferWhereTheyShould)
{
    WindowFixture f;
    Composer* composer = f.window->composer();
    TransferOptions options = f.library->options();
    Tuning tune;
    tune.extraTracks = true;
    options.setTune(tune);
    f.library->setOptions(options);
    composer->rebuildMenus();
    // Taking all audio streams leaves no single language to choose, so the language entries are
    // disabled.
    EXPECT_FALSE(entry(composer->mediaMenu(), {"Audio tracks", "German"})->isEnabled());
    EXPECT_TRUE(entry(composer->mediaMenu(), {"Audio tracks", "All available audio streams"})->isChecked());
    EXPECT_TRUE(entry(composer->mediaMenu(), {"Subtitles", "Embed in video"})->isEnabled());

    options.mp3 = true;
    f.library->setOptions(options);
    composer->rebuildMenus();
    // extraTracks is still set in these options, but it does not block the language choice in
    // audio mode.
    EXPECT_TRUE(entry(composer->mediaMenu(), {"Audio tracks", "German"})->isEnabled());
    EXPECT_EQ(entry(composer->mediaMenu(), {"Audio tracks", "All available audio streams"}), nullptr);
    EXPECT_FALSE(entry(composer->mediaMenu(), {"Subtitles", "Embed in video"})->isEnabled());
    EXPECT_EQ(texts(composer->qualityMenu()),
              (QStringList{"Best", "320 kbps", "256 kbps", "192 kbps", "128 kbps", "96 kbps"}));
    EXPECT_EQ(texts(composer->formatMenu()), (QStringList{"MP3", "M4A", "OPUS", "FLAC", "WAV"}));
}

TEST(OptionMenus, SwitchingToAudioAndBackKeepsVideoOptions)
{
    WindowFixture f;
    Composer* composer = f.window->composer();
    composer->rebuildMenus();
    entry(composer->qualityMenu(), {"720p"})->trigger();
    composer->rebuildMenus();
    entry(composer->qualityMenu(), {"Codec", "HEVC"})->trigger();
    // Snapshot of the whole options after two video choices. The round trip through audio must
    // restore every compared field, not just the quality and codec.
    const TransferOptions video = f.library->options();
    composer->rebuildMenus();
    entry(composer->mediaMenu(), {"Audio"})->trigger();
    composer->rebuildMenus();
    entry(composer->mediaMenu(), {"Video"})->trigger();
    EXPECT_EQ(f.library->options(), video);
}

TEST(FolderMenu, FaceShowsTheFolderName)
{
    const QString app = QStringLiteral("Ostrel Video Downloader");
    // When the last folder is the app's own, its parent's name is shown; otherwise the last name
    // is, as with "Clips". A trailing slash makes no difference.
    EXPECT_EQ(optionmenus::folderValue(QStringLiteral("/home/u/Movies/") + app), QStringLiteral("Movies"));
    EXPECT_EQ(optionmenus::folderValue(QStringLiteral("/home/u/Clips")), QStringLiteral("Clips"));
    EXPECT_EQ(optionmenus::folderValue(QStringLiteral("/data/") + app + QStringLiteral("/")), QStringLiteral("data"));
    EXPECT_EQ(optionmenus::folderValue(TransferOptions::defaultDirectory()),
              QFileInfo(QFileInfo(TransferOptions::defaultDirectory()).path()).fileName());
}

TEST(FolderMenu, FixedEntriesWriteTheirFolderAndCarryNoMark)
{
    WindowFixture f;
    Composer* composer = f.window->composer();
    composer->rebuildMenus();
    EXPECT_EQ(texts(composer->folderMenu()),
              (QStringList{"Movies", "Downloads", "Pictures", "Documents", "Browse…", "Open in Finder"}));
    for (QAction* action : composer->folderMenu()->actions())
        EXPECT_FALSE(action->isCheckable());
    entry(composer->folderMenu(), {"Documents"})->trigger();
    EXPECT_EQ(f.library->options().directory, optionmenus::folderPath(QStringLiteral("Documents")));
    EXPECT_TRUE(f.library->options().directory.endsWith(QStringLiteral("/Ostrel Video Downloader")));
    // Starts counting after the first write, so the repeated trigger is measured alone.
    QSignalSpy changes(f.library.get(), &Library::optionsChanged);
    entry(composer->folderMenu(), {"Documents"})->trigger();
    EXPECT_EQ(changes.count(), 0) << "writing the same folder again changes nothing";
    // Opening creates the save folder, so it must be one of the test's own.
    TransferOptions options = f.library->options();
    options.directory = f.dir.file(QStringLiteral("Saves/Ostrel Video Downloader"));
    f.library->setOptions(options);
    composer->rebuildMenus();
    entry(composer->folderMenu(), {"Open in Finder"})->trigger();
    // The fixture records the folder it was asked to reveal, so the exact path can be compared.
    EXPECT_EQ(f.revealed, QStringList{options.directory});
    EXPECT_EQ(composer->folderMenuButton()->value(), QStringLiteral("Saves"));
}

TEST(OptionMenus, LongSubmenusScrollInOneColumn)
{
    WindowFixture f;
    Composer* composer = f.window->composer();
    composer->rebuildMenus();
    for (const char* name : {"Subtitles", "Audio tracks"}) {
        SCOPED_TRACE(name);
        QMenu* sub = entry(composer->mediaMenu(), {QString::fromUtf8(name)})->menu();
        ASSERT_NE(sub, nullptr);
        // The submenu has to be on screen before its action geometry is read, since that depends
        // on the laid-out size and the screen.
        sub->popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
        const QList<QAction*> actions = sub->actions();
        ASSERT_GT(actions.size(), 40);
        // Estimates the full height as entry count times the height of one row. Unless this
        // exceeds the screen, a single column would prove nothing, because the menu would fit
        // without scrolling.
        ASSERT_GT(actions.size() * sub->actionGeometry(actions.at(1)).height(), sub->screen()->availableGeometry().height())
            << "the menu is taller than the screen";
        // A menu that wrapped into columns would give later entries a larger left edge, so one
        // shared left edge means one column.
        const int column = sub->actionGeometry(actions.first()).left();
        for (QAction* action : actions)
            EXPECT_EQ(sub->actionGeometry(action).left(), column) << action->text().toStdString();
        sub->hide();
    }
    EXPECT_EQ(entry(composer->mediaMenu(), {"Subtitles"})->menu()->actions().last()->text(), "Embed in video");
}
