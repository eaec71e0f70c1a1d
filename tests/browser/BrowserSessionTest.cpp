/*
 * Drives a BrowserSession through a fake page and checks what the session then shows, refuses and
 * offers. The fake's log counts what the session asked of the page. The tests play the engine
 * through the page's delegate: an action is judged, the page commits, a response is judged, and
 * the load finishes or fails. Work that the session puts off until control returns runs in
 * settle(), so a test must call that before it checks such effects. Tables of rows cover the
 * policies, with a fresh session for each row so that no message or page carries over.
 */
#include "FakePage.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Frame = BrowserPage::Frame;
using Kind = BrowserPage::LoadError::Kind;

namespace {

// These texts are compared whole with what the session reports, so a change of wording there must
// be repeated here.
const QString refusedMessage =
    u"Only public pages from the listed services open here. Sign-in and external links are unavailable."_s;
const QString unshowableMessage = u"This page cannot be shown here. Try a public video link."_s;
const QString failedMessage =
    u"The page could not load. Check your connection or paste a public link in Downloads."_s;
const QString stoppedMessage = u"The browser stopped. Reload the page or return to the service list."_s;
const QString inputMessage = u"Enter search terms or a public HTTPS link from a listed service."_s;

// The two YouTube pages differ in kind, a video and a channel, and the Vimeo one makes a change of
// service visible. The sign-in address is refused although its host ends in youtube.com. The
// foreign one has the same path and query as the video, so its host alone sets it apart.
const QUrl video(u"https://www.youtube.com/watch?v=abc123"_s);
const QUrl channel(u"https://www.youtube.com/@someone"_s);
const QUrl otherVideo(u"https://vimeo.com/12345"_s);
const QUrl signIn(u"https://accounts.youtube.com/login"_s);
const QUrl foreign(u"https://example.org/watch?v=abc123"_s);

// Runs the work the session has queued. The second pass picks up anything that the first one left
// or caused to be queued.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class BrowserSessionTest : public ::testing::Test {
protected:
    BrowserSession& session() { return *fake.session; }
    // Valid once an open has made a page, and until home() or the end of the session destroys it.
    // The pointer is not cleared then, so read the log instead, which outlives the page.
    FakePage& page() { return *fake.page; }

    // The engine loading `url` in the main frame to its end: asked, committed, finished.
    void arrive(const QUrl& url)
    {
        // The action comes first because an allowed main-frame request makes the session forget
        // the old page, its input and any editing; the commit and the finish then fill them again.
        // A failed ASSERT here leaves this helper, not the test that called it.
        ASSERT_TRUE(page().delegate().decideAction({url, Frame::main, u"GET"_s}));
        page().commit(url);
        page().finish();
    }

    // A page that has loaded completely, as the engine reports it.
    void show(const QUrl& url)
    {
        // Opening comes first because it makes the page that arrive() talks to. Settling at the
        // end keeps updates left over from this load out of whatever the test counts next.
        session().open(url);
        arrive(url);
        settle();
    }

    // gtest builds a new fixture for each test, so the log starts at zero every time.
    FakeSession fake;
};

TEST_F(BrowserSessionTest, startsWithoutPageOnYouTube)
{
    EXPECT_EQ(session().service(), MediaService::youtube);
    EXPECT_TRUE(session().input().isEmpty());
    EXPECT_EQ(session().web(), nullptr);
    EXPECT_FALSE(session().current());
    EXPECT_FALSE(session().failure());
    EXPECT_FALSE(session().busy());
    EXPECT_EQ(session().progress(), 0);
    EXPECT_FALSE(session().selection());
    // The page is made on demand: creating the session has not called the factory.
    EXPECT_EQ(fake.log->made, 0);
}

