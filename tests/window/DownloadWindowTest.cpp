/*
 * Tests the download window through a WindowFixture, which gives it a library, scripted dialogs, a
 * clipboard and a temporary folder. Links come in by paste, import or hand-over and either fill
 * the composer or become items in the library, which the badge, the status line and the lower pane
 * then reflect. Replies are queued in `dialogs` before the call that asks for them, `files` for
 * choosers and `answers` for questions, and what the window said is read back from there. Tests
 * that read the real keyboard focus show and activate the window first, since Qt gives focus only
 * within an active window.
 */
#include "WindowFixture.h"

#include "library/view/DownloadList.h"
#include "ui/ActionStyle.h"
#include "window/Composer.h"
#include "ui/Controls.h"
#include "window/NotificationCenter.h"
#include "window/OptionMenus.h"
#include "window/WindowHeader.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Two links on different sites, so a check can tell which of them ended up where.
const QString kLink = QStringLiteral("https://www.youtube.com/watch?v=aaaaaaaaaaa");
const QString kOther = QStringLiteral("https://vimeo.com/123456");
const QString kBadLines =
    QStringLiteral("Use a supported public HTTPS video URL, one per line. A batch can include up to 1,000 links.");

// Changes one field on a copy of the preferences and writes the whole copy back, so the other
// settings keep their values.
void setSmart(Library& library, bool on)
{
    Preferences preferences = library.preferences();
    preferences.smart = on;
    library.setPreferences(preferences);
}

// Makes `count` different links by padding the index to nine digits (v000000000, v000000001 and so
// on). They are joined by line breaks with none at the end, so the number of lines equals `count`.
QString lines(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("https://www.youtube.com/watch?v=v%1").arg(i, 9, 10, QLatin1Char('0'));
    return list.join(QLatin1Char('\n'));
}

} // namespace

TEST(LinkIntake, SmartPasteIntoEmptyComposerStartsAtOnce)
{
    WindowFixture f;
    setSmart(*f.library, true);
    // The padding must be gone before the library gets the link, and the final line break must not
    // count as a second line, since two lines would prevent the immediate start.
    f.clipboard = QStringLiteral("   ") + kLink + QStringLiteral("  \n");
    f.window->paste();
    ASSERT_EQ(f.library->items().size(), 1);
    EXPECT_EQ(f.library->items().first().link, kLink);
    EXPECT_TRUE(f.window->links().isEmpty());
    EXPECT_TRUE(f.window->queue());
    EXPECT_FALSE(f.window->focused());
}

