/*
 * Drives the settings sheet through its own controls and checks what reaches the library, the
 * saved history file and the window. Most tests build a SettingsFixture on a started session, open
 * a page by name, find a row or picker by its English label, act on it, and read back both the
 * live library and f.saved(). What the sheet would ask of the desktop, such as missing tools,
 * preferred languages, the login item and notification permission, is set on the fixture. Those
 * values have to be in place before the page that reads them is built.
 */
#include "settings/SettingsFixture.h"

#include "engine/ToolCheck.h"
#include "library/HistoryFile.h"
#include "subscriptions/view/SubscriptionView.h"
#include "support/FakeTools.h"
#include "support/ui/Accessibility.h"
#include "window/Composer.h"
#include "window/NotificationCenter.h"
#include "window/WindowHeader.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PreferencesView, EachSwitchRowWritesOnlyItsOwnFieldToTheHistoryFile)
{
    struct Case {
        const char* page;
        const char* label;
        std::function<void(Library::Session&)> flip;
    };
    // Turns a pointer to a bool member into a function that flips that field in a session. A table
    // row thus names the one field its switch may change, and comparing whole structures
    // afterwards reveals a switch that also touched another.
    const auto preference = [](bool Preferences::*field) {
        return [field](Library::Session& s) { s.preferences.*field = !(s.preferences.*field); };
    };
    // The tuning is taken out, changed and stored back as a whole, because the options may hold
    // none yet. In that case tune() supplies the defaults, and the expected options end up with a
    // tuning that differs from them in one field.
    const auto tuning = [](bool Tuning::*field) {
        return [field](Library::Session& s) {
            Tuning tune = s.options.tune();
            tune.*field = !(tune.*field);
            s.options.setTune(tune);
        };
    };
    const Case cases[] = {
        {"General", "Keep active downloads and subscriptions running when closed", preference(&Preferences::background)},
        {"General", "Remember download history on this Mac", preference(&Preferences::saveHistory)},
        {"Advanced", "Prevent idle sleep until downloads finish", preference(&Preferences::awake)},
        {"Advanced", "Prefer modern codecs when available, including AV1 and VP9", tuning(&Tuning::modern)},
        {"Advanced", "Create subfolders for playlists and channels", tuning(&Tuning::subfolders)},
        {"Advanced", "Number files in playlist order", tuning(&Tuning::numbering)},
        {"Advanced", "Skip links already saved with the same settings", tuning(&Tuning::skip)},
        {"Advanced", "Generate an M3U playlist after a full download", tuning(&Tuning::m3u)},
        {"Advanced", "Embed selected subtitles in videos when possible", tuning(&Tuning::embed)},
        {"Advanced", "Write title and available source metadata", tuning(&Tuning::metadata)},
        {"Advanced", "Remove completed jobs from the list", preference(&Preferences::removeSaved)},
        {"Advanced", "Show Play and Media Tools for saved files", preference(&Preferences::tools)},
        {"Notifications", "Play the notification sound", preference(&Preferences::sound)},
        {"Notifications", "Confirm before quitting with incomplete downloads", preference(&Preferences::confirm)},
    };
    // By a click, and by an assistive tool's Toggle (QAbstractButton::toggle(), which sends no
    // click): either way the row writes its field, and again when turned back.
    for (const bool toggle : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (toggle ? ", by Toggle" : ", by a click"));
            // A new fixture for each case keeps an earlier switch's write out of this comparison.
            // The 14 rows run twice, by click and by Toggle, so 28 windows are built.
            SettingsFixture f(startedSession());
            PreferencesView* view = f.open(QString::fromUtf8(c.page));
            ASSERT_TRUE(view);
            SwitchRow* row = switchRow(view, QString::fromUtf8(c.label));
            ASSERT_TRUE(row);
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row->control());
            ASSERT_EQ(face->role(), QAccessible::CheckBox);
            const auto flip = [&] {
                if (toggle)
                    EXPECT_TRUE(testsupport::doAccessibleAction(row->control(), QAccessibleActionInterface::toggleAction()));
                else
                    row->control()->click();
            };
            // The expected session starts from what the library holds now, and the starting
            // position of the switch is read too, since some switches may begin on and others off.
            // c.flip then makes the same change to this copy that the control should make to the
            // real one.
            Library::Session expected{{}, f.library->options(), f.library->preferences()};
            const bool before = row->isChecked();
            c.flip(expected);

            flip();
            EXPECT_EQ(row->isChecked(), !before);
            EXPECT_EQ(face->state().checked, !before);
            auto saved = f.saved();
            ASSERT_TRUE(saved) << "the window's hook saved the change";
            EXPECT_EQ(saved->preferences, expected.preferences);
            // For a tuning field: a tuning created from the defaults, with only that field changed.
            EXPECT_EQ(saved->options, expected.options);

            // And back; the page built again shows what was saved.
            flip();
            // The expected value is flipped again and not restored from a copy, so for a tuning
            // row it goes through setTune() a second time, as the real options do.
            c.flip(expected);
            saved = f.saved();
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->preferences, expected.preferences);
            EXPECT_EQ(saved->options, expected.options);
            // Leaving the page and returning builds its rows anew. The row found earlier belongs
            // to the old page, so the last check looks the switch up again.
            view->setSection(QStringLiteral("Authorization"));
            view->setSection(QString::fromUtf8(c.page));
            EXPECT_EQ(switchRow(view, QString::fromUtf8(c.label))->isChecked(), before);
        }
    }
}