TEST_F(BrowserSessionTest, openMakesThePageOnceAndLoadsWithTheTimeOut)
{
    // Set up before the first open, so the one signal expected below is the one for making the
    // page.
    QSignalSpy webChanged(&session(), &BrowserSession::webChanged);
    session().open(otherVideo);
    ASSERT_NE(session().web(), nullptr);
    EXPECT_EQ(session().service(), MediaService::vimeo);
    EXPECT_EQ(session().input(), u"https://vimeo.com/12345"_s);
    EXPECT_TRUE(session().busy());
    EXPECT_EQ(fake.log->loads, QList<QUrl>{otherVideo});
    // value(0) yields a zero duration when nothing was loaded, so the check fails cleanly where an
    // index would run off the list.
    EXPECT_EQ(fake.log->timeouts.value(0), std::chrono::milliseconds(35000));

    // Leftovers from the last page, set on purpose: the second open has to end editing and clear
    // the old message.
    session().setEditing(true);
    session().setFailure(u"old"_s);
    session().open(video);
    // The second open reuses the page, so the factory count and the signal count both stay at one
    // while the loads grow to two.
    EXPECT_EQ(fake.log->made, 1);
    EXPECT_EQ(webChanged.count(), 1);
    EXPECT_EQ(session().service(), MediaService::youtube);
    EXPECT_FALSE(session().editing());
    EXPECT_FALSE(session().failure());
    EXPECT_EQ(fake.log->loads.size(), 2);
}

TEST_F(BrowserSessionTest, openWithARefusedAddressChangesNothing)
{
    session().setInput(u"typed"_s);
    // Created after the text is typed, so that this change is not counted and the total has to
    // stay at zero.
    QSignalSpy anything(&session(), &BrowserSession::inputChanged);
    // Three ways to be refused: a sign-in host, a host that is not listed, and a YouTube address
    // over plain http.
    for (const QUrl& url : {signIn, foreign, QUrl(u"http://www.youtube.com/"_s)}) {
        session().open(url);
        EXPECT_EQ(session().web(), nullptr);
        EXPECT_FALSE(session().failure());
        EXPECT_EQ(session().input(), u"typed"_s);
    }
    EXPECT_EQ(fake.log->made, 0);
    EXPECT_EQ(anything.count(), 0);
}

TEST_F(BrowserSessionTest, openWithoutAnEngineSaysTheBrowserStopped)
{
    // The fixture's factory always makes a page, so this test needs its own session with a factory
    // that returns null. The session must neither use the null page nor stay busy waiting for it.
    BrowserSession lone([](BrowserPage::Delegate&) { return std::unique_ptr<BrowserPage>(); });
    lone.open(video);
    EXPECT_EQ(lone.web(), nullptr);
    EXPECT_FALSE(lone.busy());
    EXPECT_EQ(lone.failure(), stoppedMessage);
}

TEST_F(BrowserSessionTest, submitSearchesTheCurrentServiceOrSaysWhatToEnter)
{
    // With no page open, the service chosen here decides where the words are searched.
    session().setService(MediaService::soundCloud);
    session().setInput(u"night drive"_s);
    session().submit();
    ASSERT_EQ(fake.log->loads.size(), 1);
    EXPECT_EQ(fake.log->loads[0].host(), u"soundcloud.com"_s);
    EXPECT_EQ(fake.log->loads[0].path(), u"/search"_s);

    // Text with a scheme that is not accepted is not turned into a search: the message appears and
    // the count stays at the one load from before.
    session().setInput(u"ftp://example.org/file"_s);
    session().submit();
    EXPECT_EQ(session().failure(), inputMessage);
    EXPECT_EQ(fake.log->loads.size(), 1);
}

