/*
 * Runs the real first-launch walkthrough inside a main window and checks what its buttons do to
 * the page, the stored history and the monitor. WalkthroughFixture swaps the window's factories
 * and hooks for ones that record what was made or called; a test builds it, calls launch() and
 * then clicks through the pages. The stored session decides where the walk begins: without consent
 * on the consent page, with consent alone on the first guide step, and with both flags and an item
 * the list opens instead. Tests touch the walkthrough only after launch(), and read the history
 * back through saved() or as raw bytes.
 */
#include "settings/SettingsFixture.h"
#include "settings/Welcome.h"
#include "support/ui/Accessibility.h"

#include "ui/ActionStyle.h"
#include "ui/Sheet.h"
#include "window/NotificationCenter.h"

#include <QAccessible>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Compared with the shown text character for character, so a change of wording in the walkthrough
// has to be repeated here.
const QString kConsentEnglish = QStringLiteral(
    "Only save media you own or have permission to download. Links and searches go to the sites you choose. "
    "History stays on this Mac and can be turned off in Settings.");
const QString kConsentUrdu = QStringLiteral(
    "Sirf apni ya ijazat wali videos save karein. Links aur searches aapki chuni hui sites ko jati hain. History "
    "isi Mac par rehti hai. Aap Settings se ise band kar sakte hain.");

// The main window with the real walkthrough in its walkthrough slot, a browser slot that
// shows a marker, and the quit request and monitor hand-overs counted.
struct WalkthroughFixture : SettingsFixture {
    // Both pointers become null when Qt deletes the widget, so a null one tells a test that the
    // view was not made or is already gone.
    QPointer<Welcome> welcome;
    QPointer<QWidget> browser;
    int quits = 0;
    int syncs = 0;
    int browsersMade = 0;

    // Without a session the test starts with no history file; a given session is already stored as
    // a file before launch().
    explicit WalkthroughFixture(const std::optional<Library::Session>& session = std::nullopt)
        : SettingsFixture(session)
    {
        // Starts from the base fixture's environment and replaces only the hooks that these tests
        // watch. This must be finished before the window is built below, because the window takes
        // the environment in its constructor.
        DownloadWindow::Environment environment = settingsWindowEnvironment();
        environment.quit = [this] { ++quits; };
        // Counts the call and still forwards it, so a test can check both the number of hand-overs
        // and their effect on the monitor's cadence.
        environment.syncMonitor = [this](Library* synced) {
            ++syncs;
            monitor.sync(synced);
        };
        environment.views.walkthrough = [this](const ViewContext& context, const WalkthroughHooks& hooks,
                                               QWidget* parent) -> QWidget* {
            Welcome::Environment seams;
            // Reads the member when it is called instead of copying it now, which lets a test
            // assign languages between constructing the fixture and launch().
            seams.preferredLanguages = [this] { return languages; };
            welcome = new Welcome(context, hooks, seams, parent);
            return welcome;
        };
        environment.views.browser = [this](const ViewContext&, const BrowserHooks&, QWidget* parent) -> QWidget* {
            // The pointer holds only the latest browser; the counter is what reveals that one was
            // thrown away and built again.
            ++browsersMade;
            browser = new QWidget(parent);
            browser->setObjectName(QStringLiteral("browser"));
            return browser;
        };
        window = std::make_unique<DownloadWindow>(library.get(), environment);
        window->resize(1060, 720);
    }

    // Shows the window; its appear hook runs.
    void launch()
    {
        // Events are processed once after showing, so that work queued by the appearing window is
        // done before the test looks at the result.
        window->show();
        QApplication::processEvents();
    }

    // Gives null once the walkthrough is gone, so a caller can test the result without checking
    // welcome first.
    Sheet* sheet() const { return welcome ? Sheet::enclosing(welcome) : nullptr; }
    // What the two buttons mean depends on the page: the right one is Accept, then Next, then Get
    // started, while the left one is Cancel on the consent page and Skip in the guide. Both
    // helpers need a walkthrough that is still alive.
    void clickRight() { welcome->rightButton()->click(); }
    void clickLeft() { welcome->leftButton()->click(); }
};