TEST(PreferencesView, SwitchesFollowChangesMadeElsewhere)
{
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("Advanced"));
    SwitchRow* awake = switchRow(view, QStringLiteral("Prevent idle sleep until downloads finish"));
    SwitchRow* skip = switchRow(view, QStringLiteral("Skip links already saved with the same settings"));
    ASSERT_TRUE(awake && skip);
    // The changes go straight to the library, past the sheet. Both rows were found beforehand and
    // are checked without a wait or a page change, so an open page has to follow the library at
    // once.
    Preferences preferences = f.library->preferences();
    preferences.awake = true;
    f.library->setPreferences(preferences);
    TransferOptions options = f.library->options();
    Tuning tune;
    tune.skip = true;
    options.setTune(tune);
    f.library->setOptions(options);
    EXPECT_TRUE(awake->isChecked());
    EXPECT_TRUE(skip->isChecked());
}

TEST(PreferencesView, SelectsTheParallelButtonOfTheCappedLimit)
{
    struct Case {
        qint64 parallel;
        const char* selected; // nullptr: none
    };
    // Values above 8 select the "8" button, so 12 and 8 look the same, while 3 and 0 match no
    // button. All cases run on one open sheet, and the order helps: 3 comes after 8 and 0 after 1,
    // so a selection that was not cleared would show up.
    const Case cases[] = {{6, "6"}, {12, "8"}, {8, "8"}, {3, nullptr}, {1, "1"}, {0, nullptr}};
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("Advanced"));
    QWidget* buttons = view->findChild<QWidget*>(QStringLiteral("parallel"));
    ASSERT_TRUE(buttons);
    const QList<QAbstractButton*> choices = buttons->findChildren<QAbstractButton*>();
    QStringList texts;
    for (QAbstractButton* choice : choices)
        texts.append(choice->text());
    EXPECT_EQ(texts, (QStringList{u"1"_s, u"2"_s, u"4"_s, u"6"_s, u"8"_s}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parallel);
        Preferences preferences = f.library->preferences();
        preferences.parallel = c.parallel;
        f.library->setPreferences(preferences);
        // Collecting the texts of all checked buttons also catches two being checked at once,
        // which a look at the expected button alone would miss.
        QStringList checked;
        for (QAbstractButton* choice : choices)
            if (choice->isChecked())
                checked.append(choice->text());
        EXPECT_EQ(checked, c.selected ? QStringList{QString::fromUtf8(c.selected)} : QStringList{});
    }
    // A click stores the button's value, which the window saves.
    findByText<QAbstractButton>(buttons, QStringLiteral("4"))->click();
    // The last case left the limit at 0 with no button checked, so the click on "4" is a real
    // change and not a repeat of the stored value.
    EXPECT_EQ(f.library->preferences().parallel, 4);
    EXPECT_EQ(f.saved()->preferences.parallel, 4);
}

