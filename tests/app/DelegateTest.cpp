/*
 * Runs the application object through its close, quit, settings, tray and launch rules. The App
 * fixture writes the wanted preferences into a history file in a temporary directory, launches the
 * application on it with idle transfers and scripted dialogs, and can queue one job to make it
 * busy. A test then scripts the answers, calls an entry point such as windowShouldClose() or
 * shouldTerminate(), and checks the window's state, the questions asked and the number of
 * cancelled transfers.
 */
#include "app/OstrelVideoDownloaderApp.h"

#include "library/HistoryFile.h"
#include "support/IdleTransfer.h"
#include "support/TestSupport.h"
#include "support/ui/ScriptedDialogs.h"
#include "window/NotificationCenter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QSignalSpy>
#include <deque>
#include <gtest/gtest.h>

namespace {

// Every question the delegate asks is the quit question.
void checkQuitQuestion(const Dialogs::Question& question)
{
    // The button order gives the scripted answers their meaning: 0 keeps downloading, 1 stops and
    // quits.
    EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("Keep downloading"), QStringLiteral("Stop and quit")}));
    EXPECT_EQ(question.informative, QStringLiteral("You can retry interrupted downloads from history."));
}

// One launched application with everything it depends on. The application is declared last so that
// it is destroyed first, while the directory, dialogs and transfers it uses still exist.
struct App {
    testsupport::TempDir dir;
    std::shared_ptr<testsupport::ScriptedDialogs> answers = std::make_shared<testsupport::ScriptedDialogs>();
    testsupport::IdleTransfers transfers;
    std::unique_ptr<OstrelVideoDownloaderApp> app;

    explicit App(const Preferences& preferences, bool busy, bool tray = true)
    {
        Library::Session session;
        session.preferences = preferences;
        // Set whatever the caller passed, so each test starts with the tour and the terms already
        // dealt with.
        session.preferences.tour = true;
        session.preferences.accepted = true;
        // The history file is the only way the preferences reach the application, so it has to be
        // written before launching.
        dir.write(QStringLiteral("history.json"), historyfile::encode(session));
        OstrelVideoDownloaderApp::Environment environment;
        environment.historyFile = dir.file(QStringLiteral("history.json"));
        environment.library.make = transfers.factory();
        environment.settings =
            std::make_shared<QSettings>(dir.file(QStringLiteral("frame.ini")), QSettings::IniFormat);
        answers->onAsk = checkQuitQuestion;
        environment.dialogs = answers;
        environment.trayAvailable = [tray] { return tray; };
        environment.window.arguments = QStringList{QStringLiteral("ostrel-video-downloader")};
        environment.window.missingTools = [] { return QStringList(); };
        app = std::make_unique<OstrelVideoDownloaderApp>(environment);
        app->finishLaunching();
        // The transfer is idle and never finishes by itself, so the job stays busy until a test
        // stops it.
        if (busy)
            app->model()->enqueue(QStringLiteral("https://www.youtube.com/watch?v=aaaaaaaaaaa"),
                                  app->model()->options(), false);
    }

    int cancels() const { return transfers.cancels(); }
};

} // namespace

TEST(Delegate, WindowHasItsFrameAndMenus)
{
    App a(Preferences{}, false);
    QMainWindow* window = a.app->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ostrel Video Downloader"));
    // The off-screen platform's screen is 800×800: the ideal 1060×720 is narrowed to what
    // the screen holds, which is the minimum width here.
    EXPECT_EQ(window->centralWidget()->size(), QSize(890, 720));
    EXPECT_EQ(window->centralWidget()->minimumSize(), QSize(890, 620));
    QStringList menus;
    QStringList items;
    for (QAction* menu : window->menuBar()->actions()) {
        menus << menu->text();
        // Each entry is written as text, a bar and the shortcut, so one without a shortcut ends in
        // the bar. A separator would appear as a bare "|", so the expected list also rules those
        // out.
        for (QAction* item : menu->menu()->actions())
            items << item->text() + QLatin1Char('|') + item->shortcut().toString();
    }
    EXPECT_EQ(menus, (QStringList{"Ostrel Video Downloader", "Edit", "Window"}));
    EXPECT_EQ(items, (QStringList{"About Ostrel Video Downloader|", "Settings…|Ctrl+,",
                                  "Hide Ostrel Video Downloader|Ctrl+H", "Quit Ostrel Video Downloader|Ctrl+Q",
                                  "Undo|Ctrl+Z", "Redo|Ctrl+Shift+Z", "Cut|Ctrl+X", "Copy|Ctrl+C", "Paste|Ctrl+V",
                                  "Select All|Ctrl+A", "Minimize|Ctrl+M", "Close|Ctrl+W"}));
}

