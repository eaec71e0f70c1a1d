/*
 * Drives the real browser view over a fake page, so the toolbar, tiles, banner and floating
 * buttons are checked without a web engine. A test acts on the view by mouse, keys or the session,
 * plays the engine's part through load(), and then reads three places: the widgets, the fake's log
 * of calls, and the values the hooks recorded. The fake has no page until something is opened, so
 * a tile click or session().open() has to come before load() or page(). Focus tests also need the
 * window active, and wait for the focus because it arrives through the event loop.
 */
#include "../FakePage.h"
#include "browser/view/EngineLoader.h"
#include "browser/view/ServiceBrowser.h"
#include "browser/view/ServiceBrowserParts.h"
#include "browser/view/ServiceTile.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Frame = BrowserPage::Frame;

namespace {

// The two addresses stand for the two kinds of page the view tells apart: a single video, which
// can be downloaded at once, and a collection, which can only be handed over for review.
const QUrl video(u"https://www.youtube.com/watch?v=abc123"_s);
const QUrl channel(u"https://www.youtube.com/@someone"_s);

// The browser view over fake pages, with the three callbacks recorded.
class ServiceBrowserTest : public ::testing::Test {
protected:
    // The hooks write into the fixture's own members, so each test can compare what was handed out
    // and how often. The view is shown here because isVisible() is false for every child of a
    // window that is not shown, which would make the visibility checks meaningless.
    ServiceBrowserTest()
    {
        BrowserHooks hooks;
        hooks.choose = [this](const QString& link) { chosen.append(link); };
        hooks.onDownload = [this](const QString& link) { downloaded.append(link); };
        hooks.onClose = [this] { ++closed; };
        browser = std::make_unique<ServiceBrowser>(hooks, fake.factory());
        browser->resize(1016, 430);
        browser->show();
    }

    BrowserSession& session() { return browser->session(); }
    FakePage& page() { return *fake.page; }

    // The engine's side of a whole load of `url`.
    void load(const QUrl& url)
    {
        // The view has to be in place before the delegate hears of the load, since the browser may
        // take it up as soon as the page reports. The steps then follow a navigation in order:
        // permission, commit, finish, and last the events they queued.
        page().view = &webView;
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on with a page that was never committed.
        ASSERT_TRUE(page().delegate().decideAction({url, Frame::main, u"GET"_s}));
        page().commit(url);
        page().finish();
        QCoreApplication::processEvents();
    }

    // A loaded video page with somewhere to go back and forward to, a message and an address
    // to clear: every button of the browser shows.
    void showEverything()
    {
        // History is set before the load, so that the updates the load causes already see
        // somewhere to go in both directions.
        page().back = true;
        page().forward = true;
        load(video);
        session().setFailure(u"Enter search terms or a public HTTPS link from a listed service."_s);
        QCoreApplication::processEvents();
    }

    // Eleven buttons, the two floating ones included. They are all visible only after
    // showEverything(); on the grid, for example, Back and Use link are hidden.
    QList<QAbstractButton*> everyButton() const
    {
        return {browser->homeButton(),   browser->backButton(),    browser->forwardButton(), browser->reloadButton(),
                browser->servicesMenu(), browser->clearButton(),   browser->goButton(),      browser->useLinkButton(),
                browser->dismissButton(), browser->downloadButton(), browser->closeButton()};
    }