TEST(PreferencesView, SpeedAndRetriesPickersWriteTheTuning)
{
    SettingsFixture f(startedSession());
    ASSERT_FALSE(f.library->options().tuning);
    PreferencesView* view = f.open(QStringLiteral("Connection"));
    PickerField* speed = picker(view, QStringLiteral("Speed per download"));
    PickerField* retries = picker(view, QStringLiteral("Retry failed requests"));
    ASSERT_TRUE(speed && retries);
    EXPECT_EQ(speed->texts(), (QStringList{u"Unlimited"_s, u"100 Mbps"_s, u"50 Mbps"_s, u"25 Mbps"_s, u"10 Mbps"_s, u"4 Mbps"_s,
                                           u"2 Mbps"_s, u"1 Mbps"_s}));
    EXPECT_EQ(retries->texts(), (QStringList{u"Never"_s, u"1"_s, u"3"_s, u"5"_s, u"10"_s}));
    EXPECT_EQ(speed->width(), 330);
    // The options hold no tuning yet, as asserted above, so both pickers show the defaults: no
    // speed limit and 3 retries.
    EXPECT_EQ(speed->current(), QStringLiteral("Unlimited"));
    EXPECT_EQ(retries->current(), QStringLiteral("3"));

    // The first change creates a tuning from the defaults with only that field changed.
    ASSERT_TRUE(speed->choose(QStringLiteral("25 Mbps")));
    Tuning expected;
    // The picker stores plain numbers: "25 Mbps" becomes 25, while "Never" for retries and
    // "Unlimited" for speed both become 0. Comparing with a whole Tuning requires that one exists
    // and that the other fields kept their values.
    expected.rate = 25;
    EXPECT_EQ(f.library->options().tuning, expected);
    ASSERT_TRUE(retries->choose(QStringLiteral("Never")));
    expected.retries = 0;
    EXPECT_EQ(f.library->options().tuning, expected);
    ASSERT_TRUE(speed->choose(QStringLiteral("Unlimited")));
    expected.rate = 0;
    EXPECT_EQ(f.saved()->options.tuning, expected);
    EXPECT_EQ(retries->current(), QStringLiteral("Never"));

    // A stored value outside the list shows no row.
    TransferOptions options = f.library->options();
    // No row stands for 7, so the picker shows an empty text and does not move to a neighbour such
    // as 4 or 10 Mbps. This differs from the parallel buttons, where a value that is too high
    // selects the last one.
    expected.rate = 7;
    options.setTune(expected);
    f.library->setOptions(options);
    EXPECT_EQ(speed->current(), QString());
}