TEST(LinkIntake, PasteAppendsWithoutStartingWhenSomethingPrevents)
{
    struct Case {
        const char* name;
        bool smart;
        QString before;
        bool playlist;
        LinkSource source;
        QString text;
    };
    // Each case breaks one condition of the immediate start shown in the test before: an empty
    // composer, a paste as the source, smart mode on, playlist off and a single link.
    const Case cases[] = {
        {"composer holds a link", true, kOther, false, LinkSource::paste, kLink},
        {"browser link", true, QString(), false, LinkSource::browser, kLink},
        {"file", true, QString(), false, LinkSource::file, kLink},
        {"smart off", false, QString(), false, LinkSource::paste, kLink},
        {"playlist on", true, QString(), true, LinkSource::paste, kLink},
        {"two lines", true, QString(), false, LinkSource::paste, kLink + QStringLiteral("\n") + kOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        setSmart(*f.library, c.smart);
        TransferOptions options = f.library->options();
        options.playlist = c.playlist;
        f.library->setOptions(options);
        f.window->setLinks(c.before);
        f.window->add(c.text, c.source);
        EXPECT_TRUE(f.library->items().isEmpty());
        // No question appears even with playlist on: the confirmation belongs to starting a
        // download, not to adding a link.
        EXPECT_TRUE(f.dialogs->questions.isEmpty());
        // New text goes below what the composer held, with one line break between. An empty
        // composer takes the text as it is, without a leading break.
        const QString expected = c.before.isEmpty() ? c.text : c.before + QStringLiteral("\n") + c.text;
        EXPECT_EQ(f.window->links(), expected);
        EXPECT_TRUE(f.window->focused());
    }
}

TEST(LinkIntake, RefusedTextLeavesComposerUnchanged)
{
    struct Case {
        const char* name;
        QString text;
        QString message;
    };
    // The explicit length keeps the bytes after the embedded zero, where a plain C string would
    // end.
    const QString binary = QString::fromLatin1(QByteArray("\x01\x02\xff\xfe binary\x00 data", 18));
    // Text with nothing but white space gets a message of its own; the other refusals share one. A
    // middle line of spaces is refused here, while the "text" case of the import test shows an
    // entirely empty line between two links being accepted.
    const Case cases[] = {
        {"blank", QStringLiteral(" \n\t "), QStringLiteral("Copy a public video link first.")},
        {"1001 lines", lines(1001), kBadLines},
        {"second line only spaces", kLink + QStringLiteral("\n   \n") + kOther, kBadLines},
        {"not a link", QStringLiteral("hello"), kBadLines},
        {"plain http", QStringLiteral("http://www.youtube.com/watch?v=x"), kBadLines},
        {"binary", binary, kBadLines},
        {"2 MB single line", QStringLiteral("https://www.youtube.com/watch?v=") + QString(2'000'000, QLatin1Char('a')),
         kBadLines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        // The composer starts with a different link, so both a refused text that was added and a
        // refusal that cleared the field would show.
        f.window->setLinks(kOther);
        f.window->add(c.text, LinkSource::paste);
        EXPECT_EQ(f.window->links(), kOther);
        EXPECT_EQ(f.lastMessage(), c.message);
        EXPECT_TRUE(f.library->items().isEmpty());
    }
}

TEST(LinkIntake, AThousandLinesAreAccepted)
{
    WindowFixture f;
    // 1,000 lines are the largest accepted batch; the 1,001 lines among the refused texts are the
    // other side of the limit.
    f.window->add(lines(1000), LinkSource::paste);
    EXPECT_EQ(f.window->links(), lines(1000));
    EXPECT_TRUE(f.dialogs->messages.isEmpty());
}

TEST(LinkIntake, ImportReadsLinkFiles)
{
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        QString links;   // composer after import; empty: unchanged
        QString message; // alert; empty: none
    };
    const QByteArray link = kLink.toUtf8();
    const QByteArray other = kOther.toUtf8();
    const QString badFile = QStringLiteral("Choose a UTF-8 TXT or JSON file up to 2 MB.");
    const QString badJson = QStringLiteral("Choose a JSON array of public video links.");
    QByteArray exact = link + "\n";
    // The padding brings the file to exactly 2,000,000 bytes, the largest accepted size, and the
    // extra break in `tooBig` takes it to 2,000,001. The padding is trimmed on import, so the
    // accepted file leaves just the link in the composer.
    exact += QByteArray(2'000'000 - exact.size(), '\n');
    QByteArray tooBig = exact + "\n";
    // Balanced brackets 5000 deep are well-formed JSON, but the outer array holds an array and not
    // a string, so the refusal is the same as for other wrong contents.
    QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    // The extension picks the reader, in capitals too: a JSON array in links.txt is read as lines
    // and fails as a bad link. Text is trimmed only at its two ends, so the tab, the carriage
    // return and the empty line between two links survive. A JSON entry is not trimmed at all, and
    // one leading space refuses the whole array. Broken UTF-8 is reported as a bad file, not as a
    // bad link, even when just the last character is cut off.
    const Case cases[] = {
        {"text", "links.txt", "  " + link + "\t\r\n\n" + other + "\n", kLink + "\t\r\n\n" + kOther, {}},
        {"json", "links.json", "[\"" + link + "\",\"" + other + "\"]", kLink + "\n" + kOther, {}},
        {"JSON in capitals", "LINKS.JSON", "[\"" + link + "\"]", kLink, {}},
        {"txt holding a json array", "links.txt", "[\"" + link + "\"]", {}, kBadLines},
        {"json entry with a leading space", "links.json", "[\" " + link + "\"]", {}, badJson},
        {"exactly 2,000,000 bytes", "big.txt", exact, kLink, {}},
        {"one byte more", "big.txt", tooBig, {}, badFile},
        {"invalid UTF-8", "bad.txt", "https://www.youtube.com/watch?v=\xff\xfe", {}, badFile},
        {"UTF-8 cut off at the end", "cut.txt", link + "\n\xe1", {}, badFile},
        {"byte order mark", "bom.txt", "\xef\xbb\xbf" + link, kLink, {}},
        {"binary", "blob.txt", QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\xff\xd8", 20), {}, badFile},
        {"deeply nested json", "deep.json", deep, {}, badJson},
        {"json non-strings", "mixed.json", "[\"" + link + "\", 42, null]", {}, badJson},
        {"json object", "object.json", "{\"links\":[\"" + link + "\"]}", {}, badJson},
        {"json with trailing text", "trail.json", "[\"" + link + "\"] x", {}, badJson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.dialogs->files.push_back(f.dir.write(c.file, c.bytes));
        f.window->importLinks();
        // For a refused file `links` is a null string, which compares equal to the empty text of
        // the untouched composer. A null `message` likewise matches when no alert was shown.
        EXPECT_EQ(f.window->links(), c.links);
        EXPECT_EQ(f.lastMessage(), c.message);
        EXPECT_TRUE(f.library->items().isEmpty()) << "an import never starts a download";
        if (c.message.isEmpty()) {
            EXPECT_TRUE(f.window->focused());
        }
    }
}

TEST(LinkIntake, ImportRefusesWhatIsNotARegularFile)
{
    WindowFixture f;
    // A folder is given where a file is expected; it gets the same message as a file with unusable
    // contents.
    f.dialogs->files.push_back(f.dir.path());
    f.window->importLinks();
    EXPECT_EQ(f.lastMessage(), QStringLiteral("Choose a UTF-8 TXT or JSON file up to 2 MB."));
    f.dialogs->files.push_back(std::nullopt); // cancelled
    f.window->importLinks();
    // The one message is still the folder's: cancelling the chooser adds none.
    EXPECT_EQ(f.dialogs->messages.size(), 1);
}

TEST(LinkIntake, ExportListsDownloadsOldestFirst)
{
    Library::Session session;
    // An item made by a media tool sits in the list with the downloads but must stay out of both
    // exports.
    Item processed = finishedItem(QString(), QStringLiteral("clip (Extract Vocals).m4a"));
    processed.tool = QStringLiteral("Extract Vocals");
    const QString a = QStringLiteral("https://www.youtube.com/watch?v=AAAAAAAAAAA");
    const QString b = QStringLiteral("https://vimeo.com/22");
    const QString c = QStringLiteral("https://youtu.be/CCCCCCCCCCC");
    // The list runs from newest to oldest and the export walks it backwards, so a, b, c here come
    // out as c, b, a.
    session.items = {processed, finishedItem(a), finishedItem(b), finishedItem(c)};
    WindowFixture f(session);
    ASSERT_EQ(f.library->items().size(), 4);
    EXPECT_TRUE(f.window->composer()->exportMenu()->menuAction()->isEnabled());

    const QString text = f.dir.file(QStringLiteral("out/Video links.txt"));
    // The folder is made beforehand because the export creates none; the last step, with
    // missing/folder, shows the message that follows when it is absent.
    QDir().mkpath(f.dir.file(QStringLiteral("out")));
    f.dialogs->files.push_back(text);
    f.window->exportLinks(false);
    EXPECT_EQ(f.dialogs->savedName, QStringLiteral("Video links.txt"));
    EXPECT_EQ(testsupport::readAll(text), (c + "\n" + b + "\n" + a + "\n").toUtf8());

    const QString json = f.dir.file(QStringLiteral("out/Video links.json"));
    f.dialogs->files.push_back(json);
    f.window->exportLinks(true);
    EXPECT_EQ(f.dialogs->savedName, QStringLiteral("Video links.json"));
    // The bytes are compared exactly: the JSON file is one compact array with its slashes escaped
    // and no final line break, whereas the text file ends each link with one.
    EXPECT_EQ(testsupport::readAll(json),
              QByteArray("[\"https:\\/\\/youtu.be\\/CCCCCCCCCCC\",\"https:\\/\\/vimeo.com\\/22\","
                         "\"https:\\/\\/www.youtube.com\\/watch?v=AAAAAAAAAAA\"]"));

    f.dialogs->files.push_back(f.dir.file(QStringLiteral("missing/folder/x.txt")));
    f.window->exportLinks(false);
    EXPECT_EQ(f.lastMessage(), QStringLiteral("Could not export these links."));
}

TEST(LinkIntake, ExportNeedsADownloadInTheList)
{
    Library::Session session;
    Item processed = finishedItem(QString());
    processed.tool = QStringLiteral("Remove Echo");
    // A list holding nothing but a processed item has no link to export, so the menu is disabled
    // just as it is for an empty list.
    session.items = {processed};
    WindowFixture onlyProcessed(session);
    EXPECT_FALSE(onlyProcessed.window->composer()->exportMenu()->menuAction()->isEnabled());
    WindowFixture empty;
    EXPECT_FALSE(empty.window->composer()->exportMenu()->menuAction()->isEnabled());
}

TEST(Composer, HeaderAndComposerTexts)
{
    WindowFixture f;
    WindowHeader* header = f.window->header();
    Composer* composer = f.window->composer();
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // The rows are compared with EXPECT, so one wrong text is reported under its name and the rest
    // are still checked.
    const Case cases[] = {
        {"title", header->title()->text(), "Ostrel Video Downloader"},
        {"browser", header->browserButton()->text(), "Browser"},
        {"downloads", header->downloadsButton()->text(), "Downloads"},
        {"folder tooltip", header->folderButton()->toolTip(), "Open save folder"},
        {"settings tooltip", header->settingsButton()->toolTip(), "Settings · ⌘,"},
        {"paste", composer->pasteButton()->text(), "Paste Link"},
        {"paste has no tooltip", composer->pasteButton()->toolTip(), ""},
        {"smart tooltip", composer->smartBlock()->toolTip(), "Start a single pasted link immediately with these settings"},
        {"smart name", composer->smartSwitch()->accessibleName(), "Smart Mode"},
        {"playlist", composer->playlistBox()->text(), "Playlist"},
        {"playlist tooltip", composer->playlistBox()->toolTip(), "Download the full playlist or channel"},
        {"placeholder", composer->linkField()->placeholderText(), "Paste a video link here, or find one below"},
        {"clear tooltip", composer->clearButton()->toolTip(), "Clear link"},
        {"tools tooltip", composer->toolsButton()->toolTip(), "Link tools"},
        {"download", composer->downloadButton()->text(), "Download"},
        {"download has no tooltip", composer->downloadButton()->toolTip(), ""},
        {"export", composer->exportMenu()->title(), "Export links"},
        {"folder face", composer->folderMenuButton()->accessibleName(),
         "Save to " + optionmenus::folderValue(f.library->options().directory)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;

    QStringList captions;
    // The captions are looked for among all labels below the composer. The check asks only for
    // presence, so further labels, and the order in which they are found, do not matter.
    for (QLabel* label : composer->findChildren<QLabel*>())
        captions << label->text();
    for (const char* caption : {"Smart", "Download", "Quality", "For Mac OS", "Save to"})
        EXPECT_TRUE(captions.contains(QString::fromUtf8(caption))) << caption;

    QStringList entries;
    for (QAction* action : composer->toolsMenu()->actions())
        entries << action->text();
    // Whole lists are compared here, so the order of the entries and an extra entry both count.
    EXPECT_EQ(entries, (QStringList{"Import TXT or JSON links…", "Export links", "Open a local file in Media Tools…",
                                    "Manage subscriptions…"}));
    entries.clear();
    for (QAction* action : composer->exportMenu()->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Text file…", "JSON file…"}));
}

TEST(Composer, CommandReturnInTheFieldDownloads)
{
    WindowFixture f;
    Composer* composer = f.window->composer();
    f.window->show();
    QApplication::setActiveWindow(f.window.get());
    // Qt matches shortcuts against the active window, so a key sent before the activation arrived
    // could miss the button.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    composer->linkField()->setFocus();
    f.window->setLinks(kLink);
    // A button's shortcut clicks it a moment later, as a click animation.
    QTest::keyClick(composer->linkField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::waitFor([&] { return f.library->items().size() == 1; }, 2000))
        << "the field does not swallow the shortcut";
    EXPECT_EQ(f.library->items().first().link, kLink);
    EXPECT_TRUE(f.window->links().isEmpty());
}

TEST(Composer, DownloadBadgeCountsBusyJobs)
{
    WindowFixture f;
    LabelButton* downloads = f.window->header()->downloadsButton();
    EXPECT_EQ(downloads->badge(), 0);
    f.window->setLinks(lines(3));
    f.window->download();
    ASSERT_EQ(f.library->items().size(), 3);
    // All three jobs count as busy although a fresh fixture allows 2 simultaneous downloads, so a
    // waiting job is included. Stopping one takes the badge from 3 to 2.
    EXPECT_EQ(f.window->active().size(), 3);
    EXPECT_EQ(downloads->badge(), 3);
    f.library->stop(f.library->items().at(0).id);
    EXPECT_EQ(downloads->badge(), 2);
}

TEST(Composer, BlankTextDisablesDownloadButReturnStillSubmits)
{
    WindowFixture f;
    Composer* composer = f.window->composer();
    // The window is not shown yet, so isVisible() would be false whatever the button's state.
    // isVisibleTo() tells whether the button would appear once the window does.
    EXPECT_FALSE(composer->clearButton()->isVisibleTo(f.window.get()));
    f.window->setLinks(QStringLiteral("   \n "));
    EXPECT_TRUE(composer->clearButton()->isVisibleTo(f.window.get()));
    // Blank text counts differently for the two buttons: there is something to clear, but nothing
    // to download.
    EXPECT_FALSE(composer->downloadButton()->isEnabled());

    f.window->show();
    QApplication::setActiveWindow(f.window.get());
    composer->linkField()->setFocus();
    // The same key is sent twice: with the modifier it is the disabled button's shortcut, and
    // without it the field submits the text, which the window then refuses with a message.
    QTest::keyClick(composer->linkField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(f.dialogs->messages.isEmpty()) << "the disabled button's shortcut does nothing";
    QTest::keyClick(composer->linkField(), Qt::Key_Return);
    EXPECT_EQ(f.lastMessage(), QStringLiteral("Paste a video link to start."));

    f.window->setLinks(kLink);
    EXPECT_TRUE(composer->downloadButton()->isEnabled());
    QTest::mouseClick(composer->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(f.window->links().isEmpty());
}

TEST(Composer, TheClearButtonLeavesTheKeyboardInTheField)
{
    WindowFixture f;
    // As the program's window is made: a click on its background takes the focus.
    f.window->setFocusPolicy(Qt::ClickFocus);
    f.window->show();
    QApplication::setActiveWindow(f.window.get());
    Composer* composer = f.window->composer();
    f.window->setLinks(kLink);
    composer->linkField()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(composer->linkField()->hasFocus());
    QTest::mouseClick(composer->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(f.window->links().isEmpty());
    EXPECT_TRUE(composer->linkField()->hasFocus()) << "the keyboard left the field";
    // The keys go to whichever widget has the focus, not to the field by name, so their arrival in
    // the composer shows where the keyboard really was.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xyz"));
    EXPECT_EQ(f.window->links(), QStringLiteral("xyz"));
}

// The field's own menu, or the Edit menu opened with the mouse, comes and goes over the field:
// the keyboard is in the field again afterwards, and an Edit command in between acts on it.
TEST(Composer, AMenuOverTheFieldLeavesTheKeyboardInIt)
{
    WindowFixture f;
    f.window->setFocusPolicy(Qt::ClickFocus);
    f.window->show();
    QApplication::setActiveWindow(f.window.get());
    LinkEdit* field = f.window->composer()->linkField();
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(field->hasFocus());
    QMenu menu(f.window.get());
    menu.addAction(QStringLiteral("Select All"), field, &QPlainTextEdit::selectAll);
    menu.popup(field->mapToGlobal(QPoint(4, 4)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 5000));
    // While the popup is open it handles the keys, yet the field remains Qt's focus widget, so the
    // window must go on reporting itself as focused.
    EXPECT_TRUE(f.window->focused());
    EXPECT_EQ(QApplication::focusWidget(), field);
    menu.close();
    // The offscreen platform leaves no window active after a popup; a display gives the
    // window its activation back.
    QApplication::setActiveWindow(f.window.get());
    EXPECT_TRUE(field->hasFocus()) << "the keyboard left the field";
    EXPECT_TRUE(f.window->focused());
    // Typing through the focus widget checks more than the flag: the text has to arrive in the
    // composer.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xyz"));
    EXPECT_EQ(f.window->links(), QStringLiteral("xyz"));
}

TEST(Composer, ButtonsOpenTheirSettingsPages)
{
    WindowFixture f;
    f.window->header()->settingsButton()->click();
    EXPECT_TRUE(f.window->settings());
    EXPECT_EQ(f.window->section(), QStringLiteral("General"));
    f.window->closeSettings();
    // The entry is found by its text. If the text no longer matched, nothing would be triggered,
    // and the checks below would fail because the settings were closed just before.
    for (QAction* action : f.window->composer()->toolsMenu()->actions())
        if (action->text() == QStringLiteral("Manage subscriptions…"))
            action->trigger();
    EXPECT_TRUE(f.window->settings());
    EXPECT_EQ(f.window->section(), QStringLiteral("Subscriptions"));
}

TEST(Composer, SmartSwitchAndPlaylistBoxWriteTheirFields)
{
    WindowFixture f;
    Composer* composer = f.window->composer();
    EXPECT_EQ(composer->smartSwitch()->accessibleName(), QStringLiteral("Smart Mode"));
    composer->smartSwitch()->click();
    EXPECT_TRUE(f.library->preferences().smart);
    composer->playlistBox()->click();
    EXPECT_TRUE(f.library->options().playlist);
    // Both changes reached the history file through the window's hooks.
    const auto saved = historyfile::decode(testsupport::readAll(f.library->file()));
    // The lines below dereference the decoded history, so a failed decode has to end the test
    // here.
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->preferences.smart);
    EXPECT_TRUE(saved->options.playlist);
}

TEST(DownloadWindow, MissingToolsOpenSettingsOnGeneral)
{
    WindowFixture f;
    // A missing tool stops the download before anything is taken: the settings open on General,
    // the link stays in the composer and nothing enters the library.
    f.missing = {QStringLiteral("yt-dlp")};
    f.window->setLinks(kLink);
    f.window->download();
    EXPECT_TRUE(f.window->settings());
    EXPECT_EQ(f.window->section(), QStringLiteral("General"));
    EXPECT_EQ(f.window->links(), kLink);
    EXPECT_TRUE(f.library->items().isEmpty());
    EXPECT_EQ(f.window->statusButtonText(), QStringLiteral("Set up download tools"));
    f.window->closeSettings();
    f.window->statusButtonClicked();
    EXPECT_EQ(f.window->section(), QStringLiteral("General"));

    f.missing.clear();
    f.window->closeSettings(); // the sheet closing reads the tools again
    // The same button now has another text and another target: with the tools present it shows the
    // download limit and leads to Advanced, where that limit was a setup prompt leading to
    // General.
    EXPECT_EQ(f.window->statusButtonText(), QStringLiteral("2 simultaneous downloads"));
    f.window->statusButtonClicked();
    EXPECT_EQ(f.window->section(), QStringLiteral("Advanced"));
}

// Pages are asked for by title, and a title that is none of them (a renamed page, a slip of
// case) opens nothing and says so, rather than the General page under the wrong name.
TEST(DownloadWindow, ARequestForATitleThatIsNoPageOpensNothing)
{
    // A message handler is a plain function pointer, so its lambda cannot capture and can reach
    // this list only because it is static. Being static, the list also outlives a run of the test,
    // hence the clear().
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            warnings.append(text);
    });
    WindowFixture f;
    // A wrong case, a title that belongs to no page and an empty title each give one warning;
    // "Connections" further down gives the fourth.
    for (const char* title : {"advanced", "Settings", ""}) {
        SCOPED_TRACE(title);
        f.window->openSettings(QString::fromUtf8(title));
        EXPECT_FALSE(f.window->settings());
        EXPECT_EQ(f.window->section(), QStringLiteral("General"));
    }
    // An open sheet stays on its page.
    f.window->openSettings(QStringLiteral("Connection"));
    f.window->openSettings(QStringLiteral("Connections"));
    // The earlier handler goes back before the final checks. No ASSERT stands between the two
    // installations, because its early return would leave the lambda in place for later tests.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(f.window->settings());
    EXPECT_EQ(f.window->section(), QStringLiteral("Connection"));
    EXPECT_EQ(warnings.filter(QStringLiteral("No settings page is titled")).size(), 4) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings.contains(QStringLiteral("No settings page is titled \"Connections\"")));
}

TEST(DownloadWindow, PlaylistDownloadAsksFirst)
{
    WindowFixture f;
    TransferOptions options = f.library->options();
    options.playlist = true;
    f.library->setOptions(options);
    f.window->setLinks(kLink);
    f.dialogs->answers = {1}; // Cancel
    f.window->download();
    EXPECT_EQ(f.dialogs->questions, QStringList{QStringLiteral("Download the full playlist or channel?")});
    EXPECT_TRUE(f.library->items().isEmpty());
    // Cancelling keeps the link in the composer, which is why the second download() below needs no
    // new setLinks().
    EXPECT_EQ(f.window->links(), kLink);
    f.dialogs->answers = {0}; // Download all available items
    f.window->download();
    EXPECT_EQ(f.library->items().size(), 1);
    EXPECT_FALSE(f.window->confirmPlaylist());
}

TEST(DownloadWindow, BrowserAndChannelHandOver)
{
    {
        // Each block has a fixture of its own, so options, links and messages do not carry over.
        // Here a link from the browser turns the playlist option off, which is also why no
        // question is asked.
        WindowFixture f;
        TransferOptions options = f.library->options();
        options.playlist = true;
        f.library->setOptions(options);
        f.window->browserDownload(kLink);
        EXPECT_FALSE(f.library->options().playlist);
        EXPECT_EQ(f.library->items().size(), 1);
        EXPECT_TRUE(f.dialogs->questions.isEmpty());
    }
    {
        WindowFixture f;
        // A composer that already holds the very link being handed over is no conflict, and the
        // link is queued once.
        f.window->setLinks(kLink);
        f.window->browserDownload(kLink);
        EXPECT_EQ(f.library->items().size(), 1);
    }
    {
        WindowFixture f;
        f.window->setLinks(kOther);
        f.window->browserDownload(kLink);
        EXPECT_EQ(f.lastMessage(),
                  QStringLiteral("Download or clear the URL above first. Your current selection is unchanged."));
        EXPECT_EQ(f.window->links(), kOther);
        EXPECT_TRUE(f.library->items().isEmpty());
        // The other link is still in the composer, so the channel is refused as well, with a
        // message of its own.
        f.window->channelDownload(kLink);
        EXPECT_EQ(f.lastMessage(), QStringLiteral("Save or clear your current links before selecting a channel."));
    }
    {
        WindowFixture f;
        // channelDownload() turns the playlist option on, which brings up the playlist question,
        // so the answer has to be waiting before the call.
        f.dialogs->answers = {0};
        f.window->channelDownload(QStringLiteral("https://www.youtube.com/@someone"));
        EXPECT_TRUE(f.library->options().playlist);
        EXPECT_EQ(f.dialogs->questions.size(), 1);
    }
}

TEST(DownloadWindow, StatusLineFollowsTheOptions)
{
    WindowFixture f;
    EXPECT_EQ(f.window->statusText(), QStringLiteral("Single item"));
    EXPECT_EQ(f.window->statusLabel()->text(), QStringLiteral("Single item"));

    TransferOptions options = f.library->options();
    options.playlist = true;
    options.subtitles = QStringLiteral("en");
    Tuning tune;
    // These fields add their segments to the status line, except `spatial`, where "Any" adds none.
    // `embed` and the subtitle language come together in one segment, "EN embedded".
    tune.codec = QStringLiteral("AV1");
    tune.fps = 60;
    tune.spatial = QStringLiteral("Any");
    tune.extraTracks = true;
    tune.embed = true;
    tune.rate = 5;
    options.setTune(tune);
    f.library->setOptions(options);
    f.library->setPaused(true);
    EXPECT_EQ(f.window->statusText(), QStringLiteral("Full playlist   ·   AV1   ·   ≤60 fps   ·   All audio streams   ·   "
                                                     "EN embedded   ·   5 Mbps   ·   Queue paused"));
    EXPECT_EQ(f.window->statusLabel()->text(), f.window->statusText());
    // At the window's narrowest the longest line ends in an ellipsis, never in a letter cut
    // in two; with room, the whole line shows.
    {
        // The block changes copies, `longest` and `wide`, so `tune` and `options` are still the
        // original ones for the steps after it.
        Tuning longest = tune;
        longest.spatial = QStringLiteral("360°");
        longest.rate = 100;
        TransferOptions wide = options;
        wide.setTune(longest);
        f.library->setOptions(wide);
        const OneLineLabel* label = f.window->statusLabel();
        f.window->show();
        f.window->resize(890, 620);
        // The label's text is read only after the pending events have run, so that the new window
        // size has reached the layout.
        QCoreApplication::processEvents();
        const QString shown = label->shownText();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Without its last character, the ellipsis, the shown text must be an unaltered beginning
        // of the full line; the next check holds it to the label's width.
        EXPECT_TRUE(f.window->statusText().startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        f.window->resize(1400, 720);
        QCoreApplication::processEvents();
        EXPECT_EQ(label->shownText(), f.window->statusText());
        f.window->resize(1060, 720);
        f.library->setOptions(options);
    }

    // With mp3 on, the codec, frame rate and audio stream segments drop out and the subtitles read
    // "EN SRT", although the tuning still holds all those values, `embed` included.
    options.mp3 = true;
    f.library->setOptions(options);
    EXPECT_EQ(f.window->statusText(), QStringLiteral("Full playlist   ·   EN SRT   ·   5 Mbps   ·   Queue paused"));
    // Unlike the codec and the frame rate, a chosen audio language still shows while mp3 is on.
    tune.language = QStringLiteral("de");
    options.setTune(tune);
    f.library->setOptions(options);
    EXPECT_EQ(f.window->statusText(),
              QStringLiteral("Full playlist   ·   DE audio   ·   EN SRT   ·   5 Mbps   ·   Queue paused"));

    // A preference of 12 is shown as 8, the upper limit, while 3 passes through unchanged.
    for (const auto& [parallel, text] : {std::pair{12, "8 simultaneous downloads"}, {3, "3 simultaneous downloads"}}) {
        Preferences preferences = f.library->preferences();
        preferences.parallel = parallel;
        f.library->setPreferences(preferences);
        EXPECT_EQ(f.window->statusButton()->text(), QString::fromUtf8(text));
    }
}

TEST(DownloadWindow, SettingsCommandIsIgnoredWhileASheetBlocksIt)
{
    WindowFixture f;
    Item item = finishedItem(kLink);
    // With an item set as media, the posted settings command must have no effect.
    f.window->setMedia(item);
    NotificationCenter::defaultCenter().post(QStringLiteral("OstrelSettings"));
    EXPECT_FALSE(f.window->settings());
    f.window->setMedia(std::nullopt);
    // An open settings sheet does not block the command: it moves the sheet from Advanced back to
    // General.
    f.window->openSettings(QStringLiteral("Advanced"));
    NotificationCenter::defaultCenter().post(QStringLiteral("OstrelSettings"));
    EXPECT_TRUE(f.window->settings());
    EXPECT_EQ(f.window->section(), QStringLiteral("General"));
}

TEST(DownloadWindow, OpenFolderCreatesOnlyTheSaveFolder)
{
    WindowFixture f;
    TransferOptions options = f.library->options();
    // Neither "Saves" nor the folder inside it exists yet, so the click has to create the whole
    // path before the folder is revealed.
    options.directory = f.dir.file(QStringLiteral("Saves/Ostrel Video Downloader"));
    f.library->setOptions(options);
    f.window->header()->folderButton()->click();
    EXPECT_TRUE(QFileInfo(options.directory).isDir());
    EXPECT_EQ(f.revealed, QStringList{options.directory});

    // This path is not the save folder, so openFolder() must not create it. The reveal is made to
    // fail, and the window reports that.
    const QString other = f.dir.file(QStringLiteral("elsewhere"));
    f.revealWorks = false;
    f.window->openFolder(other);
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_EQ(f.lastMessage(), QStringLiteral("Finder could not open that folder."));

    // Linux allows no new folders under /proc, even for root, so creating the save folder fails
    // whatever rights the test runs with.
    options.directory = QStringLiteral("/proc/no-such-place/Ostrel Video Downloader");
    f.library->setOptions(options);
    f.window->openFolder(options.directory);
    EXPECT_EQ(f.lastMessage(), QStringLiteral("Could not open this folder. Choose another location."));
}

TEST(DownloadWindow, ChooseWritesTheSaveFolder)
{
    WindowFixture f;
    const QString before = f.library->options().directory;
    // An empty reply stands for a cancelled chooser and must leave the folder as it was.
    f.dialogs->files.push_back(std::nullopt);
    f.window->choose();
    EXPECT_EQ(f.library->options().directory, before);
    EXPECT_EQ(f.dialogs->folderPrompt, QStringLiteral("Save here"));
    f.dialogs->files.push_back(f.dir.file(QStringLiteral("Clips")));
    f.window->choose();
    EXPECT_EQ(f.library->options().directory, f.dir.file(QStringLiteral("Clips")));
    // The button shows only the last part of the path, and its tooltip gives the whole of it.
    EXPECT_EQ(f.window->composer()->folderMenuButton()->value(), QStringLiteral("Clips"));
    EXPECT_EQ(f.window->composer()->folderMenuButton()->toolTip(), f.dir.file(QStringLiteral("Clips")));
}

TEST(DownloadWindow, OpenLocalRefusesWhatCannotPlay)
{
    WindowFixture f;
    // The extension is a supported one but the file has no bytes, so the name alone must not be
    // enough to open it.
    f.dialogs->files.push_back(f.dir.write(QStringLiteral("empty.mp4"), QByteArray()));
    f.window->openLocal();
    EXPECT_EQ(f.lastMessage(), QStringLiteral("Choose a supported local video or audio file."));
    EXPECT_FALSE(f.window->media());
}

TEST(DownloadWindow, AnErrorIsShownOnceAndCleared)
{
    WindowFixture f;
    // Nothing else has to be called: setting the error makes the window show it and clear it in
    // the library. The single entry in `messages` shows that clearing it brings up no second
    // alert.
    f.library->setError(QStringLiteral("Something went wrong."));
    EXPECT_EQ(f.dialogs->messages, QStringList{QStringLiteral("Something went wrong.")});
    EXPECT_FALSE(f.library->error());
}

TEST(DownloadWindow, QueuedBatchRebuildsTheList)
{
    WindowFixture f;
    EXPECT_FALSE(f.window->queue());
    EXPECT_EQ(f.window->lowerPane(), nullptr) << "the browser's place stays empty without a browser view";
    // The id is compared across the batch: a new one marks a list that was rebuilt.
    const QUuid before = f.window->listID();
    f.window->setLinks(kLink);
    f.window->download();
    EXPECT_TRUE(f.window->queue());
    EXPECT_NE(f.window->listID(), before);
    QWidget* list = f.window->lowerPane();
    ASSERT_NE(list, nullptr);
    f.window->setLinks(kOther);
    f.window->download();
    EXPECT_NE(f.window->lowerPane(), nullptr);
    EXPECT_EQ(f.library->items().size(), 2);
    f.window->header()->browserButton()->click();
    EXPECT_FALSE(f.window->queue());
}

namespace {

// A lower-pane view that, like a real one, still runs its own code after handing over.
class ClosingBrowser : public QWidget {
public:
    ClosingBrowser(BrowserHooks callbacks, QWidget* parent)
        : QWidget(parent), m_callbacks(std::move(callbacks))
    {
    }

    // Closes the browser through the window; true when this view outlived the call.
    bool closeFromInside()
    {
        QPointer<QWidget> self(this);
        m_callbacks.onClose();
        // The pointer is tested first, so m_callbacks is read only while this widget still exists;
        // the other order would touch a destroyed member.
        return self && m_callbacks.onClose;
    }

private:
    // Held by value, so the function that closeFromInside() runs belongs to this widget. Deleting
    // the widget during that call would destroy the function while it is still running.
    BrowserHooks m_callbacks;
};

} // namespace

TEST(DownloadWindow, ThePaneOutlivesTheCallbackThatReplacesIt)
{
    WindowFixture f;
    DownloadWindow::Environment environment = f.windowEnvironment();
    QPointer<ClosingBrowser> browser;
    // The factory has to be in the environment before the window is constructed, as the lower pane
    // already exists right afterwards. A second window is therefore built on the fixture's
    // library, beside the fixture's own.
    environment.views.browser = [&browser](const ViewContext&, const BrowserHooks& callbacks,
                                           QWidget* parent) {
        browser = new ClosingBrowser(callbacks, parent);
        return browser.data();
    };
    DownloadWindow window(f.library.get(), environment);
    ASSERT_NE(window.lowerPane(), nullptr);
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->closeFromInside());
    EXPECT_TRUE(window.queue());
    EXPECT_NE(window.lowerPane(), browser.data());
    // Up to here the view is replaced but alive. Its deferred deletion is delivered by hand, since
    // the test runs no event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(browser) << "the replaced view is gone once the event loop runs";
}

TEST(DownloadWindow, AppearHookOpensTheWalkthroughOrTheList)
{
    {
        // The default session has not had the tour, so showing the window opens the walkthrough
        // and not the list.
        WindowFixture f;
        f.window->show();
        EXPECT_TRUE(f.window->intro());
        EXPECT_FALSE(f.window->queue());
    }
    {
        Library::Session session;
        // With both flags set and one item in the history, the window goes straight to the list.
        session.preferences.tour = true;
        session.preferences.accepted = true;
        session.items = {finishedItem(kLink)};
        WindowFixture f(session);
        int synced = 0;
        DownloadWindow::Environment environment = f.windowEnvironment();
        environment.syncMonitor = [&synced](Library*) { ++synced; };
        DownloadWindow window(f.library.get(), environment);
        window.show();
        EXPECT_FALSE(window.intro());
        EXPECT_TRUE(window.queue());
        EXPECT_EQ(synced, 1);
    }
}

TEST(DownloadWindow, TheStartBuildsOnlyThePaneItShows)
{
    struct Case {
        const char* name;
        bool tour;
        bool history;
        bool list; // what the shown window's pane holds
    };
    const Case cases[] = {
        {"a later run with history", true, true, true},
        {"a later run without history", true, false, false},
        {"the first run, behind the walkthrough", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library::Session session;
        session.preferences.tour = c.tour;
        session.preferences.accepted = true;
        if (c.history)
            session.items = {finishedItem(kLink)};
        WindowFixture f(session);
        DownloadWindow::Environment environment = f.windowEnvironment();
        // Counts the calls of the factory, so a browser that was built and thrown away during the
        // start would still be noticed after its deletion.
        int browsers = 0;
        environment.views.browser = [&browsers](const ViewContext&, const BrowserHooks&, QWidget* parent) {
            ++browsers;
            return new QWidget(parent);
        };
        DownloadWindow window(f.library.get(), environment);
        window.resize(1060, 720);
        window.show();
        // A replaced pane lives on until its deferred deletion runs. Delivering that first keeps
        // findChildren() from counting a list that is on its way out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window.queue(), c.list);
        EXPECT_EQ(browsers, c.list ? 0 : 1);
        EXPECT_EQ(window.findChildren<DownloadList*>().size(), c.list ? 1 : 0);
        QWidget* pane = window.lowerPane();
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(qobject_cast<DownloadList*>(pane) != nullptr, c.list);

        // The other view is built when it is first asked for.
        (c.list ? window.header()->browserButton() : window.header()->downloadsButton())->click();
        EXPECT_EQ(window.queue(), !c.list);
        // One browser in either order: the click built it if the list came first, and the one from
        // the start is counted if the browser did.
        EXPECT_EQ(browsers, 1);
        EXPECT_EQ(qobject_cast<DownloadList*>(window.lowerPane()) != nullptr, !c.list);
    }
}

TEST(DownloadWindow, TearingDownReachesNoWindowCode)
{
    WindowFixture f;
    f.window->show();
    f.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    f.window->setFocused(true);
    // The field must really have the focus here, because losing it during the destruction is the
    // event that could call back into the window.
    ASSERT_TRUE(f.window->composer()->linkField()->hasFocus());
    bool destroying = false;
    int late = 0;
    // The lambda refers to locals that are declared after the fixture and so die before it. The
    // reset() below destroys the window while those references are still valid.
    QObject::connect(f.window.get(), &DownloadWindow::stateChanged, [&] {
        if (destroying)
            ++late;
    });
    // Raised just before the reset, so state changes from the setup are not counted, only those
    // sent during the destruction.
    destroying = true;
    f.window.reset();
    EXPECT_EQ(late, 0) << "the link field's focus loss reached a window being destroyed";
}

TEST(DownloadWindow, FocusStaysOutOfTheHeaderAfterADownloadStarts)
{
    struct Case {
        const char* name;
        // The steps that lead to a started download. They run on a fresh, active window with the
        // focus in the link field, and must leave exactly one item in the library.
        std::function<void(WindowFixture&)> start;
    };
    const Case cases[] = {
        {"smart paste",
         [](WindowFixture& f) {
             setSmart(*f.library, true);
             f.clipboard = kLink;
             f.window->paste();
         }},
        {"playlist confirmation",
         [](WindowFixture& f) {
             TransferOptions options = f.library->options();
             options.playlist = true;
             f.library->setOptions(options);
             f.window->setLinks(kLink);
             f.dialogs->answers = {0}; // Download all available items
             f.window->download();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.window->show();
        f.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
        f.window->setFocused(true);
        c.start(f);
        ASSERT_EQ(f.library->items().size(), 1);
        EXPECT_FALSE(f.window->focused());
        // Events still waiting could move the focus once more, so they run before it is read.
        QCoreApplication::processEvents();
        // A modal dialog closing, or the window coming back, hands the focus back to the
        // window's focus widget; it must be one without a ring.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, f.window.get()) << (focus ? focus->metaObject()->className() : "nothing");
        EXPECT_NE(focus, f.window->header()->browserButton());
    }
}