// A history past its first run: consent given, guide finished and one item stored. The item
// matters too, as tests expect the window to open on the list.
Library::Session withItems()
{
    Library::Session session;
    session.items = {finishedItem(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"))};
    session.preferences.accepted = true;
    session.preferences.tour = true;
    return session;
}

} // namespace

TEST(Welcome, ConsentPageInEnglishAndRomanUrduHasNoStepIndicator)
{
    struct Case {
        QString uiLanguage;
        QStringList preferred;
        QString title;
        QString body;
    };
    // An explicit choice wins over the system's languages: English with ur-PK preferred still
    // gives the English text. Only "System" looks at the preferred list, where ur-PK ahead of en
    // selects Roman Urdu.
    const Case cases[] = {
        {u"System"_s, {u"en-GB"_s}, u"Before you start"_s, kConsentEnglish},
        {u"English"_s, {u"ur-PK"_s}, u"Before you start"_s, kConsentEnglish},
        {u"Roman Urdu"_s, {u"en-GB"_s}, u"Shuru karne se pehle"_s, kConsentUrdu},
        {u"System"_s, {u"ur-PK"_s, u"en"_s}, u"Shuru karne se pehle"_s, kConsentUrdu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiLanguage.toStdString());
        Library::Session session;
        session.preferences.uiLanguage = c.uiLanguage;
        // Each case needs a new fixture, because the language choice is part of the session stored
        // before the window opens.
        WalkthroughFixture f(session);
        f.languages = c.preferred;
        f.launch();
        ASSERT_TRUE(f.welcome);
        EXPECT_EQ(f.welcome->size(), QSize(580, 423));
        EXPECT_EQ(f.welcome->titleLabel()->text(), c.title);
        EXPECT_EQ(f.welcome->bodyLabel()->accessibleName(), c.body);
        EXPECT_EQ(f.welcome->page().symbol, QStringLiteral("hand.raised"));
        EXPECT_FALSE(f.welcome->stepLabel()->isVisibleTo(f.welcome));
        // Buttons stay English.
        EXPECT_EQ(f.welcome->leftButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(f.welcome->rightButton()->text(), QStringLiteral("Accept & continue"));
        EXPECT_TRUE(f.welcome->rightButton()->actionStyle().primary);
    }
}

TEST(Welcome, AcceptSavesTheConsentBeforeTheGuideShows)
{
    WalkthroughFixture f;
    f.launch();
    ASSERT_TRUE(f.welcome);
    // The guide only shows once the consent is in the file.
    // Whenever the page changes, the consent must already be in the file.
    QObject::connect(f.library.get(), &Library::preferencesChanged, f.welcome, [&] {
        // Runs inside the signal, so it sees the order of saving and page change, which the checks
        // after the click cannot. The title picks out the moment when the guide is up; signals
        // sent while the consent page still shows are let through.
        if (f.welcome->titleLabel()->text() == QLatin1String("Add a video link")) {
            const auto saved = f.saved();
            if (!saved || !saved->preferences.accepted)
                ADD_FAILURE() << "guide shown before the consent was saved";
        }
    });
    f.clickRight();
    const auto saved = f.saved();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->preferences.accepted);
    // Accepting and finishing the guide are two separate flags. If the application ended here, the
    // next start would find the consent given and the guide still open.
    EXPECT_FALSE(saved->preferences.tour);
    EXPECT_TRUE(f.window->intro()) << "the sheet stays open";
    EXPECT_EQ(f.welcome->titleLabel()->text(), QStringLiteral("Add a video link"));
    EXPECT_EQ(f.welcome->stepLabel()->text(), QStringLiteral("1  /  3"));
    EXPECT_TRUE(f.welcome->stepLabel()->isVisibleTo(f.welcome));
    EXPECT_EQ(f.welcome->leftButton()->text(), QStringLiteral("Skip"));
    EXPECT_EQ(f.welcome->rightButton()->text(), QStringLiteral("Next"));
    EXPECT_EQ(f.syncs, 0) << "no monitor while the walkthrough is up";
}

TEST(Welcome, NextTwiceReachesTheLastStepAndGetStartedFinishes)
{
    Library::Session session;
    // Consent without a finished guide makes the walkthrough open on the first of its three steps,
    // skipping the consent page.
    session.preferences.accepted = true;
    WalkthroughFixture f(session);
    f.launch();
    ASSERT_TRUE(f.welcome);
    const QStringList titles{u"Add a video link"_s, u"Choose your output"_s, u"Follow the download"_s};
    const QStringList symbols{u"link"_s, u"slider.horizontal.3"_s, u"arrow.down.circle"_s};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(f.welcome->titleLabel()->text(), titles.at(step));
        EXPECT_EQ(f.welcome->page().symbol, symbols.at(step));
        EXPECT_EQ(f.welcome->stepLabel()->text(), QString::number(step + 1) + QStringLiteral("  /  3"));
        EXPECT_EQ(f.welcome->rightButton()->text(), step == 2 ? QStringLiteral("Get started") : QStringLiteral("Next"));
        // Clicks only at steps 0 and 1, so the loop ends with the last page still open and the
        // check below runs before the guide is finished.
        if (step < 2)
            f.clickRight();
    }
    // Nothing has to be written before the guide ends, so saved() may be empty here; a file with
    // the flag still unset passes as well.
    EXPECT_FALSE(f.saved() && f.saved()->preferences.tour);
    f.clickRight();
    EXPECT_TRUE(f.saved()->preferences.tour);
    EXPECT_FALSE(f.window->intro());
}