TEST(PreferencesView, ToolsLineNamesTheMissingToolsOrSaysAllAreReady)
{
    SettingsFixture f(startedSession());
    // Set before open(), because the General page asks for the missing tools while it is being
    // built. The names appear in the line in the order given here.
    f.missing = {QStringLiteral("yt-dlp"), QStringLiteral("deno")};
    QStringList texts = pageTexts(f.open(QStringLiteral("General")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Missing yt-dlp, deno"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("With Homebrew, run this in Terminal, then reopen the app.")));
    QLabel* command = findByText<QLabel>(f.view, QStringLiteral("brew install yt-dlp ffmpeg deno"));
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(texts.contains(QStringLiteral("All four download tools are ready")));

    // The page asks again each time it is built.
    f.missing.clear();
    // Clearing the list does not change the page that is already built; going to another page and
    // back makes it ask again.
    f.view->setSection(QStringLiteral("Advanced"));
    f.view->setSection(QStringLiteral("General"));
    texts = pageTexts(f.view);
    EXPECT_TRUE(texts.contains(QStringLiteral("All four download tools are ready")));
    EXPECT_FALSE(texts.contains(QStringLiteral("With Homebrew, run this in Terminal, then reopen the app.")));
    EXPECT_FALSE(texts.contains(QStringLiteral("brew install yt-dlp ffmpeg deno")));
}

// The General page and the window's status line with the real tool check over a folder that
// holds the fake yt-dlp: an old one (it refuses one of the job's options) counts as missing
// once it has answered, and a current one put in its place is ready again.
TEST(PreferencesView, ToolsLineAndStatusLineTellAnOutdatedYtDlpAsMissing)
{
    SettingsFixture f(startedSession());
    const QString tools = f.dir.file(QStringLiteral("tools"));
    const QString ytdlp = tools + QStringLiteral("/yt-dlp");
    ASSERT_TRUE(testsupport::makeTransferTools(tools));
    // The scenario file next to the fake tool decides how it answers: "outdated" makes it refuse
    // an option, "single" makes it pass as current. The test can thus change the answer without
    // touching the tool itself.
    f.dir.write(QStringLiteral("tools/scenario"), "outdated\n");

    ToolCheck check({tools});
    DownloadWindow::Environment environment = f.settingsWindowEnvironment();
    // The fixed answer about missing tools is emptied here and again in the sheet's environment
    // below, so that window and page both depend on the real check. The sheet's factory also
    // stores the new view in the fixture, where later steps look for it.
    environment.missingTools = {};
    environment.tools = &check;
    environment.views.settings = [&f](const ViewContext& context, const SettingsHooks& hooks,
                                      QWidget* parent) -> QWidget* {
        PreferencesView::Environment settings = f.settingsEnvironment();
        settings.missingTools = {};
        f.view = new PreferencesView(context, hooks, settings, parent);
        return f.view;
    };
    f.window = std::make_unique<DownloadWindow>(f.library.get(), environment);
    ASSERT_TRUE(testsupport::waitFor([&] { return !check.busy(); }, 30000));
    EXPECT_EQ(f.window->statusButton()->text(), QStringLiteral("Set up download tools"));

    // The window coming back asks again, though no tool file changed (here only the fake's
    // own answer does).
    f.dir.write(QStringLiteral("tools/scenario"), "single\n");
    f.window->show();
    f.window->activateWindow();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return f.window->statusButton()->text() != QStringLiteral("Set up download tools"); }, 30000));
    // The answer turns bad again after the window has seen the good one. The page opened next can
    // report yt-dlp as missing only if opening it asks once more.
    f.dir.write(QStringLiteral("tools/scenario"), "outdated\n");

    PreferencesView* view = f.open(QStringLiteral("General"));
    ASSERT_TRUE(view);
    ASSERT_TRUE(testsupport::waitFor([&] { return !check.busy(); }, 30000));
    QStringList texts = pageTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("Missing yt-dlp"))) << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("All four download tools are ready")));

    // A current yt-dlp replaces it while the page is open.
    f.dir.write(QStringLiteral("tools/scenario"), "single\n");
    // The new tool is made ready under another name, so a check does not meet a half-written file.
    // Its modification time is set 60 seconds ahead, which makes it differ from the old one even
    // if both were written within the same second. The old file has to go first because
    // QFile::rename does not overwrite.
    const QString fresh = tools + QStringLiteral("/yt-dlp.new");
    ASSERT_TRUE(testsupport::installFake(QStringLiteral("fake-yt-dlp"), fresh));
    QFile file(fresh);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(QFile::remove(ytdlp));
    ASSERT_TRUE(QFile::rename(fresh, ytdlp));
    // Nothing is clicked here: the page that is already open has to change by itself. Its texts
    // are collected anew on each try, since an earlier list would not show the change.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return pageTexts(view).contains(QStringLiteral("All four download tools are ready")); }, 30000));
    texts = pageTexts(view);
    EXPECT_FALSE(texts.contains(QStringLiteral("Missing yt-dlp")));
    EXPECT_NE(f.window->statusButton()->text(), QStringLiteral("Set up download tools"));
}

TEST(PreferencesView, ReplayTheGuideSavesTourOffThenClosesAndTheWalkthroughReturns)
{
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("General"));
    QAbstractButton* replay = findByText<QAbstractButton>(view, QStringLiteral("Replay the guide"));
    ASSERT_TRUE(replay);
    // The click also closes the sheet, so view and replay are not used after it. Turning tour off
    // while accepted stays on brings back the walkthrough, and the window reports it through
    // intro().
    replay->click();
    EXPECT_FALSE(f.saved()->preferences.tour);
    EXPECT_TRUE(f.saved()->preferences.accepted);
    EXPECT_FALSE(f.window->settings());
    EXPECT_TRUE(f.window->intro());
}