TEST(Delegate, CloseRule)
{
    // The first four flags set up the application, answers feeds the dialogs, and the rest is
    // expected: the result of windowShouldClose(), whether the window is hidden afterwards, and
    // how many questions were asked.
    struct Case {
        const char* name;
        bool background;
        bool confirm;
        bool busy;
        bool following;
        std::deque<int> answers;
        bool closes;
        bool hidden;
        int questions;
    };
    // Background work comes before the confirm setting: with a job or a subscription to serve, the
    // window hides and asks nothing. With background off and a busy job, answer 1 gives closes =
    // true after one question; answer 0 gives false and leaves the window on screen.
    const Case cases[] = {
        {"background, busy: hide", true, true, true, false, {}, false, true, 0},
        {"background, following: hide", true, true, false, true, {}, false, true, 0},
        {"background, idle: quit without asking", true, true, false, false, {}, true, false, 0},
        {"no background, busy, keep", false, true, true, false, {0}, false, false, 1},
        {"no background, busy, stop", false, true, true, false, {1}, true, false, 1},
        {"no background, busy, no confirm", false, false, true, false, {}, true, false, 0},
        {"no background, idle", false, true, false, false, {}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences preferences;
        preferences.background = c.background;
        preferences.confirm = c.confirm;
        // Following means an interval together with a subscription; it keeps the application in
        // the background even with no job busy.
        if (c.following) {
            preferences.interval = 6;
            preferences.subscriptions = {QStringLiteral("https://www.youtube.com/@someone")};
        }
        App a(preferences, c.busy);
        a.answers->answers = c.answers;
        EXPECT_EQ(a.app->windowShouldClose(), c.closes);
        // A permitted close also expects a visible window here, because windowShouldClose() only
        // gives the answer and does not hide the window in that case.
        EXPECT_EQ(!a.app->window()->isVisible(), c.hidden);
        EXPECT_EQ(a.answers->asked.size(), c.questions);
        EXPECT_FALSE(a.app->terminated()) << "closing alone shuts nothing down";
        if (c.closes) {
            // The last window closing quits; a confirmed stop is not asked again.
            EXPECT_TRUE(a.app->shouldTerminate());
            EXPECT_EQ(a.answers->asked.size(), c.questions);
            // The cancel comes from shouldTerminate(), not from the close; with no job there is
            // nothing to cancel.
            EXPECT_EQ(a.cancels(), c.busy ? 1 : 0);
        }
        if (c.hidden) {
            a.app->reopen();
            EXPECT_TRUE(a.app->window()->isVisible());
        }
    }
}

TEST(Delegate, QuitRuleShutsDownExactlyOnce)
{
    Preferences preferences;
    App a(preferences, true);
    // First pass: answer 0 refuses the quit, so the transfer goes on and no confirmation is
    // remembered.
    a.answers->answers = {0};
    EXPECT_FALSE(a.app->shouldTerminate());
    EXPECT_EQ(a.cancels(), 0);
    EXPECT_FALSE(a.app->confirmedStop());
    a.answers->answers = {1};
    EXPECT_TRUE(a.app->shouldTerminate());
    EXPECT_TRUE(a.app->confirmedStop());
    EXPECT_EQ(a.cancels(), 1);
    // Once confirmed, asking again passes without a question, and forceTerminate() does not repeat
    // the shutdown. The totals stay at one cancel and two questions, one for each scripted answer.
    EXPECT_TRUE(a.app->shouldTerminate());
    a.app->forceTerminate();
    EXPECT_EQ(a.cancels(), 1);
    EXPECT_EQ(a.answers->asked.size(), 2);
    // The busy job was saved as busy and comes back interrupted.
    const auto saved = historyfile::decode(testsupport::readAll(a.app->model()->file()));
    // Fatal checks, because the lines after them dereference the result and take its first item.
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->items.size(), 1);
    EXPECT_TRUE(isBusy(saved->items.first().phase));
}