    // Replaces the text of the field through real key events, so the view sees an edit by the user
    // and not a change made by code. Selecting everything first makes the first key overwrite the
    // old text; without it a second call would append.
    void type(const QString& text)
    {
        QLineEdit* field = browser->addressField();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // browser goes while the fake, the web view and the lists its hooks write to still exist.
    FakeSession fake;
    QWidget webView;
    QStringList chosen;
    QStringList downloaded;
    int closed = 0;
    std::unique_ptr<ServiceBrowser> browser;
};

// The tiles must come in the order of allCases(); other tests rely on it when they pick a service
// by its index, such as 3 for Vimeo. The two checks at the end hold the rule that showing the grid
// makes no page and loads no engine.
TEST_F(ServiceBrowserTest, theGridShowsTheTenServicesWithoutTheEngine)
{
    EXPECT_TRUE(browser->showsGrid());
    ASSERT_EQ(browser->tiles().size(), 10);
    for (qsizetype i = 0; i < 10; ++i) {
        const MediaService service = MediaService::allCases().at(i);
        EXPECT_EQ(browser->tiles()[i]->service(), service);
        EXPECT_EQ(browser->tiles()[i]->toolTip(), u"Browse "_s + toString(service));
        EXPECT_EQ(browser->tiles()[i]->accessibleName(), u"Browse "_s + toString(service));
    }
    EXPECT_FALSE(browser->backButton()->isVisible());
    EXPECT_FALSE(browser->useLinkButton()->isVisible());
    EXPECT_EQ(browser->goButton()->text(), u"Search"_s);
    EXPECT_FALSE(browser->goButton()->isEnabled());
    EXPECT_EQ(browser->addressField()->placeholderText(), u"Search YouTube or paste a link"_s);
    EXPECT_EQ(fake.log->made, 0);
    EXPECT_FALSE(engineloader::loaded());
}

// In a wide window the grid reaches its full width: five columns sharing 850 pixels.
TEST_F(ServiceBrowserTest, theGridFillsEightHundredFiftyInAWideWindow)
{
    browser->resize(1400, 600);
    QCoreApplication::processEvents();
    const QImage picture = browser->grab().toImage();
    // Widget coordinates and picture pixels are the same only at a ratio of 1; at 2 every width
    // measured below would be doubled.
    ASSERT_EQ(picture.devicePixelRatio(), 1.0);
    ServiceTile* first = browser->tiles().at(0);
    // Ten pixels below the top of the first tile, translated to the browser's coordinates because
    // the picture is of the whole browser.
    const int y = first->mapTo(browser.get(), QPoint(0, 10)).y();
    const QRgb base = browsercolours::base().rgb();
    // Runs of tile pixels along a line through the first row, above the symbols.
    QList<QPair<int, int>> runs;
    for (int x = 0; x < picture.width(); ++x) {
        // Each run is a half-open range. A tile pixel at x extends the last run if that run ends
        // at x, and otherwise starts a new one, so a gap of background separates two tiles. At a
        // width of 1400 the first run is 275 to 437 and the second 447 to 609.
        const bool tile = picture.pixel(x, y) != base;
        if (tile && (runs.isEmpty() || runs.last().second != x))
            runs.append({x, x + 1});
        else if (tile)
            runs.last().second = x + 1;
    }
    ASSERT_EQ(runs.size(), 5);
    EXPECT_EQ(runs.last().second - runs.first().first, 850);
    EXPECT_EQ(runs.first().first, (picture.width() - 850) / 2);
    // Four gaps of 10 leave 810 pixels for five tiles, so each is 162 wide.
    for (const auto& run : runs)
        EXPECT_EQ(run.second - run.first, (850 - 4 * 10) / 5);
}

// A tile reached from the keyboard shows where the focus is, in the focus ring's colour.
TEST_F(ServiceBrowserTest, aTileWithTheKeyboardShowsTheFocusRing)
{
    ServiceTile* tile = browser->tiles().at(2);
    // Paints the tile alone on the base colour and returns the lightness of one pixel near the
    // left edge at half height, where a ring would pass. Leaving out the window background keeps
    // the fill as the backdrop.
    const auto edge = [tile] {
        QImage picture(tile->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(browsercolours::base());
        tile->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        return picture.pixelColor(1, picture.height() / 2).lightness();
    };
    const int before = edge();
    browser->activateWindow();
    tile->setFocus(Qt::TabFocusReason);
    // A widget has the focus only once its window is active, and the window system grants that
    // later, so the test waits instead of checking at once.
    ASSERT_TRUE(testsupport::waitFor([&] { return tile->hasFocus(); }, 2000));
    EXPECT_GT(edge(), before + 60) << "no ring around the tile with the focus";
    // Moving on to the next tile must bring back exactly the first lightness, which shows that the
    // ring is taken away as well as drawn.
    browser->tiles().at(3)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testsupport::waitFor([&] { return !tile->hasFocus(); }, 2000));
    EXPECT_EQ(edge(), before);
}

// Every button of the browser (the toolbar, the clear button, the banner's, the two floating
// ones) is a stop for Tab, and each shows it has the focus; a click leaves the focus where it was.
TEST_F(ServiceBrowserTest, everyButtonWithTheKeyboardShowsTheFocusRing)
{
    session().open(video);
    showEverything();
    browser->activateWindow();
    const auto picture = [](QWidget* button) {
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(browsercolours::base());
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Counts the pixels that differ between two pictures of the same button. Both must have the
    // same size, so a button may not grow or shrink when it gets the focus.
    const auto changed = [](const QImage& one, const QImage& other) {
        int count = 0;
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x)
                count += one.pixel(x, y) != other.pixel(x, y);
        return count;
    };
    for (QAbstractButton* button : everyButton()) {
        SCOPED_TRACE(button->metaObject()->className() + (u" "_s + button->text() + button->accessibleName()).toStdString());
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
        // The focus is parked in the address field first, so the picture taken next surely shows
        // the button without it, even if the previous round left it on a neighbour.
        browser->addressField()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testsupport::waitFor([&] { return browser->addressField()->hasFocus(); }, 2000));
        const QImage without = picture(button);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testsupport::waitFor([&] { return button->hasFocus(); }, 2000));
        // Asking for 20 changed pixels rules out a stray difference of a few and still leaves the
        // look of the ring open.
        EXPECT_GE(changed(without, picture(button)), 20) << "nothing shows the focus";
    }
}