TEST(PreferencesView, UrduRuleFollowsTheGuideLanguageAndThePreferredLanguages)
{
    struct Case {
        QString uiLanguage;
        QStringList preferred;
        bool urdu;
    };
    // "Roman Urdu" gives Urdu whatever the computer prefers, and "English" never does. "System"
    // looks at the first preferred language alone, so {"ur-PK", "en-US"} gives Urdu and the
    // reverse order does not. The name must match exactly: "system", "Urdu" and an empty text all
    // give English notes.
    const Case cases[] = {
        {u"Roman Urdu"_s, {u"en-US"_s}, true},
        {u"Roman Urdu"_s, {}, true},
        {u"English"_s, {u"ur-PK"_s, u"ur"_s}, false},
        {u"System"_s, {u"ur-PK"_s, u"en-US"_s}, true},
        {u"System"_s, {u"ur"_s}, true},
        {u"System"_s, {u"en-US"_s, u"ur-PK"_s}, false},
        {u"System"_s, {}, false},
        {u"Urdu"_s, {u"ur-PK"_s}, false},
        {u""_s, {u"ur-PK"_s}, false},
        {u"system"_s, {u"ur-PK"_s}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.uiLanguage + u" / "_s + c.preferred.join(u',')).toStdString());
        EXPECT_EQ(PreferencesView::urdu(c.uiLanguage, c.preferred), c.urdu);

        // The view reads the same rule from the library and the injected languages.
        SettingsFixture f(startedSession());
        Preferences preferences = f.library->preferences();
        preferences.uiLanguage = c.uiLanguage;
        f.library->setPreferences(preferences);
        // The languages are put in place before open(), so the view already has them when it picks
        // its notes.
        f.languages = c.preferred;
        PreferencesView* view = f.open(QStringLiteral("General"));
        EXPECT_EQ(view->urdu(), c.urdu);
        const QStringList texts = pageTexts(view);
        const QString english = QStringLiteral("Applies to the walkthrough and help below. Controls use English.");
        const QString urdu = QStringLiteral("Is se guide aur madad ki zaban badalti hai. Buttons English mein rehte hain.");
        // Checking both sentences in each case rules out a page that shows the two together or
        // neither of them.
        EXPECT_EQ(texts.contains(urdu), c.urdu);
        EXPECT_EQ(texts.contains(english), !c.urdu);
    }
}

TEST(PreferencesView, EveryNoteSwitchesLanguageAtOnceAndLabelsStayEnglish)
{
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("Connection"));
    EXPECT_TRUE(pageTexts(view).contains(QString::fromUtf8(
        "The Mac app uses this computer\u2019s network. Speed and time remaining are shown when the source provides enough data.")));
    // The language changes in the library while the Connection page is open. The texts are then
    // read from the same view without a page change, so the notes must be replaced in place, while
    // the picker is still found by its English label.
    Preferences preferences = f.library->preferences();
    preferences.uiLanguage = QStringLiteral("Roman Urdu");
    f.library->setPreferences(preferences);
    const QStringList texts = pageTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("Ye Mac ka internet istemal karti hai. Data milne par speed aur baqi waqt dikhte hain.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Limit nayi downloads par lagti hai. 10 Mbps ki do jobs mil kar 20 Mbps tak istemal kar sakti hain. Browser ki speed alag hai.")));
    EXPECT_TRUE(picker(view, QStringLiteral("Speed per download")));

    // The guide language picker writes the field, and the notes follow at once.
    view->setSection(QStringLiteral("General"));
    PickerField* language = picker(view, QStringLiteral("Guide language"));
    ASSERT_TRUE(language);
    EXPECT_EQ(language->texts(), (QStringList{u"System"_s, u"English"_s, u"Roman Urdu"_s}));
    EXPECT_EQ(language->width(), 290);
    ASSERT_TRUE(language->choose(QStringLiteral("English")));
    EXPECT_EQ(f.saved()->preferences.uiLanguage, QStringLiteral("English"));
    EXPECT_TRUE(pageTexts(view).contains(QStringLiteral("Version 2.1 preview uses local media tools. App and tool updates are manual.")));
}