TEST(Delegate, QuitWithoutConfirmationStillShutsDown)
{
    Preferences preferences;
    preferences.confirm = false;
    App a(preferences, true);
    // The spy has to be connected before terminate(), which emits the signal during the call.
    QSignalSpy ending(a.app.get(), &OstrelVideoDownloaderApp::terminating);
    a.app->terminate();
    EXPECT_EQ(ending.count(), 1);
    EXPECT_EQ(a.cancels(), 1);
    EXPECT_TRUE(a.answers->asked.isEmpty());
}

TEST(Delegate, SettingsCommandShowsTheWindowThenTheSettings)
{
    Preferences preferences;
    App a(preferences, true);
    // Hides the window first, relying on the default preferences keeping a busy application in the
    // background; the fatal check below stops the test if those defaults change.
    a.app->windowShouldClose();
    ASSERT_FALSE(a.app->window()->isVisible());
    a.app->openSettings();
    EXPECT_TRUE(a.app->window()->isVisible());
    EXPECT_TRUE(a.app->downloadWindow()->settings());
    EXPECT_EQ(a.app->downloadWindow()->section(), QStringLiteral("General"));
}

TEST(Delegate, FrameIsRememberedUnderItsName)
{
    testsupport::TempDir dir;
    const QString ini = dir.file(QStringLiteral("frame.ini"));
    {
        App a(Preferences{}, false);
        a.app->window()->resize(890, 700);
        // Shutting down is what has to write the frame, so this comes before the copy. The copy
        // goes to the outer directory because the fixture's own one ends with this scope.
        a.app->forceTerminate();
        QFile::copy(a.dir.file(QStringLiteral("frame.ini")), ini);
    }
    QSettings settings(ini, QSettings::IniFormat);
    const QByteArray saved = settings.value(QStringLiteral("OstrelVideoDownloaderHome")).toByteArray();
    ASSERT_FALSE(saved.isEmpty());
    // A fresh window decodes the saved bytes through Qt, so the test checks the resulting size
    // without knowing the format.
    QMainWindow restored;
    ASSERT_TRUE(restored.restoreGeometry(saved));
    EXPECT_EQ(restored.size(), QSize(890, 700));
}

namespace {

// Sends the window a close request while it is being destroyed, as a late close from the
// window system would arrive.
class LateClose : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends Destroy from the widget's destructor, and sendEvent delivers the close at once,
        // so it arrives while the window is partly torn down.
        if (event->type() == QEvent::Destroy) {
            QCloseEvent close;
            QCoreApplication::sendEvent(watched, &close);
        }
        // False lets the window go on to handle its own event as well.
        return false;
    }
};

} // namespace

TEST(Delegate, TearingDownTheWindowRunsNoCloseRule)
{
    // Confirming, no background and a busy job is the combination in which a normal close does
    // ask, so a close rule run during teardown would show up as a question.
    Preferences preferences;
    preferences.confirm = true;
    preferences.background = false;
    App a(preferences, true);
    LateClose late;
    a.app->window()->installEventFilter(&late);
    std::shared_ptr<testsupport::ScriptedDialogs> answers = a.answers;
    // Destroys the application here, while the event filter still exists to send its late close.
    a.app.reset();
    EXPECT_TRUE(answers->asked.isEmpty()) << "the quit question was asked by a window being destroyed";
}