TEST(Welcome, SkipOnEveryStepEndsLikeGetStarted)
{
    for (int steps = 0; steps < 3; ++steps) {
        SCOPED_TRACE(steps);
        Library::Session session;
        session.preferences.accepted = true;
        WalkthroughFixture f(session);
        f.launch();
        // With steps = 2 this reaches the page whose right button is Get started, so skipping is
        // also tried where finishing is one click away.
        for (int i = 0; i < steps; ++i)
            f.clickRight();
        ASSERT_EQ(f.welcome->step(), steps);
        f.clickLeft();
        ASSERT_TRUE(f.saved());
        EXPECT_TRUE(f.saved()->preferences.tour);
        EXPECT_TRUE(f.saved()->preferences.accepted);
        EXPECT_FALSE(f.window->intro());
        EXPECT_EQ(f.syncs, 1) << "closing with the terms accepted hands the library to the monitor";
    }
}

TEST(Welcome, CancelQuitsThroughTheQuitRuleAndSavesNothing)
{
    WalkthroughFixture f;
    f.launch();
    ASSERT_TRUE(f.welcome);
    f.clickLeft();
    EXPECT_EQ(f.quits, 1);
    EXPECT_FALSE(f.library->preferences().accepted);
    EXPECT_FALSE(QFileInfo::exists(f.library->file())) << "the history file is not written";
    EXPECT_TRUE(f.window->intro()) << "the sheet stays until the application ends";

    // With a history file already there, its bytes stay as they were.
    Library::Session session;
    // The session has an item but no consent, so the consent page still comes up and the left
    // button still means Cancel.
    session.items = {finishedItem(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"))};
    WalkthroughFixture g(session);
    // Taken before launch(), so a write caused by merely opening the window would be noticed as
    // well as one caused by the cancel.
    const QByteArray before = testsupport::readAll(g.library->file());
    g.launch();
    g.clickLeft();
    EXPECT_EQ(g.quits, 1);
    EXPECT_EQ(testsupport::readAll(g.library->file()), before);
}

TEST(Welcome, TheLanguagePickerSwitchesTheTextsAtOnce)
{
    WalkthroughFixture f;
    f.launch();
    ASSERT_TRUE(f.welcome);
    // Fetched once and used again after the page has changed, so the walkthrough must keep the
    // same picker across its pages.
    PickerField* language = f.welcome->languagePicker();
    EXPECT_EQ(language->texts(), (QStringList{u"System"_s, u"English"_s, u"Roman Urdu"_s}));
    EXPECT_EQ(language->width(), 130);
    EXPECT_EQ(language->current(), QStringLiteral("System"));
    ASSERT_TRUE(language->choose(QStringLiteral("Roman Urdu")));
    EXPECT_EQ(f.welcome->titleLabel()->text(), QStringLiteral("Shuru karne se pehle"));
    EXPECT_EQ(f.welcome->bodyLabel()->accessibleName(), kConsentUrdu);
    EXPECT_EQ(f.welcome->rightButton()->text(), QStringLiteral("Accept & continue"));

    f.clickRight();
    EXPECT_EQ(f.welcome->titleLabel()->text(), QStringLiteral("Video link paste karein"));
    EXPECT_EQ(f.welcome->bodyLabel()->accessibleName(),
              QStringLiteral("Video ka public link copy karke Paste Link dabayein. Browser se video chun kar Use link bhi daba sakte hain."));
    // Switching back in the middle of the guide must change the text of the current step without
    // returning to an earlier page, and must be saved too.
    ASSERT_TRUE(language->choose(QStringLiteral("English")));
    EXPECT_EQ(f.welcome->titleLabel()->text(), QStringLiteral("Add a video link"));
    EXPECT_EQ(f.saved()->preferences.uiLanguage, QStringLiteral("English"));
}

TEST(Welcome, EscapeAndTheCloseRequestDoNotEndTheSheet)
{
    WalkthroughFixture f;
    f.launch();
    Sheet* sheet = f.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->dismissable());
    // Escape goes to the page and to the sheet around it, because either of them could be the one
    // that handles the key.
    QTest::keyClick(f.welcome, Qt::Key_Escape);
    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet->close();
    // Lets work queued by the close request run first; otherwise a sheet that closes a little
    // later would still pass.
    QApplication::processEvents();
    EXPECT_TRUE(f.window->intro());
    EXPECT_TRUE(f.sheet());
    EXPECT_TRUE(sheet->isVisible());
}

TEST(FirstLaunch, AFreshHistoryOpensTheWalkthroughOverTheBrowserWithoutTheMonitor)
{
    Library::Session session;
    // A subscription and an interval of 6 give the monitor something to schedule. A cadence of 0
    // during the walkthrough then shows that it is held back, and 6 at the end that it took over
    // the stored interval.
    session.preferences.subscriptions = {QStringLiteral("https://www.youtube.com/@ostrel/videos")};
    session.preferences.interval = 6;
    // A fresh start: nothing accepted, nothing seen of the guide.
    WalkthroughFixture f(session);
    f.launch();
    EXPECT_TRUE(f.window->intro());
    ASSERT_TRUE(f.welcome);
    EXPECT_TRUE(f.sheet() && f.sheet()->isVisible());
    EXPECT_FALSE(f.window->queue());
    EXPECT_TRUE(f.browser);
    EXPECT_EQ(f.syncs, 0);
    EXPECT_EQ(f.monitor.cadence(), 0);

    // The Settings command is ignored while the walkthrough is up.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kOstrelSettings));
    EXPECT_FALSE(f.window->settings());

    f.clickRight();              // Accept & continue
    EXPECT_EQ(f.monitor.cadence(), 0) << "accepting alone does not start the monitor";
    f.clickRight();              // Next
    f.clickRight();              // Next
    f.clickRight();              // Get started
    EXPECT_FALSE(f.window->intro());
    EXPECT_FALSE(f.window->queue()) << "the browser stays";
    EXPECT_TRUE(f.browser);
    // The browser made at launch is the one left after the sheet closes; a second one would mean
    // that the view was rebuilt underneath.
    EXPECT_EQ(f.browsersMade, 1);
    EXPECT_GE(f.syncs, 1);
    EXPECT_EQ(f.monitor.cadence(), 6) << "the monitor is scheduled";
}

TEST(FirstLaunch, ALaterRunWithHistoryOpensOnTheList)
{
    WalkthroughFixture f(withItems());
    f.launch();
    EXPECT_FALSE(f.window->intro());
    EXPECT_FALSE(f.welcome);
    EXPECT_TRUE(f.window->queue());
    EXPECT_EQ(f.syncs, 1);
    EXPECT_FALSE(f.browser) << "the list replaced the browser";
}

TEST(FirstLaunch, ReplayTheGuideOpensTheWalkthroughOnItsFirstStep)
{
    WalkthroughFixture f(withItems());
    f.launch();
    // The stored flags are both set, so no walkthrough exists until the button in this view asks
    // for one. Since consent is already given, the replay starts at the guide and leaves out the
    // consent page.
    PreferencesView* view = f.open(QStringLiteral("General"));
    findByText<QAbstractButton>(view, QStringLiteral("Replay the guide"))->click();
    EXPECT_TRUE(f.window->intro());
    ASSERT_TRUE(f.welcome);
    EXPECT_EQ(f.welcome->titleLabel()->text(), QStringLiteral("Add a video link"));
    EXPECT_EQ(f.welcome->stepLabel()->text(), QStringLiteral("1  /  3"));
    f.clickLeft();
    EXPECT_TRUE(f.saved()->preferences.tour);
    EXPECT_TRUE(f.window->queue()) << "the list stays";
}

TEST(Welcome, AssistiveToolsHearThePickersHiddenTitleAndNoSymbolNames)
{
    WalkthroughFixture f;
    f.launch();
    ASSERT_TRUE(f.welcome);
    PickerField* language = f.welcome->languagePicker();
    // The label is hidden from sight, yet the check below requires its word to reach assistive
    // tools through the popup, which would otherwise have no name.
    ASSERT_FALSE(language->findChild<QLabel*>()->isVisible());
    EXPECT_EQ(testsupport::accessibleLabels(language->popup()), QStringList{u"Language"_s});

    // The page icons are decoration: their symbol identifiers are no words.
    QStringList symbols;
    for (const Welcome::Page& page : Welcome::pages(false))
        symbols.append(page.symbol);
    symbols.append(Welcome::consent(false).symbol);
    // The consent page, then the three steps of the guide.
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(f.welcome);
        // Guards the loop below: if the page used a symbol missing from the list, the search for
        // symbol names would pass without testing anything.
        ASSERT_TRUE(symbols.contains(f.welcome->page().symbol));
        for (QWidget* child : f.welcome->findChildren<QWidget*>()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(child);
            // A widget may have no accessible interface, hence the null check. The message after
            // it is evaluated only on failure, and a failure implies that face is set.
            EXPECT_FALSE(face && symbols.contains(face->text(QAccessible::Name)))
                << face->text(QAccessible::Name).toStdString();
        }
        // Three clicks lead from the consent page to the last step; a fourth would finish the
        // guide and close the walkthrough.
        if (page < 3)
            f.clickRight();
    }
}