// The window opens only the pages it knows; the self-test hands the sheet any name.
TEST(PreferencesView, AnUnknownPageNameShowsGeneralUnderThatName)
{
    SettingsFixture f(startedSession());
    ViewContext context;
    context.library = f.library.get();
    SettingsHooks hooks;
    // Page names are compared with their case, so "advanced" is not the page "Advanced". The sheet
    // falls back to the General content, recognised by its "Guide language" picker, but keeps the
    // given name as its title, and no sidebar row is checked because none has that name.
    hooks.section = QStringLiteral("advanced");
    auto sheet = std::make_unique<PreferencesView>(context, hooks, f.settingsEnvironment());
    PreferencesView* view = sheet.get();
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("advanced"));
    EXPECT_TRUE(picker(view, QStringLiteral("Guide language")));
    for (QAbstractButton* row : view->sidebarRows())
        EXPECT_FALSE(row->isChecked()) << row->text().toStdString();
    QStringList titles;
    for (QAbstractButton* row : view->sidebarRows())
        titles.append(row->text());
    EXPECT_EQ(titles, (QStringList{u"General"_s, u"Advanced"_s, u"Connection"_s, u"Notifications"_s, u"Subscriptions"_s, u"Authorization"_s}));
    EXPECT_EQ(view->size(), QSize(806, 532));
}

TEST(PreferencesView, FeedbackIsClearedOnEveryPageChangeOnly)
{
    // The login item gets the path of a plain file where it needs a folder, so its entry cannot be
    // created there. It is replaced before open(), as the sheet takes it from the fixture's
    // environment.
    SettingsFixture f(startedSession());
    // A login item that cannot be written gives the failure line.
    f.login = std::make_shared<platform::LoginItem>(f.config.write(QStringLiteral("blocked"), "not a folder"),
                                                    QStringLiteral("/opt/ostrel/app"));
    PreferencesView* view = f.open(QStringLiteral("General"));
    switchRow(view, QStringLiteral("Start automatically when you log in"))->control()->click();
    EXPECT_EQ(view->feedback(), QStringLiteral("Open the app from Applications and check macOS Login Items."));
    // isVisibleTo() tells whether the label would be seen once the view is shown, so the check
    // does not depend on the window being on screen.
    EXPECT_TRUE(view->feedbackLabel()->isVisibleTo(view));

    // Clicking the page already shown changes nothing.
    view->sidebarRows().at(0)->click();
    EXPECT_FALSE(view->feedback().isEmpty());
    EXPECT_TRUE(view->sidebarRows().at(0)->isChecked());

    // Row 2 is Connection, counting from 0 in the order General, Advanced, Connection.
    view->sidebarRows().at(2)->click();
    EXPECT_TRUE(view->feedback().isEmpty());
    EXPECT_FALSE(view->feedbackLabel()->isVisibleTo(view));
    EXPECT_EQ(f.window->section(), QStringLiteral("Connection")) << "the sidebar writes the window's page";
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Connection"));
}

TEST(PreferencesView, OpeningAnotherPageWhileTheSheetIsOpenSwitchesIt)
{
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("General"));
    // The window is asked for another page without closing the first. The opened count stays at 1
    // and the old view pointer stays good, because the sheet in place is switched and not built
    // again.
    f.window->openSettings(QStringLiteral("Advanced"));
    EXPECT_EQ(f.opened, 1) << "the open sheet is reused";
    EXPECT_EQ(view->section(), QStringLiteral("Advanced"));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Advanced"));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("parallel")));

    // The Settings command switches it back to General.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kOstrelSettings));
    EXPECT_EQ(view->section(), QStringLiteral("General"));
}