TEST(Delegate, AHiddenWindowLeavesATrayIconThatBringsItBack)
{
    Preferences preferences;
    preferences.background = true;
    App a(preferences, true);
    // The second job besides the fixture's own; together they give the "2 downloads running" of
    // the tooltip.
    a.app->model()->enqueue(QStringLiteral("https://www.youtube.com/watch?v=bbbbbbbbbbb"), a.app->model()->options(),
                            false);
    EXPECT_EQ(a.app->trayIcon(), nullptr) << "no icon while the window is on screen";
    EXPECT_FALSE(a.app->windowShouldClose());
    EXPECT_FALSE(a.app->window()->isVisible());
    // The same icon object is used to the end of the test, through several rounds of hiding and
    // showing the window.
    QSystemTrayIcon* tray = a.app->trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_FALSE(tray->icon().isNull());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Ostrel Video Downloader\n2 downloads running"));
    ASSERT_NE(tray->contextMenu(), nullptr);
    QStringList entries;
    for (QAction* action : tray->contextMenu()->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Show Ostrel Video Downloader", "Quit Ostrel Video Downloader"}));

    // Stands in for a click on the icon, which the off-screen platform cannot deliver.
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(a.app->window()->isVisible());
    EXPECT_FALSE(tray->isVisible()) << "the window is back; the icon goes";

    EXPECT_FALSE(a.app->windowShouldClose());
    // Positions 0 and 1 are Show and Quit, in the order checked above.
    tray->contextMenu()->actions().at(0)->trigger();
    EXPECT_TRUE(a.app->window()->isVisible());

    EXPECT_FALSE(a.app->windowShouldClose());
    a.answers->answers = {1};
    tray->contextMenu()->actions().at(1)->trigger();
    EXPECT_TRUE(a.app->terminated()) << "Quit runs the quit rule";
    // The one question is from Quit; hiding the window three times asked nothing.
    EXPECT_EQ(a.answers->asked.size(), 1);
}

TEST(Delegate, WithoutATrayTheWindowIsMinimisedInsteadOfHidden)
{
    Preferences preferences;
    preferences.background = true;
    // The last argument reports that no tray is available. The close is still refused, but a
    // hidden window would have no icon to bring it back, so it has to stay reachable as a
    // minimised one.
    App a(preferences, true, false);
    a.app->window()->show();
    EXPECT_FALSE(a.app->windowShouldClose());
    EXPECT_TRUE(a.app->window()->isMinimized());
    EXPECT_EQ(a.app->trayIcon(), nullptr);
    a.app->reopen();
    EXPECT_FALSE(a.app->window()->isMinimized());
}

TEST(Delegate, TheFontsAreWaitedForOnceWithTheMenusInAndBeforeTheWindowsText)
{
    testsupport::TempDir dir;
    testsupport::IdleTransfers transfers;
    OstrelVideoDownloaderApp::Environment environment;
    environment.historyFile = dir.file(QStringLiteral("history.json"));
    environment.library.make = transfers.factory();
    environment.settings = std::make_shared<QSettings>(dir.file(QStringLiteral("frame.ini")), QSettings::IniFormat);
    environment.window.arguments = QStringList{QStringLiteral("ostrel-video-downloader")};
    environment.window.missingTools = [] { return QStringList(); };
    // Declared before the hook, which captures it by reference. The hook uses the pointer, so it
    // may run only after the assignment below, that is from finishLaunching() and not from the
    // constructor.
    std::unique_ptr<OstrelVideoDownloaderApp> app;
    int calls = 0;
    environment.beforeText = [&] {
        ++calls;
        ASSERT_NE(app->window(), nullptr);
        // The menu bar is complete with its three menus, while the download window, which holds
        // the text, does not exist yet.
        EXPECT_EQ(app->window()->menuBar()->actions().size(), 3);
        EXPECT_EQ(app->downloadWindow(), nullptr);
    };
    app = std::make_unique<OstrelVideoDownloaderApp>(environment);
    app->finishLaunching();
    // A repeated launch must not run the hook again, so the count stays at 1.
    app->finishLaunching();
    EXPECT_EQ(calls, 1);
    EXPECT_NE(app->downloadWindow(), nullptr);
}