// Tab walks the toolbar from left to right, then the banner; Shift+Tab walks it back.
TEST_F(ServiceBrowserTest, tabWalksTheToolbarInItsOrder)
{
    session().open(video);
    showEverything();
    browser->activateWindow();
    // The address field is a stop among the buttons, between the services menu and the clear
    // button. The two floating buttons are not part of this walk.
    const QList<QWidget*> order{browser->homeButton(),  browser->backButton(),    browser->forwardButton(),
                                browser->reloadButton(), browser->servicesMenu(),  browser->addressField(),
                                browser->clearButton(),  browser->goButton(),      browser->useLinkButton(),
                                browser->dismissButton()};
    order.first()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testsupport::waitFor([&] { return order.first()->hasFocus(); }, 2000));
    for (qsizetype i = 1; i < order.size(); ++i) {
        // The key goes to whichever widget has the focus now, not to the expected one, so the walk
        // follows the real chain and one wrong stop shows up in the steps after it too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "after " << i << " presses of Tab";
    }
    // The walk forward ended on the last of the ten stops, index 9, so the first step back should
    // reach index 8.
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        // Shift+Tab reaches a Qt widget as the key Backtab with Shift held, so that is what is
        // sent.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "back at " << i;
    }
}

// Space and Return press the button that has the focus.
TEST_F(ServiceBrowserTest, spaceOrReturnPressesTheFocusedButton)
{
    struct Case {
        QAbstractButton* button;
        std::function<bool()> pressed;
    };
    // Each check reads the state after the press and relies on the log and lists being emptied
    // before it. For Go the count is 2 because opening the video already logged one load and the
    // press adds the second.
    const Case cases[] = {
        {browser->backButton(), [this] { return fake.log->backs == 1; }},
        {browser->forwardButton(), [this] { return fake.log->forwards == 1; }},
        {browser->reloadButton(), [this] { return fake.log->reloads == 1; }},
        {browser->goButton(), [this] { return fake.log->loads.size() == 2; }},
        {browser->useLinkButton(), [this] { return chosen.size() == 1; }},
        {browser->downloadButton(), [this] { return downloaded.size() == 1; }},
        {browser->dismissButton(), [this] { return !session().failure(); }},
        {browser->clearButton(), [this] { return session().input().isEmpty() && browser->editingLocation(); }},
        {browser->closeButton(), [this] { return closed == 1; }},
        {browser->homeButton(), [this] { return browser->showsGrid(); }},
    };
    browser->activateWindow();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((c.button->accessibleName() + c.button->text() + u" with "_s
                          + QKeySequence(key).toString()).toStdString());
            *fake.log = FakePage::Log();
            // Ten buttons times two keys make twenty rounds, and some presses leave the page,
            // dismiss the message or clear the field. Everything is therefore emptied and the
            // video opened afresh for each round.
            chosen.clear();
            downloaded.clear();
            closed = 0;
            session().home();
            session().open(video);
            showEverything();
            ASSERT_TRUE(c.button->isVisible() && c.button->isEnabled());
            c.button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(testsupport::waitFor([&] { return c.button->hasFocus(); }, 2000));
            QTest::keyClick(c.button, key);
            EXPECT_TRUE(c.pressed());
        }
    }
}