TEST(PreferencesView, EveryOpenerShowsItsPage)
{
    struct Case {
        const char* opener;
        bool missingTools;
        std::function<void(SettingsFixture&)> open;
        const char* page;
    };
    // The status button appears twice because its target depends on the tools: Advanced when they
    // are all there, General when one is missing. Starting a download with a tool missing leads to
    // General as well, where the install command is shown.
    const Case cases[] = {
        {"gear", false, [](SettingsFixture& f) { f.window->header()->settingsButton()->click(); }, "General"},
        {"status button", false, [](SettingsFixture& f) { f.window->statusButtonClicked(); }, "Advanced"},
        {"Set up download tools", true, [](SettingsFixture& f) { f.window->statusButtonClicked(); }, "General"},
        {"Download with tools missing", true,
         [](SettingsFixture& f) {
             f.window->setLinks(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
             f.window->download();
         },
         "General"},
        {"Manage subscriptions…", false,
         [](SettingsFixture& f) {
             for (QAction* action : f.window->composer()->toolsMenu()->actions())
                 if (action->text() == QStringLiteral("Manage subscriptions…"))
                     action->trigger();
         },
         "Subscriptions"},
        {"Settings command", false,
         [](SettingsFixture&) { NotificationCenter::defaultCenter().post(QString::fromLatin1(kOstrelSettings)); },
         "General"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        SettingsFixture f(startedSession());
        // The list is set after the fixture has built its window, so the window does not know of
        // it yet. Closing the settings below makes it read the tools again before the opener is
        // tried.
        if (c.missingTools)
            f.missing = {QStringLiteral("yt-dlp")};
        // Start from another page so the opener's choice shows; closing reads the tools again.
        f.window->openSettings(QStringLiteral("Authorization"));
        f.window->closeSettings();
        c.open(f);
        ASSERT_TRUE(f.view);
        EXPECT_EQ(f.view->section(), QString::fromUtf8(c.page));
        EXPECT_EQ(f.view->titleLabel()->text(), QString::fromUtf8(c.page));
    }
}

TEST(PreferencesView, LoginItemSwitchRegistersAndUnregistersTheAutostartEntry)
{
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("General"));
    SwitchRow* row = switchRow(view, QStringLiteral("Start automatically when you log in"));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->isChecked());
    // The registration is the entry file itself: switching on creates it and switching off removes
    // it. The preferences must therefore still equal those of the starting session.
    row->control()->click();
    EXPECT_TRUE(QFileInfo::exists(f.login->entryPath()));
    EXPECT_TRUE(view->login());
    EXPECT_TRUE(row->isChecked());
    EXPECT_TRUE(view->feedback().isEmpty());
    // Nothing of it is kept in the preferences.
    EXPECT_EQ(f.library->preferences(), startedSession().preferences);

    // A later sheet reads the registration when it is shown.
    f.window->closeSettings();
    PreferencesView* again = f.open(QStringLiteral("General"));
    // open() alone is not enough here, as the sheet reads the registration when it is shown.
    // Without show() the new sheet would not yet know that the entry exists, and the click below
    // would not be the one that removes it.
    again->show();
    EXPECT_TRUE(again->login());
    switchRow(again, QStringLiteral("Start automatically when you log in"))->control()->click();
    EXPECT_FALSE(QFileInfo::exists(f.login->entryPath()));
    EXPECT_FALSE(again->login());
    EXPECT_TRUE(again->feedback().isEmpty());
}

TEST(PreferencesView, LoginItemWithAnUnwritableProgramPathGivesTheFailureLine)
{
    SettingsFixture f(startedSession());
    // The program path contains a line break. In an entry made of lines, the rest of the path,
    // "Hidden=true/app", would stand as a line of its own. Registering has to fail as a whole, so
    // the switch goes back and no entry file is left.
    f.login = std::make_shared<platform::LoginItem>(f.config.path() + QStringLiteral("/autostart"),
                                                    QStringLiteral("/opt/ostrel\nHidden=true/app"));
    PreferencesView* view = f.open(QStringLiteral("General"));
    SwitchRow* row = switchRow(view, QStringLiteral("Start automatically when you log in"));
    row->control()->click();
    EXPECT_EQ(view->feedback(), QStringLiteral("Open the app from Applications and check macOS Login Items."));
    EXPECT_FALSE(row->isChecked()) << "the switch shows its former position";
    EXPECT_FALSE(QFileInfo::exists(f.login->entryPath()));
}