// The action policy over the three targets and four kinds of request.
TEST_F(BrowserSessionTest, actionPolicy)
{
    struct Row {
        const char* name;
        Frame target;
        QUrl url;
        QString method;
        bool download;
        bool allow;
        bool message;
    };
    // The columns after the name are target, address, method, download, allowed, and whether the
    // refusal is shown. The main frame accepts a plain GET, and an empty method does not count as
    // one. Sub-frames may also POST, and their refusals stay silent because the page around them
    // is still usable. A request without a target frame is never allowed; the one that is
    // otherwise acceptable is dropped without a message.
    const Row rows[] = {
        {"main allowed", Frame::main, otherVideo, u"GET"_s, false, true, false},
        {"main refused", Frame::main, signIn, u"GET"_s, false, false, true},
        {"main foreign", Frame::main, foreign, u"GET"_s, false, false, true},
        {"main download", Frame::main, otherVideo, u"GET"_s, true, false, true},
        {"main post", Frame::main, otherVideo, u"POST"_s, false, false, true},
        {"main no method", Frame::main, otherVideo, QString(), false, false, true},
        {"sub allowed", Frame::sub, otherVideo, u"GET"_s, false, true, false},
        {"sub refused", Frame::sub, foreign, u"GET"_s, false, false, false},
        {"sub download", Frame::sub, otherVideo, u"GET"_s, true, false, false},
        {"sub post", Frame::sub, otherVideo, u"POST"_s, false, true, false},
        {"none allowed", Frame::none, otherVideo, u"GET"_s, false, false, false},
        {"none refused", Frame::none, foreign, u"GET"_s, false, false, true},
        {"none download", Frame::none, otherVideo, u"GET"_s, true, false, true},
        {"none post", Frame::none, otherVideo, u"POST"_s, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSession fresh;
        BrowserSession& s = fresh.showing(video);
        ASSERT_EQ(s.current(), video);
        // Editing is switched on so that the checks below can tell a navigation that ends it from
        // a decision that leaves it alone.
        s.setEditing(true);

        // The last value says that the request does not come from a link. With true, the "none
        // allowed" row would open its address in place.
        BrowserPage::Action action{row.url, row.target, row.method, row.download, false};
        EXPECT_EQ(fresh.page->delegate().decideAction(action), row.allow);
        EXPECT_EQ(s.failure().has_value(), row.message);
        if (row.message) {
            EXPECT_EQ(s.failure(), refusedMessage);
        }
        // An allowed sub-frame request falls into the other branch: it is let through, but the
        // main page, its input and the editing are untouched.
        if (row.allow && row.target == Frame::main) {
            // A new main-frame navigation: what is shown is no longer the old page.
            EXPECT_EQ(s.input(), u"https://vimeo.com/12345"_s);
            EXPECT_FALSE(s.current());
            EXPECT_FALSE(s.committed());
            EXPECT_FALSE(s.editing());
        } else {
            EXPECT_EQ(s.current(), video);
            EXPECT_TRUE(s.committed());
            EXPECT_TRUE(s.editing());
        }
        // Opening in place is put off until control returns, so it must get its chance to run
        // before the count. The one load is the one made by showing().
        settle();
        EXPECT_EQ(fresh.log->loads.size(), 1) << "nothing opened in place";
    }
}

TEST_F(BrowserSessionTest, newWindowFromALinkOpensInPlaceAndFromAScriptDoesNothing)
{
    show(video);
    // The answer is false even though the address is accepted, because no second window may
    // appear. The session loads the address in the page it already has, once settle() runs.
    EXPECT_FALSE(page().delegate().decideAction({otherVideo, Frame::none, u"GET"_s, false, true}));
    settle();
    ASSERT_EQ(fake.log->loads.size(), 2);
    EXPECT_EQ(fake.log->loads[1], otherVideo);
    EXPECT_EQ(fake.log->made, 1);
    EXPECT_EQ(session().service(), MediaService::vimeo);

    // The last value is now false, so the request comes from a script: no load follows, and no
    // message either.
    EXPECT_FALSE(page().delegate().decideAction({video, Frame::none, u"GET"_s, false, false}));
    settle();
    EXPECT_EQ(fake.log->loads.size(), 2);
    EXPECT_FALSE(session().failure());
}

// The page's address moved within the document shown (a new fragment): no navigation begins,
// so an allowed move leaves what is shown and offered as it was, and a refused one only says so.
TEST_F(BrowserSessionTest, aMoveWithinThePageIsJudgedWithoutBeginningANavigation)
{
    struct Row {
        const char* name;
        QUrl url;
        bool allow;
    };
    // Both addresses differ from the shown video in the fragment alone. The one carrying an access
    // token is refused, so fragments are judged as well as hosts and paths.
    const Row rows[] = {
        {"allowed fragment", QUrl(u"https://www.youtube.com/watch?v=abc123#t=10"_s), true},
        {"refused fragment", QUrl(u"https://www.youtube.com/watch?v=abc123#access_token=x"_s), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSession fresh;
        BrowserSession& s = fresh.showing(video);
        ASSERT_TRUE(s.selection());
        // The sixth value marks a move within the document. Without it, the allowed row would
        // count as a new navigation and clear the current page.
        BrowserPage::Action action{row.url, Frame::main, u"GET"_s, false, true, true};
        EXPECT_EQ(fresh.page->delegate().decideAction(action), row.allow);
        EXPECT_EQ(s.failure(), row.allow ? std::nullopt : std::optional<QString>(refusedMessage));
        EXPECT_EQ(s.current(), video);
        EXPECT_EQ(s.committed(), video);
        EXPECT_EQ(s.input(), PublicBrowserURL::linkText(video));
        EXPECT_TRUE(s.selection());
    }
}

TEST_F(BrowserSessionTest, responsePolicy)
{
    struct Row {
        const char* name;
        BrowserPage::Response response;
        bool allow;
        std::optional<QString> message;
        bool keepsPage;
    };
    // A response holds the address, whether it is for the main frame, the HTTP status if there is
    // one, and whether the content can be shown. The limit lies between 399, which passes, and
    // 400, which does not, and it applies to the main frame alone: a sub-frame's 404 passes. An
    // error status also takes the page away, while a refused address or unshowable content leaves
    // the committed page in place.
    const Row rows[] = {
        {"399", {video, true, 399, true}, true, std::nullopt, true},
        {"400", {video, true, 400, true},
         false, u"This page is unavailable (HTTP 400). Open another public video or try again."_s, false},
        {"404", {video, true, 404, true},
         false, u"This page is unavailable (HTTP 404). Open another public video or try again."_s, false},
        {"not HTTP", {video, true, std::nullopt, true}, true, std::nullopt, true},
        {"refused address", {foreign, true, 200, true}, false, unshowableMessage, true},
        {"no address", {std::nullopt, true, 200, true}, false, unshowableMessage, true},
        {"unshowable", {video, true, 200, false}, false, unshowableMessage, true},
        {"sub-frame 404", {video, false, 404, true}, true, std::nullopt, true},
        {"sub-frame refused", {foreign, false, 200, true}, false, std::nullopt, true},
        {"sub-frame unshowable", {video, false, 200, false}, false, std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSession fresh;
        BrowserSession& s = *fresh.session;
        s.open(video);
        // Committed before the response is judged, so that there is a page for the error rows to
        // drop.
        fresh.page->commit(video);
        EXPECT_EQ(fresh.page->delegate().decideResponse(row.response), row.allow);
        EXPECT_EQ(s.failure(), row.message);
        EXPECT_EQ(s.current().has_value(), row.keepsPage);
        EXPECT_EQ(s.committed().has_value(), row.keepsPage);
        // The engine may still report the end of a load that was refused. For the 404 row the
        // current page is already empty here, and finishing must not bring it back.
        fresh.page->finish();
        if (!row.keepsPage) {
            EXPECT_FALSE(s.current());
            EXPECT_FALSE(s.selection()) << "a page that answered with an error offers no link";
        }
    }
}

// Qt reports the session's own cancellations as failed loads; the policy's message stays.
TEST_F(BrowserSessionTest, failureAfterTheSessionsOwnCancellationKeepsItsMessage)
{
    show(video);
    EXPECT_FALSE(page().delegate().decideAction({otherVideo, Frame::main, u"POST"_s}));
    // The kind is failed, not cancelled, so the session cannot tell from the kind that it caused
    // this itself. It has to remember its refusal, or the general message would replace the exact
    // one.
    page().failWith(Kind::failed);
    EXPECT_EQ(session().failure(), refusedMessage);
    EXPECT_EQ(session().current(), video) << "the old page stays";

    // The HTTP status arrives at the end of the load, and the load then fails.
    session().open(otherVideo);
    ASSERT_TRUE(page().delegate().decideAction({otherVideo, Frame::main, u"GET"_s}));
    page().commit(otherVideo);
    EXPECT_FALSE(page().delegate().decideResponse({otherVideo, true, 500, true}));
    page().failWith(Kind::failed);
    EXPECT_EQ(session().failure(),
              u"This page is unavailable (HTTP 500). Open another public video or try again."_s);
    // Unlike the refused POST above, this page had committed before its status was known, so there
    // is no old page to return to.
    EXPECT_FALSE(session().current());
    EXPECT_FALSE(session().busy());

    // A later failure of its own is reported again.
    session().open(video);
    // Having refused the load before must not silence this one: the new open starts afresh, and
    // the general message appears.
    page().failWith(Kind::failed);
    EXPECT_EQ(session().failure(), failedMessage);
}

// A navigation that began but ends refused before it committed (a redirect to a sign-in page,
// a file) leaves the old page on screen: the session shows and offers it again.
TEST_F(BrowserSessionTest, aRefusalBeforeTheCommitKeepsTheShownPage)
{
    struct Row {
        const char* name;
        std::function<void(BrowserPage::Delegate&)> refuse;
        QString message;
    };
    // The first row is refused as an action, the second as a response whose content cannot be
    // shown. Both come before any commit, so the fake page's address is still the first video.
    const Row rows[] = {
        {"redirect to sign-in",
         [](BrowserPage::Delegate& d) { EXPECT_FALSE(d.decideAction({signIn, Frame::main, u"GET"_s})); },
         refusedMessage},
        {"file", [](BrowserPage::Delegate& d) { EXPECT_FALSE(d.decideResponse({otherVideo, true, 200, false})); },
         unshowableMessage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSession fresh;
        BrowserSession& s = fresh.showing(video);
        ASSERT_TRUE(fresh.page->delegate().decideAction({otherVideo, Frame::main, u"GET"_s}));
        // Empty from the moment the navigation is allowed, which makes the return of the video
        // below a real restoration.
        EXPECT_FALSE(s.current());
        row.refuse(fresh.page->delegate());
        // A cancelled load brings no message of its own, so the text checked next is the one from
        // the refusal.
        fresh.page->failWith(Kind::cancelled);
        EXPECT_EQ(s.failure(), row.message);
        EXPECT_EQ(s.current(), video);
        EXPECT_EQ(s.input(), PublicBrowserURL::linkText(video));
        EXPECT_TRUE(s.selection());
    }
}

TEST_F(BrowserSessionTest, failedLoads)
{
    struct Row {
        const char* name;
        Kind kind;
        std::optional<QString> message;
    };
    const Row rows[] = {
        {"cancelled", Kind::cancelled, std::nullopt},
        {"timed out", Kind::timedOut, failedMessage},
        {"failed", Kind::failed, failedMessage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSession fresh;
        BrowserSession& s = *fresh.session;
        s.open(video);
        fresh.page->commit(video);
        fresh.page->failWith(row.kind);
        EXPECT_EQ(s.failure(), row.message);
        // A cancelled load keeps its page and says nothing; the other two kinds drop the page and
        // share one message.
        EXPECT_EQ(s.current().has_value(), !row.message);
        EXPECT_FALSE(s.busy());
    }
}

TEST_F(BrowserSessionTest, selectionOffersTheExactLinkOfAFinishedRecognisedPage)
{
    // The start time must survive into the offered link; a link rebuilt from the video's id alone
    // would lose it.
    const QUrl exact(u"https://www.youtube.com/watch?v=abc123&t=42s"_s);
    show(exact);
    ASSERT_TRUE(session().selection());
    EXPECT_EQ(session().selection()->link, u"https://www.youtube.com/watch?v=abc123&t=42s"_s);
    EXPECT_EQ(session().selection()->page, PublicBrowserURL::Page::video);

    show(channel);
    ASSERT_TRUE(session().selection());
    EXPECT_EQ(session().selection()->page, PublicBrowserURL::Page::collection);
}

// Each of the seven conditions alone hides the selection.
TEST_F(BrowserSessionTest, sevenConditionsHideTheSelection)
{
    struct Row {
        const char* name;
        std::function<void(FakeSession&)> change;
    };
    // Every row starts from a page whose link is offered and then changes it so that the link must
    // go.
    const Row rows[] = {
        {"busy", [](FakeSession& f) { f.page->isLoading = true; f.session->sync(); }},
        {"editing", [](FakeSession& f) { f.session->setEditing(true); }},
        {"no current", [](FakeSession& f) { f.page->url = foreign; f.session->sync(); }},
        {"navigation started",
         [](FakeSession& f) {
             // The allowed action clears the current page. The lines after it put loading and
             // input back to matching values, so neither of those can be what hides the link.
             f.page->delegate().decideAction({video, Frame::main, u"GET"_s});
             f.page->isLoading = false;
             f.session->sync();
             f.session->setInput(PublicBrowserURL::linkText(video));
         }},
        {"input differs", [](FakeSession& f) { f.session->setInput(u"https://www.youtube.com/watch?v=other"_s); }},
        {"page moved on", [](FakeSession& f) { f.page->url = QUrl(u"https://www.youtube.com/watch?v=zzz"_s); }},
        {"unrecognised page",
         [](FakeSession& f) {
             // An address that may be opened but is neither a video nor a collection. It loads to
             // the end, so no other condition is in play.
             const QUrl home(u"https://www.youtube.com/"_s);
             f.page->delegate().decideAction({home, Frame::main, u"GET"_s});
             f.page->commit(home);
             f.page->finish();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSession fresh;
        fresh.showing(video);
        ASSERT_TRUE(fresh.session->selection());
        QSignalSpy changed(fresh.session.get(), &BrowserSession::selectionChanged);
        row.change(fresh);
        EXPECT_FALSE(fresh.session->selection());
        // Made a std::string because comparing two C strings with != would compare their
        // addresses, not their letters.
        const std::string name = row.name;
        if (name != "page moved on" && name != "no current") {
            // (The engine's address moving under the session hides the link before the
            // session hears of it; there is nothing to announce then.)
            EXPECT_EQ(changed.count(), 1);
        }
    }
}

TEST_F(BrowserSessionTest, editingKeepsTheTypedTextWhileThePageFinishes)
{
    session().open(video);
    // This has to come before the typing, since an allowed main-frame action ends editing and
    // replaces the input.
    page().delegate().decideAction({video, Frame::main, u"GET"_s});
    page().commit(video);
    session().setInput(u"lofi"_s);
    session().setEditing(true);
    page().finish();
    EXPECT_EQ(session().input(), u"lofi"_s);
    EXPECT_EQ(session().current(), video);
    EXPECT_FALSE(session().selection());

    // Reload ends editing; the next load brings the page's address and the link back.
    session().navigate();
    // The load is over and the page has an address, so navigate() reloads here; during a load it
    // would stop.
    EXPECT_EQ(fake.log->reloads, 1);
    EXPECT_FALSE(session().editing());
    arrive(video);
    EXPECT_EQ(session().input(), PublicBrowserURL::linkText(video));
    EXPECT_TRUE(session().selection());
}

TEST_F(BrowserSessionTest, syncMirrorsThePageAndClampsProgress)
{
    session().open(video);
    // Out of range on purpose: 1.7 has to come out as 1, and the -0.3 further down as 0.
    page().estimate = 1.7;
    page().back = true;
    page().forward = true;
    session().sync();
    EXPECT_EQ(session().progress(), 1);
    EXPECT_TRUE(session().back());
    EXPECT_TRUE(session().forward());
    EXPECT_TRUE(session().busy());
    page().estimate = -0.3;
    // An address alone is not enough. The page becomes current with the commit below, and is lost
    // again when its address turns into one that is not accepted.
    page().url = video;
    session().sync();
    EXPECT_EQ(session().progress(), 0);
    EXPECT_FALSE(session().current()) << "nothing committed yet";

    page().commit(channel);
    EXPECT_EQ(session().current(), channel);
    page().url = foreign;
    session().sync();
    EXPECT_FALSE(session().current());
}

TEST_F(BrowserSessionTest, navigateStopsReloadsOrSubmits)
{
    session().navigate(); // no page: nothing
    EXPECT_EQ(fake.log->made, 0);

    // From here navigate() takes its three ways in turn. During a load it stops, at rest with an
    // address it reloads, and at rest without one it submits the input.
    session().open(video);
    session().setFailure(u"x"_s);
    session().navigate();
    EXPECT_EQ(fake.log->stops, 1);
    EXPECT_FALSE(session().busy());
    EXPECT_FALSE(session().failure());

    page().url = video;
    session().navigate();
    EXPECT_EQ(fake.log->reloads, 1);

    // The reload has set the fake to loading again, so both the address and the flag are reset,
    // and sync() passes that on. Otherwise the next call would stop or reload instead of
    // submitting.
    page().url.reset();
    page().isLoading = false;
    session().sync();
    session().setInput(u"vimeo.com/777"_s);
    session().navigate();
    // The typed text had no scheme; https is added before the address is loaded.
    EXPECT_EQ(fake.log->loads.last(), QUrl(u"https://vimeo.com/777"_s));
}

TEST_F(BrowserSessionTest, backAndForwardEndEditingAndClearTheMessage)
{
    show(video);
    session().setEditing(true);
    session().setFailure(u"x"_s);
    // The fake's back flag is still false, so the request reaches the page whatever that flag
    // says. The same goes for forward below.
    session().goBack();
    EXPECT_EQ(fake.log->backs, 1);
    EXPECT_FALSE(session().editing());
    EXPECT_FALSE(session().failure());
    session().setEditing(true);
    session().goForward();
    EXPECT_EQ(fake.log->forwards, 1);
    EXPECT_FALSE(session().editing());
}

TEST_F(BrowserSessionTest, homeDropsThePageAndKeepsTheService)
{
    show(otherVideo);
    // Set so that the check after home() shows a reset, not a value that was false from the start.
    page().back = true;
    session().sync();
    QSignalSpy webChanged(&session(), &BrowserSession::webChanged);
    session().home();
    // Detaching cuts the page's link to its delegate, so nothing it does while being stopped,
    // paused and destroyed can call into the session. From here until the next open, page() must
    // not be used.
    EXPECT_EQ(fake.log->detaches, 1);
    EXPECT_EQ(fake.log->stops, 1);
    EXPECT_EQ(fake.log->pauses, 1);
    EXPECT_EQ(fake.log->destroyed, 1);
    EXPECT_EQ(webChanged.count(), 1);
    EXPECT_EQ(session().web(), nullptr);
    EXPECT_EQ(session().service(), MediaService::vimeo);
    EXPECT_TRUE(session().input().isEmpty());
    EXPECT_FALSE(session().current());
    EXPECT_FALSE(session().committed());
    EXPECT_FALSE(session().back());
    EXPECT_EQ(session().progress(), 0);

    session().open(video);
    EXPECT_EQ(fake.log->made, 2) << "a fresh page, so nothing of the last visit survives";
}

TEST_F(BrowserSessionTest, contentProcessEndedThenReloadRecovers)
{
    show(video);
    // The engine still claims to be loading when its process ends. The session has to drop its
    // busy state regardless, because navigate() would otherwise stop the page where the user needs
    // a reload.
    page().isLoading = true;
    page().delegate().didTerminate();
    EXPECT_EQ(session().failure(), stoppedMessage);
    EXPECT_FALSE(session().current());
    EXPECT_FALSE(session().busy());
    EXPECT_FALSE(session().selection());

    session().navigate();
    EXPECT_EQ(fake.log->reloads, 1);
    EXPECT_FALSE(session().failure());
    arrive(video);
    EXPECT_TRUE(session().selection());
}

TEST_F(BrowserSessionTest, challengesAndMediaCapture)
{
    session().open(video);
    BrowserPage::Delegate& delegate = page().delegate();
    // The server's certificate is left to the engine's usual check; requests for a password or a
    // client certificate are cancelled.
    EXPECT_EQ(delegate.challenge(BrowserPage::Challenge::serverTrust), BrowserPage::ChallengeAnswer::defaultHandling);
    EXPECT_EQ(delegate.challenge(BrowserPage::Challenge::password), BrowserPage::ChallengeAnswer::cancel);
    EXPECT_EQ(delegate.challenge(BrowserPage::Challenge::clientCertificate), BrowserPage::ChallengeAnswer::cancel);
    EXPECT_FALSE(delegate.allowMediaCapture());
}

TEST_F(BrowserSessionTest, changesAreMirroredOnceControlReturns)
{
    session().open(video);
    page().estimate = 0.5;
    // Reported twice before control returns, yet one signal is expected: the value goes from 0 to
    // 0.5 once, and a repeated update has nothing new to announce.
    page().delegate().changed();
    page().delegate().changed();
    EXPECT_EQ(session().progress(), 0) << "not from inside the engine's call";
    QSignalSpy progress(&session(), &BrowserSession::progressChanged);
    settle();
    EXPECT_EQ(session().progress(), 0.5);
    EXPECT_EQ(progress.count(), 1);
}

TEST_F(BrowserSessionTest, aChangeArrivingAfterHomeOrAfterTheSessionIsGoneIsDropped)
{
    session().open(video);
    page().estimate = 0.5;
    page().delegate().changed();
    // The update is still queued when its page is destroyed. When it runs, it must find no page to
    // read, and the progress stays at the zero that home() set.
    session().home();
    settle();
    EXPECT_EQ(session().progress(), 0);
    EXPECT_EQ(session().web(), nullptr);

    session().open(video);
    page().delegate().changed();
    // Two kinds of work are now waiting, an update and an opening in place, when the session goes
    // away. Neither may run on it afterwards.
    page().delegate().decideAction({otherVideo, Frame::none, u"GET"_s, false, true});
    fake.session.reset();
    settle(); // under the sanitizers a revived session would be a use after free
    // One page went with home() and the other with the session that owned it.
    EXPECT_EQ(fake.log->destroyed, 2);
}

} // namespace