// The services menu opens from the keyboard; the arrows and Return choose a service, and the
// address field takes the focus for the search.
TEST_F(ServiceBrowserTest, theServicesMenuOpensAndChoosesWithTheKeyboard)
{
    QToolButton* face = browser->servicesMenu();
    QMenu* menu = face->menu();
    // Down once reaches the first service, each further Down the next one.
    const struct {
        Qt::Key opening;
        int downs;
        // So n presses choose index n - 1: two give the second service and four give the fourth.
        MediaService chosen;
    } cases[] = {{Qt::Key_Return, 2, MediaService::allCases().at(1)}, {Qt::Key_Space, 4, MediaService::allCases().at(3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.opening).toString().toStdString());
        browser->activateWindow();
        face->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testsupport::waitFor([&] { return face->hasFocus(); }, 2000));
        bool opened = false;
        // Opening the menu may not return until it closes, since a tool button can run its menu in
        // an event loop of its own. The keys are therefore queued before the opening key is sent,
        // and run from inside that loop.
        QTimer::singleShot(0, menu, [&] {
            opened = testsupport::waitFor([&] { return menu->isVisible(); }, 2000);
            for (int i = 0; i < c.downs; ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
            menu->close(); // in case the keys went nowhere, so the test goes on
        });
        QTest::keyClick(face, c.opening);
        // Longer than the 2000 ms wait inside the timer, so a menu that never opens fails on this
        // side only after the inner wait has run out. The captured locals must outlive the timer's
        // function.
        ASSERT_TRUE(testsupport::waitFor([&] { return !menu->isVisible(); }, 4000));
        EXPECT_TRUE(opened);
        EXPECT_EQ(session().service(), c.chosen);
        // The field has the window's focus; the window itself gets the keyboard back from the
        // closed menu in its own time.
        EXPECT_EQ(browser->focusWidget(), browser->addressField());
    }
}