TEST(PreferencesView, SelfTestModeShowsTheLoginSwitchOffWhateverTheRegistration)
{
    SettingsFixture f(startedSession());
    // The item is really registered first. A switch that shows off can then come only from the
    // arguments given below and not from a missing entry.
    ASSERT_TRUE(f.login->registerItem());
    PreferencesView::Environment environment = f.settingsEnvironment();
    environment.arguments = QStringList{QStringLiteral("ostrel-video-downloader"), QStringLiteral("--check"),
                                        QStringLiteral("General"), QStringLiteral("--render")};
    ViewContext context;
    context.library = f.library.get();
    SettingsHooks hooks;
    hooks.section = QStringLiteral("General");
    PreferencesView view(context, hooks, environment);
    view.show();
    EXPECT_FALSE(view.login());
    EXPECT_FALSE(switchRow(&view, QStringLiteral("Start automatically when you log in"))->isChecked());
}

TEST(PreferencesView, NotificationSwitchTurnsOnOnlyWhenTheAnswerIsYes)
{
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("Notifications"));
    SwitchRow* ready = switchRow(view, QStringLiteral("Notify me when the final file is ready"));
    SwitchRow* fails = switchRow(view, QStringLiteral("Notify me if a download or conversion fails"));
    ASSERT_TRUE(ready && fails);

    // The click puts one question in f.asked and changes nothing else. f.answer() then settles it:
    // a yes writes the field and moves the switch, while a no leaves both off and sets the
    // feedback line.
    ready->control()->click();
    EXPECT_EQ(f.asked.size(), 1u);
    EXPECT_FALSE(ready->isChecked()) << "off until the desktop answers";
    EXPECT_FALSE(f.library->preferences().notify);
    f.answer(true);
    EXPECT_TRUE(ready->isChecked());
    EXPECT_TRUE(f.saved()->preferences.notify);
    EXPECT_TRUE(view->feedback().isEmpty());

    fails->control()->click();
    f.answer(false);
    EXPECT_FALSE(fails->isChecked());
    EXPECT_FALSE(f.library->preferences().failure);
    EXPECT_EQ(view->feedback(), QStringLiteral("Enable notifications for this app in System Settings."));

    // Off never asks.
    ready->control()->click();
    // Switching off writes the field at once without a question. The feedback is still the one
    // from the refusal above, since a switch that works does not clear it; a page change does.
    EXPECT_TRUE(f.asked.empty());
    EXPECT_FALSE(f.saved()->preferences.notify);
    EXPECT_EQ(view->feedback(), QStringLiteral("Enable notifications for this app in System Settings."));
}

TEST(PreferencesView, AnAnswerAfterTheSheetClosedStillSetsTheField)
{
    SettingsFixture f(startedSession());
    switchRow(f.open(QStringLiteral("Notifications")), QStringLiteral("Notify me if a download or conversion fails"))
        ->control()
        ->click();
    f.window->closeSettings();
    // Lets the event loop run once, so a sheet that is deleted later is gone before the answer
    // comes. The answer must reach the preferences without the sheet that asked.
    QTest::qWait(0);
    f.answer(true);
    EXPECT_TRUE(f.saved()->preferences.failure);
}

TEST(PreferencesView, IntervalAndSourceChangesRescheduleTheMonitorThroughTheWindow)
{
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("Subscriptions"));
    auto* manager = view->findChild<SubscriptionView*>();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(manager->intervalPicker()->choose(QStringLiteral("Hourly")));
    // The chosen interval is stored even while nothing is followed, but the monitor stays at 0.
    // The first follow then starts it with the stored value, 1 for "Hourly", and choosing "Daily"
    // changes it to 24 at once.
    EXPECT_EQ(f.monitor.cadence(), 0) << "nothing followed yet";
    manager->setInput(QStringLiteral("https://www.youtube.com/@ostrel"));
    manager->followButton()->click();
    EXPECT_EQ(f.monitor.cadence(), 1);
    ASSERT_TRUE(manager->intervalPicker()->choose(QStringLiteral("Daily")));
    EXPECT_EQ(f.monitor.cadence(), 24);
    EXPECT_EQ(f.saved()->preferences.interval, 24);
    // The monitor has to be idle before the source is removed, so that the last check does not
    // depend on work still running.
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor.busy(); }));
    manager->unfollowButtons().first()->click();
    EXPECT_EQ(f.monitor.cadence(), 0) << "nothing left to check";
}