// Follows one link from the tile to both hooks. Until load() plays the engine's side there is a
// service but no video page, so Use link is off and its tip says why. Afterwards the query part,
// share=copy, must survive unchanged in the field, in the chosen link and in the download.
TEST_F(ServiceBrowserTest, aTileOpensItsServiceAndUseLinkHandsOverTheExactLink)
{
    QTest::mouseClick(browser->tiles()[3], Qt::LeftButton); // Vimeo
    ASSERT_EQ(fake.log->loads.size(), 1);
    EXPECT_EQ(fake.log->loads[0], QUrl(u"https://vimeo.com/"_s));
    EXPECT_EQ(session().service(), MediaService::vimeo);
    EXPECT_FALSE(browser->showsGrid());
    EXPECT_FALSE(browser->useLinkButton()->isEnabled());
    EXPECT_EQ(browser->useLinkButton()->toolTip(), u"Open a video page first"_s);

    const QUrl exact(u"https://vimeo.com/76979871?share=copy"_s);
    load(exact);
    ASSERT_TRUE(browser->useLinkButton()->isEnabled());
    EXPECT_EQ(browser->useLinkButton()->toolTip(), u"Use this page in Downloads"_s);
    EXPECT_EQ(browser->addressField()->text(), u"https://vimeo.com/76979871?share=copy"_s);
    EXPECT_EQ(browser->statusHost()->text(), u"vimeo.com"_s);
    EXPECT_EQ(browser->statusNote()->text(), u"Public pages only · No account sign-in"_s);
    EXPECT_TRUE(browser->downloadButton()->isVisible());
    QTest::mouseClick(browser->useLinkButton(), Qt::LeftButton);
    EXPECT_EQ(chosen, QStringList{u"https://vimeo.com/76979871?share=copy"_s});
    browser->downloadButton()->click();
    EXPECT_EQ(downloaded, QStringList{u"https://vimeo.com/76979871?share=copy"_s});
}

// A channel page enables Use link but hides the download button, and the note tells the user to
// review the collection.
TEST_F(ServiceBrowserTest, aCollectionOffersUseLinkOnly)
{
    session().open(channel);
    load(channel);
    EXPECT_TRUE(browser->useLinkButton()->isEnabled());
    EXPECT_FALSE(browser->downloadButton()->isVisible());
    EXPECT_EQ(browser->statusNote()->text(), u"Collection · Click Use link to review"_s);
}

TEST_F(ServiceBrowserTest, typingHidesWhatCouldBeHandedOut)
{
    session().open(video);
    load(video);
    ASSERT_TRUE(browser->downloadButton()->isVisible());
    // The video page is still loaded here; the edit alone takes away both ways to hand out its
    // link, because the field no longer shows that page's address.
    type(u"lofi beats"_s);
    EXPECT_TRUE(session().editing());
    EXPECT_EQ(session().input(), u"lofi beats"_s);
    EXPECT_FALSE(browser->downloadButton()->isVisible());
    EXPECT_FALSE(browser->useLinkButton()->isEnabled());
    EXPECT_EQ(browser->useLinkButton()->toolTip(), u"Open a video page first"_s);
    // The session's own updates of the field are no edits.
    page().delegate().changed();
    QCoreApplication::processEvents();
    // A report from the page must not overwrite what the user is typing with the page's own
    // address.
    EXPECT_EQ(browser->addressField()->text(), u"lofi beats"_s);
}

// Spaces alone count as no input. A word turns the button on as Search, a link turns its text to
// Go, and Return then loads that link as typed and ends the edit.
TEST_F(ServiceBrowserTest, goIsOffForBlankTextAndSaysSearchUntilALink)
{
    type(u"   "_s);
    EXPECT_FALSE(browser->goButton()->isEnabled());
    type(u"cats"_s);
    EXPECT_TRUE(browser->goButton()->isEnabled());
    EXPECT_EQ(browser->goButton()->text(), u"Search"_s);
    type(u"https://vimeo.com/1"_s);
    EXPECT_EQ(browser->goButton()->text(), u"Go"_s);
    QTest::keyClick(browser->addressField(), Qt::Key_Return);
    EXPECT_FALSE(browser->editingLocation());
    ASSERT_EQ(fake.log->loads.size(), 1);
    EXPECT_EQ(fake.log->loads[0], QUrl(u"https://vimeo.com/1"_s));
}

// After a load the field holds the page's address, which means nothing to another service, so
// choosing one empties it and starts an edit. Typed words are still useful there and stay.
TEST_F(ServiceBrowserTest, choosingAServiceClearsAnAddressButKeepsASearchTerm)
{
    QMenu* menu = browser->servicesMenu()->menu();
    ASSERT_EQ(menu->actions().size(), 10);
    session().open(video);
    load(video);
    menu->actions().at(1)->trigger(); // SoundCloud
    EXPECT_EQ(session().service(), MediaService::soundCloud);
    EXPECT_TRUE(browser->addressField()->text().isEmpty());
    EXPECT_TRUE(session().editing());
    EXPECT_TRUE(browser->editingLocation());

    type(u"night drive"_s);
    menu->actions().at(3)->trigger(); // Vimeo
    EXPECT_EQ(browser->addressField()->text(), u"night drive"_s);
    browser->goButton()->click();
    // Opening the video was the first load and Go the second, so choosing a service from the menu
    // loads nothing by itself.
    ASSERT_EQ(fake.log->loads.size(), 2);
    EXPECT_EQ(fake.log->loads[1].host(), u"vimeo.com"_s);
}

TEST_F(ServiceBrowserTest, loadingShowsStopAndABarOfAtLeastTwoPercent)
{
    session().open(video);
    // The page is set up by hand and never committed or finished, so it stays in the loading state
    // that load() would run through.
    page().view = &webView;
    page().estimate = 0;
    session().sync();
    auto* strip = browser->findChild<browserview::ProgressStrip*>();
    ASSERT_NE(strip, nullptr);
    // An estimate of zero still shows two percent of the strip, rounded and never under one pixel.
    // A strip 1016 wide gives 20.32, plus 0.5 and cut to a whole number, 20.
    EXPECT_EQ(strip->barWidth(), std::max(1, static_cast<int>(strip->width() * 0.02 + 0.5)));
    EXPECT_EQ(browser->reloadButton()->toolTip(), u"Stop"_s);
    // The same button stops a load while one is running; after that its tip returns to Reload and
    // the bar is gone.
    browser->reloadButton()->click();
    EXPECT_EQ(fake.log->stops, 1);
    EXPECT_EQ(browser->reloadButton()->toolTip(), u"Reload"_s);
    EXPECT_EQ(strip->barWidth(), 0);
}

// Text with a scheme that is not accepted is refused with a message, not turned into a search.
// Dismissing must clear the session's failure as well as hide the banner.
TEST_F(ServiceBrowserTest, theBannerShowsTheMessageUntilDismissed)
{
    type(u"ftp://nowhere"_s);
    QTest::keyClick(browser->addressField(), Qt::Key_Return);
    EXPECT_TRUE(browser->banner()->isVisible());
    EXPECT_EQ(browser->banner()->text(), u"Enter search terms or a public HTTPS link from a listed service."_s);
    EXPECT_EQ(browser->dismissButton()->accessibleName(), u"Dismiss"_s);
    browser->dismissButton()->click();
    EXPECT_FALSE(session().failure());
    EXPECT_FALSE(browser->banner()->isVisible());
}

// Close and Home both destroy the page and return to the grid, but only Close calls the hook, so
// closed stays at 1 after Home.
TEST_F(ServiceBrowserTest, closeClearsTheSessionThenLeavesAndHomeStays)
{
    session().open(video);
    load(video);
    browser->closeButton()->click();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(session().web(), nullptr);
    EXPECT_EQ(fake.log->destroyed, 1);
    EXPECT_TRUE(browser->showsGrid());
    // The web view is a member of the fixture. If it were still a child of the browser, Qt would
    // delete it along with its parent and the fixture would destroy it a second time.
    EXPECT_EQ(webView.parent(), nullptr) << "the page's view is given back, not deleted";

    session().open(video);
    load(video);
    browser->homeButton()->click();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(browser->showsGrid());
    EXPECT_EQ(fake.log->destroyed, 2);
}

// Hiding the view pauses media exactly once and keeps the page, unlike Close and Home, which
// destroy it.
TEST_F(ServiceBrowserTest, leavingThePanePausesMediaAndKeepsThePage)
{
    session().open(video);
    load(video);
    browser->hide();
    EXPECT_EQ(fake.log->pauses, 1);
    EXPECT_NE(session().web(), nullptr);
}

} // namespace
