/*
 * Drives the real web engine through a BrowserSession against a local server and checks which
 * addresses open, which are refused and with what words, and what is left on disk. SetUp points
 * the environment at a temporary folder, hands the engine the server's flags and builds a session
 * whose factory gets its page from the engine loader. A test then registers replies by host and
 * path, opens an address, waits for the load to end, lets a click or the page's script act, and
 * compares the session's state with the server's request counts. The server is shared, so its
 * routes and counts are reset for each test.
 */
#include "TestServer.h"
#include "browser/BrowserSession.h"
#include "browser/view/EngineLoader.h"
#include "browser/view/ServiceBrowser.h"
#include "browser/view/ServiceTile.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <optional>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int wait = 15000;

// Has no script and no link, so it cannot move on by itself: whatever happens after it loads was
// started by the test.
const QByteArray plain = "<html><head><title>t</title></head><body><p>public page</p></body></html>";

const QUrl watch(u"https://www.youtube.com/watch?v=abc123"_s);

// Compared as exact text. Two tests below spell the same sentence out themselves, so a change of
// wording has to be made there too.
const QString refusedMessage =
    u"Only public pages from the listed services open here. Sign-in and external links are unavailable."_s;
// The time-out test for an opened address repeats this sentence literally; keep both equal.
const QString failedMessage = u"The page could not load. Check your connection or paste a public link in Downloads."_s;

// A block that fills the top of the page, where `click` lands.
QByteArray filling(const QByteArray& tag, const QByteArray& attributes, const QByteArray& text = "go")
{
    // The attributes go in before the style. HTML keeps the first of two attributes with the same
    // name, so a style passed in by the caller would win and the block could lose the size that
    // `click` relies on.
    return "<" + tag + " " + attributes + " style='display:block;width:100%;height:400px'>" + text + "</" + tag + ">";
}

// Every folder below `root`, relative to it.
QStringList foldersBelow(const QString& root)
{
    QStringList found;
    // Hidden is needed to see dot-folders such as .cache or .local, where programs commonly put
    // their data under a home folder.
    QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (folders.hasNext())
        found.append(QDir(root).relativeFilePath(folders.next()));
    // QDirIterator promises no order, so sorting makes the list the same from one call to the
    // next.
    found.sort();
    return found;
}

// A page that runs `script` once loaded. `report(x)` moves the page's own address to
// "?v=abc123&r=x" without a navigation, which the session mirrors into `current`.
QByteArray scripted(const QByteArray& body, const QByteArray& script)
{
    // The script runs from a timer 30 ms after the load event, so the page is already loaded when
    // it clicks or submits something. It is pasted into a function inside a script element and
    // must not contain a closing script tag. `report('ready')` leaves the address at
    // /watch?v=abc123&r=ready, and it writes the /watch path even on a page served from another
    // one.
    return "<html><head><title>t</title><script>"
           "function report(x) { history.replaceState(null, '', '/watch?v=abc123&r=' + x); }"
           "window.addEventListener('load', function () { setTimeout(function () {"
        + script + "}, 30); });</script></head><body>" + body + "</body></html>";
}


// The real engine off screen against the loopback server; one engine per process.
class EngineTest : public ::testing::Test {
protected:
    // The order matters: routes are cleared first, then the environment is set, and only then is a
    // session built that can start the engine. Anything the engine reads from the environment at
    // its start has to be there before the factory below first asks for it.
    void SetUp() override
    {
        // A skip here leaves out the test's body, but GoogleTest still calls TearDown, with
        // `session` empty.
        if (!server.start())
            GTEST_SKIP() << server.error().toStdString();
        // The server lives on from test to test. Without the reset, earlier routes would still
        // answer and earlier requests would add to the counts that the tests compare exactly.
        server.reset();
        // Whatever the engine might write goes below a folder of the test's own.
        qputenv("HOME", home.path().toLocal8Bit());
        // The XDG variables take precedence over HOME. If only HOME were changed, values inherited
        // from the caller's environment would still lead to the user's real folders.
        qputenv("XDG_DATA_HOME", home.file(u"data"_s).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.file(u"cache"_s).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.file(u"config"_s).toLocal8Bit());
        // Qt WebEngine reads this variable when it starts, so setting it after the first page was
        // made would have no effect.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", server.chromiumFlags());
        // The session calls this to get a page. With no engine the pointer stays empty, and the
        // helpers below therefore look at `web()` before they use it.
        session = std::make_unique<BrowserSession>([](BrowserPage::Delegate& delegate) {
            std::unique_ptr<BrowserPage> page;
            if (BrowserEngine* engine = engineloader::engine(QStringLiteral(OSTREL_WEBENGINE_MODULE)))
                page = engine->makePage(delegate);
            return page;
        });
    }

    void TearDown() override
    {
        // Empty when SetUp skipped the test. Otherwise the visit is ended first, and the session
        // is then dropped while the temporary folder still exists.
        if (session)
            session->home();
        session.reset();
    }

    // Null as long as the session has no page. The session knows its page only through an
    // interface, so the cast to WebPage is what reaches the widget; it relies on the factory
    // handing out pages of that type.
    QWidget* view() const { return session->web() ? dynamic_cast<WebPage*>(session->web())->widget() : nullptr; }

    // Opens an address and waits until the load is over.
    bool openAndSettle(const QUrl& url)
    {
        // The widget is looked up after this call because there may be no page, and so no widget,
        // before an address is opened. True means only that the load has ended: a 404 settles just
        // as a good page does, so callers check `failure` or `selection` themselves.
        session->open(url);
        if (QWidget* widget = view()) {
            // The fixed size keeps the click positions inside the page: the default one at (40,
            // 20) as well as the lower one at (40, 300) used for fragments.
            widget->resize(900, 600);
            widget->show();
        }
        return settle();
    }
    bool settle()
    {
        // A session without a page is not busy either. Asking for `web()` as well makes a missing
        // engine fail here instead of counting as a finished load.
        return testsupport::waitFor([this] { return session->web() && !session->busy(); }, wait);
    }

    bool reported(const QByteArray& result)
    {
        // Looks for a piece of the query, not the whole of it: `reported("tried")` matches
        // "v=abc123&r=tried". A result that begins another one would match that one too, so
        // results used on the same page should not share a beginning. `current` is empty after a
        // failed load, hence the check before it is read.
        return testsupport::waitFor(
            [&] { return session->current() && session->current()->query().contains(u"r="_s + QString::fromLatin1(result)); },
            wait);
    }

    // The page's own link: a real click at the top left of the view.
    void click(Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {},
               QPoint at = QPoint(40, 20))
    {
        // The web view hands its input to a child widget, its focus proxy, which draws the page. A
        // mouse event sent to the outer widget would not reach the page. Call this only once a
        // page exists, as `view()` is used here without a check.
        QWidget* target = view()->focusProxy() ? view()->focusProxy() : view();
        QTest::mouseClick(target, button, modifiers, at);
    }

    // One server for the process: its engine trusts the first key only.
    static inline TestServer& server = *new TestServer;
    // Declared before `session`, so it is destroyed after it: members go in reverse order, and the
    // folder outlives the session that uses it.
    testsupport::TempDir home;
    std::unique_ptr<BrowserSession> session;
};

TEST_F(EngineTest, aServicePageLoadsAndOffersItsExactLink)
{
    server.page(u"www.youtube.com/watch"_s, plain);
    const QUrl url(u"https://www.youtube.com/watch?v=abc123"_s);
    ASSERT_TRUE(openAndSettle(url));
    // The end of the load and the offer of a link are awaited separately; the failure text is
    // printed if the offer never comes.
    ASSERT_TRUE(testsupport::waitFor([this] { return session->selection().has_value(); }, wait))
        << session->failure().value_or(u"no message"_s).toStdString();
    EXPECT_EQ(session->selection()->link, u"https://www.youtube.com/watch?v=abc123"_s);
    EXPECT_EQ(session->current(), url);
    EXPECT_FALSE(session->failure());
    // Exactly one request shows that working out the link did not fetch the page a second time.
    EXPECT_EQ(server.count(u"www.youtube.com/watch"_s), 1);
}

// The whole road through the browser view: a tile, a link on the service's page, "Use link".
TEST_F(EngineTest, aTileOpensTheServiceAndUseLinkHandsTheExactLinkToTheComposer)
{
    // The service's start page follows its own link by script. The extra "&t=42s" is there to show
    // that the query reaches the hook whole rather than cut down to the video's id.
    server.page(u"www.youtube.com/"_s,
                scripted("<a id=l href='/watch?v=abc123&t=42s'>a video</a>", "document.getElementById('l').click();"));
    server.page(u"www.youtube.com/watch"_s, plain);
    // A list rather than a single string, so that a hook called twice, or not at all, fails the
    // comparison below.
    QStringList chosen;
    BrowserHooks hooks;
    hooks.choose = [&chosen](const QString& link) { chosen.append(link); };
    // The browser view takes a page factory of its own, so the fixture's session stays unused in
    // this test.
    ServiceBrowser browser(hooks, [](BrowserPage::Delegate& delegate) {
        std::unique_ptr<BrowserPage> page;
        if (BrowserEngine* engine = engineloader::engine(QStringLiteral(OSTREL_WEBENGINE_MODULE)))
            page = engine->makePage(delegate);
        return page;
    });
    browser.resize(1016, 430);
    browser.show();
    QTest::mouseClick(browser.tiles().at(0), Qt::LeftButton);
    // The button becoming enabled is the sign that two loads are through: the start page and the
    // video page its script went to.
    ASSERT_TRUE(testsupport::waitFor([&] { return browser.useLinkButton()->isEnabled(); }, wait))
        << browser.session().failure().value_or(u"no message"_s).toStdString();
    EXPECT_EQ(server.count(u"www.youtube.com/"_s), 1);
    QTest::mouseClick(browser.useLinkButton(), Qt::LeftButton);
    EXPECT_EQ(chosen, QStringList{u"https://www.youtube.com/watch?v=abc123&t=42s"_s});
    EXPECT_TRUE(browser.downloadButton()->isVisible());
    // TearDown ends only the fixture's session; this one has to be ended here, before `browser` is
    // destroyed.
    browser.session().home();
}

TEST_F(EngineTest, anErrorStatusShowsTheHttpMessageAndOffersNothing)
{
    // The second status is opened on top of the first failure, without going home between them, so
    // this also covers replacing one error with another.
    for (const int status : {404, 500}) {
        SCOPED_TRACE(status);
        // The status is captured by value because the server keeps the handler and calls it later,
        // during the load.
        server.route(u"www.youtube.com/watch"_s, [status](const TestServer::Request&) {
            return TestServer::Reply{status, "text/html", "<html><body>sorry</body></html>", {}, false};
        });
        ASSERT_TRUE(openAndSettle(watch));
        EXPECT_EQ(session->failure(), u"This page is unavailable (HTTP "_s + QString::number(status)
                                          + u"). Open another public video or try again."_s);
        // A failed load leaves neither an address nor a link to offer, unlike a refused link,
        // which keeps the page it was on.
        EXPECT_FALSE(session->current());
        EXPECT_FALSE(session->selection());
    }
}

TEST_F(EngineTest, refusedLinksAndRedirectsKeepThePageShown)
{
    const QString refused =
        u"Only public pages from the listed services open here. Sign-in and external links are unavailable."_s;
    // This address is on an allowed host and looks harmless until the server answers; the refusal
    // can come only at the redirect, after a first request has been made.
    server.route(u"www.youtube.com/go"_s, [](const TestServer::Request&) {
        return TestServer::Reply{302, "text/html", {}, {{"Location", "https://accounts.youtube.com/signin"}}, false};
    });
    // Three ways to be refused: a sign-in path on a listed service, a host that is not listed
    // although its path and query look like a video, and a redirect to a sign-in host.
    for (const char* target : {"https://www.youtube.com/login", "https://example.org/watch?v=abc123",
                               "https://www.youtube.com/go"}) {
        SCOPED_TRACE(target);
        server.page(u"www.youtube.com/watch"_s,
                    scripted("<a id=l href='" + QByteArray(target) + "'>go</a>",
                             "document.getElementById('l').click();"));
        // Starts each target from a fresh visit, so the refusal awaited below belongs to this
        // target.
        session->home();
        ASSERT_TRUE(openAndSettle(watch));
        ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
        // A refused navigation must not leave the session busy; the page under it counts as loaded
        // again.
        ASSERT_TRUE(settle());
        EXPECT_EQ(session->failure(), refused);
        EXPECT_EQ(session->current(), watch);
        // The session's idea of the address and the engine's own are compared separately, because
        // they could drift apart when a navigation is cancelled.
        EXPECT_EQ(session->web()->address(), watch);
    }
    // The counts cover all three rounds, as the server is not reset between them. Zero shows that
    // each refusal came before anything was sent to the refused address.
    EXPECT_EQ(server.count(u"www.youtube.com/login"_s), 0);
    EXPECT_EQ(server.count(u"example.org/watch"_s), 0);
    EXPECT_EQ(server.count(u"accounts.youtube.com/signin"_s), 0);
}

TEST_F(EngineTest, aPostedFormInTheMainFrameIsRefused)
{
    server.page(u"www.youtube.com/watch"_s,
                scripted("<form id=f method=post action='/results'><input name=q value=x></form>",
                         "document.getElementById('f').submit();"));
    // Served on purpose: a post that got through would be answered and counted, instead of failing
    // for some other reason and looking like a refusal.
    server.page(u"www.youtube.com/results"_s, plain);
    ASSERT_TRUE(openAndSettle(watch));
    // The form is submitted by the page's script after the load, so the refusal may come later
    // than the first settle.
    ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
    ASSERT_TRUE(settle());
    EXPECT_EQ(session->failure(),
              u"Only public pages from the listed services open here. Sign-in and external links are unavailable."_s);
    EXPECT_EQ(session->current(), watch);
    EXPECT_EQ(server.count(u"www.youtube.com/results"_s), 0);
}

TEST_F(EngineTest, aForeignFrameIsNotLoadedAndSaysNothing)
{
    server.page(u"www.youtube.com/watch"_s,
                "<html><body><iframe src='https://example.org/frame'></iframe>"
                "<iframe src='https://www.youtube.com/embed/abc123'></iframe></body></html>");
    server.page(u"example.org/frame"_s, plain);
    server.page(u"www.youtube.com/embed/abc123"_s, plain);
    ASSERT_TRUE(openAndSettle(watch));
    // The allowed frame stands second in the page. Once its request has arrived, frames are known
    // to be loading, which gives the zero count for the foreign one its meaning.
    ASSERT_TRUE(testsupport::waitFor([&] { return server.count(u"www.youtube.com/embed/abc123"_s) == 1; }, wait));
    EXPECT_EQ(server.count(u"example.org/frame"_s), 0);
    // Only the frame is dropped. The page around it stays usable and still offers its link, with
    // no message for something the user did not ask for.
    EXPECT_FALSE(session->failure());
    EXPECT_TRUE(session->selection());
}

TEST_F(EngineTest, contentThatCannotBeShownIsNeitherShownNorSaved)
{
    server.page(u"www.youtube.com/watch"_s,
                scripted("<a id=l href='/file.bin'>file</a>", "document.getElementById('l').click();"));
    // The type cannot be displayed, so the engine would treat the reply as a download. The body is
    // 4096 times the letter z, which makes a saved copy easy to recognise under any file name.
    server.route(u"www.youtube.com/file.bin"_s, [](const TestServer::Request&) {
        return TestServer::Reply{200, "application/octet-stream", QByteArray(4096, 'z'), {}, false};
    });
    ASSERT_TRUE(openAndSettle(watch));
    ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
    EXPECT_EQ(session->failure(), u"This page cannot be shown here. Try a public video link."_s);
    EXPECT_EQ(session->current(), watch);
    // There is no event for "nothing was written", so a late write gets a moment to reach the disk
    // before the folders are searched.
    QTest::qWait(300);
    QDirIterator files(home.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_FALSE(testsupport::readAll(file).startsWith("zzzz")) << file.toStdString();
    }
}

TEST_F(EngineTest, aNewWindowOpensInPlaceOnlyForARealClick)
{
    // One page makes both attempts: its script calls window.open without a user's gesture and then
    // reports, while the link for a new window waits for the click below.
    server.page(u"www.youtube.com/watch"_s,
                scripted("<a target=_blank href='https://vimeo.com/12345' "
                         "style='display:block;width:100%;height:400px'>open</a>",
                         "window.open('https://www.youtube.com/@opened'); report('tried');"));
    server.page(u"vimeo.com/12345"_s, plain);
    server.page(u"www.youtube.com/@opened"_s, plain);
    ASSERT_TRUE(openAndSettle(watch));
    ASSERT_TRUE(reported("tried"));
    // The report says only that the script has run. The pause leaves time for a request from the
    // blocked window to arrive, if there were one.
    QTest::qWait(200);
    EXPECT_EQ(server.count(u"www.youtube.com/@opened"_s), 0);
    click();
    // The link asked for a new window, yet the address changes in this same session, which also
    // moves on to the other service.
    ASSERT_TRUE(testsupport::waitFor([&] { return session->current() == QUrl(u"https://vimeo.com/12345"_s); }, wait));
    EXPECT_EQ(session->service(), MediaService::vimeo);
    EXPECT_FALSE(session->failure());
}

TEST_F(EngineTest, theContentProcessEndingIsSaidAndReloadRecovers)
{
    server.page(u"www.youtube.com/watch"_s, plain);
    ASSERT_TRUE(openAndSettle(watch));
    // The page interface is not a QObject, so a cast across to that base is needed to read the
    // engine's process id as a property.
    auto* page = dynamic_cast<QObject*>(session->web());
    ASSERT_NE(page, nullptr);
    const qint64 pid = page->property("renderProcessPid").toLongLong();
    // A missing property converts to 0, and kill with 0 would signal the whole process group of
    // the test itself; 1 is the system's first process. The check must stay in front of the kill.
    ASSERT_GT(pid, 1);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
    EXPECT_EQ(session->failure(), u"The browser stopped. Reload the page or return to the service list."_s);
    EXPECT_FALSE(session->current());
    // `navigate` depends on the state: here, with no load running, it loads the page again, while
    // during a load it stops it.
    session->navigate();
    ASSERT_TRUE(testsupport::waitFor([&] { return session->selection().has_value(); }, wait));
    EXPECT_FALSE(session->failure());
    // One request for the first load and one for the reload: the session did not try again by
    // itself after the process ended.
    EXPECT_EQ(server.count(u"www.youtube.com/watch"_s), 2);
}

TEST_F(EngineTest, stopAndASupersededLoadSayNothing)
{
    // The request is recorded but never answered, which keeps the load open for as long as the
    // test needs it.
    server.route(u"www.youtube.com/slow"_s, [](const TestServer::Request&) {
        TestServer::Reply reply;
        reply.never = true;
        return reply;
    });
    server.page(u"www.youtube.com/watch"_s, plain);
    session->open(QUrl(u"https://www.youtube.com/slow"_s));
    // Waiting for the request to reach the server makes sure that the stop meets a load under way
    // and not one that has yet to begin.
    ASSERT_TRUE(testsupport::waitFor([&] { return server.count(u"www.youtube.com/slow"_s) == 1; }, wait));
    session->navigate(); // stop
    ASSERT_TRUE(settle());
    EXPECT_FALSE(session->failure());

    session->open(QUrl(u"https://www.youtube.com/slow"_s));
    ASSERT_TRUE(testsupport::waitFor([&] { return server.count(u"www.youtube.com/slow"_s) == 2; }, wait));
    // Opening another address ends the slow load. That ending must not be taken for a failure of
    // the new page, so only the new page's result may show.
    session->open(watch);
    ASSERT_TRUE(testsupport::waitFor([&] { return session->selection().has_value(); }, wait));
    EXPECT_FALSE(session->failure());
}

TEST_F(EngineTest, aServerThatNeverAnswersTimesOut)
{
    server.route(u"www.youtube.com/slow"_s, [](const TestServer::Request&) {
        TestServer::Reply reply;
        reply.never = true;
        return reply;
    });
    // Has to be set before `open`, so that the load below runs under the short limit.
    session->setLoadTimeout(std::chrono::milliseconds(1500));
    session->open(QUrl(u"https://www.youtube.com/slow"_s));
    ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
    EXPECT_EQ(session->failure(),
              u"The page could not load. Check your connection or paste a public link in Downloads."_s);
    // After the time-out the load is given up, not just reported: the session is idle although the
    // server still has not answered.
    EXPECT_FALSE(session->busy());
}

TEST_F(EngineTest, cookiesAreGoneAfterHome)
{
    QList<QByteArray> cookies;
    server.route(u"www.youtube.com/watch"_s, [&cookies](const TestServer::Request& request) {
        // Keeps one entry for each request, empty when no cookie was sent. Entry 0 is the first
        // load, 1 the reload and 2 the load after going home.
        cookies.append(request.headers.value("cookie"));
        TestServer::Reply reply;
        reply.body = plain;
        reply.headers = {{"Set-Cookie", "visit=1; Secure; Path=/"}};
        return reply;
    });
    ASSERT_TRUE(openAndSettle(watch));
    session->navigate();
    // Waits for the second request first, so that the settle after it is the reload's and not the
    // state left by the first load.
    ASSERT_TRUE(testsupport::waitFor([&] { return cookies.size() == 2; }, wait));
    ASSERT_TRUE(settle());
    EXPECT_EQ(cookies.value(1), "visit=1") << "the same visit keeps its cookie";
    session->home();
    ASSERT_TRUE(openAndSettle(watch));
    // Checked before entry 2 is read: `value` gives an empty array for a missing entry too, which
    // would pass for "no cookie".
    ASSERT_EQ(cookies.size(), 3);
    EXPECT_EQ(cookies.value(2), QByteArray());
}

TEST_F(EngineTest, aPasswordChallengeGetsNoCredential)
{
    server.route(u"www.youtube.com/watch"_s, [](const TestServer::Request&) {
        return TestServer::Reply{401, "text/html", "<html><body>who</body></html>",
                                 {{"WWW-Authenticate", "Basic realm=\"r\""}}, false};
    });
    ASSERT_TRUE(openAndSettle(watch));
    QTest::qWait(300);
    // Allows the engine one repeat after the challenge, but not a series of attempts.
    EXPECT_LE(server.count(u"www.youtube.com/watch"_s), 2);
    // Looks at each recorded request, whichever address it was for, since a credential sent along
    // with any of them would be wrong.
    for (const TestServer::Request& request : server.requests())
        EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_EQ(session->failure(),
              u"This page is unavailable (HTTP 401). Open another public video or try again."_s);
}

TEST_F(EngineTest, aLinkDroppedOntoThePageOpensNothing)
{
    server.page(u"www.youtube.com/watch"_s, plain);
    server.page(u"vimeo.com/12345"_s, plain);
    ASSERT_TRUE(openAndSettle(watch));
    // The same widget that `click` aims at: the focus proxy is the one that takes the page's
    // input.
    QWidget* target = view()->focusProxy() ? view()->focusProxy() : view();
    // The link is offered both as a URL and as plain text, because a drop target may accept either
    // form.
    QMimeData data;
    data.setUrls({QUrl(u"https://vimeo.com/12345"_s)});
    data.setText(u"https://vimeo.com/12345"_s);
    const QPoint at(100, 100);
    // Enter, move and drop are sent in the order of a real drag, straight to the widget and
    // without the window system. The drop is sent whether or not the first two were accepted, so
    // refusing only those would not be enough to pass.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // The expected result is that nothing happens, so there is no condition to wait for, only a
    // fixed time in which a visit could have started.
    QTest::qWait(800);
    EXPECT_EQ(server.count(u"vimeo.com/12345"_s), 0);
    EXPECT_EQ(session->current(), watch);
    EXPECT_FALSE(session->failure());
}

TEST_F(EngineTest, pageDialogsAndMediaCaptureAreAnsweredWithoutAsking)
{
    // The three dialogs block the script, so a report arrives only if each was answered. A
    // dismissed confirm gives false and a dismissed prompt gives null, and a rejected capture
    // request then builds 'refused-' + false + '-' + null, which is "refused-false-null".
    server.page(u"www.youtube.com/watch"_s,
                scripted("", "alert('hi'); var ok = confirm('sure?'); var said = prompt('name?');"
                             "navigator.mediaDevices.getUserMedia({video: true, audio: true})"
                             ".then(function () { report('granted'); })"
                             ".catch(function () { report('refused-' + ok + '-' + said); });"));
    ASSERT_TRUE(openAndSettle(watch));
    ASSERT_TRUE(reported("refused-false-null"));
    // The report shows that the answers came; this shows that no dialog was left on screen either.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog*>(widget) && widget->isVisible());
}

// A leave-page handler neither asks the user nor holds the browser on its page: a link and a
// typed address both go ahead, while the page's own `confirm` still hears no.
TEST_F(EngineTest, aLeavePageHandlerHoldsNothingBack)
{
    // Sets both the newer and the older signal by which a page asks to be held, so the handler
    // counts whichever one the engine looks at.
    const QByteArray trap = "window.onbeforeunload = function (e) { e.preventDefault(); e.returnValue = 'x'; };";
    server.page(u"www.youtube.com/watch"_s,
                scripted(filling("a", "href='/@first'"), trap + "report(String(confirm('leave?')));"));
    server.page(u"www.youtube.com/@first"_s, scripted(filling("div", "id=d", "stay"), trap + "report('armed');"));
    server.page(u"vimeo.com/12345"_s, plain);
    ASSERT_TRUE(openAndSettle(watch));
    // This is the answer of the page's own `confirm`, turned into text for the address. It must
    // stay "false" although leave-page questions are let through.
    ASSERT_TRUE(reported("false"));
    click();
    ASSERT_TRUE(testsupport::waitFor([&] { return session->current() == QUrl(u"https://www.youtube.com/@first"_s); }, wait))
        << session->failure().value_or(u"no message"_s).toStdString();
    ASSERT_TRUE(settle());
    click(); // the page now has had a user's gesture, which arms the question
    QTest::qWait(200);
    session->open(QUrl(u"https://vimeo.com/12345"_s));
    ASSERT_TRUE(testsupport::waitFor([&] { return session->selection().has_value(); }, wait))
        << session->failure().value_or(u"no message"_s).toStdString();
    EXPECT_EQ(session->current(), QUrl(u"https://vimeo.com/12345"_s));
    // One request shows that the typed address went straight through and was not held back and
    // then tried again.
    EXPECT_EQ(server.count(u"vimeo.com/12345"_s), 1);
    EXPECT_FALSE(session->failure());
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog*>(widget) && widget->isVisible());
}

// A link the user asks to open in a new tab or window (the middle button, Ctrl or Shift) opens
// in this view when it is allowed and is refused out loud when not. Inside a user's click a
// script may still not open a window, and is cancelled without a word; a form meant for a new
// window is a form: its post is refused and never sent, not turned into a visit.
TEST_F(EngineTest, aClickForAnotherWindowOpensHereOrIsRefused)
{
    // `opens` and `message` together describe three outcomes: opened in this view, refused with a
    // message, and cancelled in silence, where `opens` is false and the message is empty.
    struct Case {
        const char* name;
        QByteArray body;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        QString path;
        bool opens;
        std::optional<QString> message;
    };
    // The window.open cases repeat the left, Ctrl and middle clicks of the link cases, so that a
    // script cannot pass for the user's own wish. The middle-button one uses onauxclick because
    // browsers send auxclick, not click, for that button.
    const Case cases[] = {
        {"middle click on a video link", filling("a", "href='https://vimeo.com/12345'"), Qt::MiddleButton, {},
         u"vimeo.com/12345"_s, true, std::nullopt},
        {"Ctrl+click on a channel link", filling("a", "href='/@someone'"), Qt::LeftButton, Qt::ControlModifier,
         u"www.youtube.com/@someone"_s, true, std::nullopt},
        {"Shift+click on a link for a new window", filling("a", "target=_blank href='/@someone'"), Qt::LeftButton,
         Qt::ShiftModifier, u"www.youtube.com/@someone"_s, true, std::nullopt},
        {"middle click on a sign-in link", filling("a", "href='https://accounts.youtube.com/signin'"),
         Qt::MiddleButton, {}, u"accounts.youtube.com/signin"_s, false, refusedMessage},
        {"Ctrl+click on an external link", filling("a", "href='https://example.org/watch?v=abc123'"),
         Qt::LeftButton, Qt::ControlModifier, u"example.org/watch"_s, false, refusedMessage},
        {"window.open in a click", filling("div", "onclick=\"window.open('/@popup')\""), Qt::LeftButton, {},
         u"www.youtube.com/@popup"_s, false, std::nullopt},
        {"post form for a new window",
         "<form method=post target=_blank action='/results'><input type=hidden name=q value=x>"
             + filling("button", "type=submit") + "</form>",
         Qt::LeftButton, {}, u"www.youtube.com/results"_s, false, refusedMessage},
        {"window.open in a Ctrl+click", filling("div", "onclick=\"window.open('/@popup')\""), Qt::LeftButton,
         Qt::ControlModifier, u"www.youtube.com/@popup"_s, false, std::nullopt},
        {"window.open in a middle click", filling("div", "onauxclick=\"window.open('/@popup')\""),
         Qt::MiddleButton, {}, u"www.youtube.com/@popup"_s, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->home();
        // Also clears the request counts, so the expected 0 or 1 below holds for this case alone.
        server.reset();
        server.page(u"www.youtube.com/watch"_s, scripted(c.body, "report('ready');"));
        // Each possible target is served in each case. A count of zero then means that the address
        // was not asked for, not that it had no reply.
        for (const QString& path : {u"vimeo.com/12345"_s, u"www.youtube.com/@someone"_s, u"www.youtube.com/@popup"_s,
                                    u"www.youtube.com/results"_s, u"accounts.youtube.com/signin"_s,
                                    u"example.org/watch"_s})
            server.page(path, plain);
        ASSERT_TRUE(openAndSettle(watch));
        ASSERT_TRUE(reported("ready"));
        click(c.button, c.modifiers);
        if (c.opens) {
            // The paths that open carry no query, so adding the scheme gives the complete address
            // to compare with.
            const QUrl opened(u"https://"_s + c.path);
            ASSERT_TRUE(testsupport::waitFor([&] { return session->selection() && session->current() == opened; }, wait))
                << session->failure().value_or(u"no message"_s).toStdString();
            EXPECT_EQ(server.count(c.path), 1);
        } else {
            // A refusal with a message can be waited for. A silent one leaves nothing to see, so a
            // pause stands in for it before the counts are read.
            if (c.message)
                ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
            else
                QTest::qWait(800);
            ASSERT_TRUE(settle());
            EXPECT_EQ(server.count(c.path), 0);
            // Only the path is compared, because `report('ready')` has already added "&r=ready" to
            // the query.
            EXPECT_TRUE(session->current() && session->current()->path() == u"/watch"_s);
        }
        // Compares two optionals, so for the cases that open or are silent it also asserts that
        // there is no message at all.
        EXPECT_EQ(session->failure(), c.message);
    }
}

// A new fragment moves the page's address without a load, and the engine asks nothing first.
// An allowed one is followed as before; a refused one, by a link or by the page's script, is
// said out loud and the address put back without a reload, so the page, the address field and
// what is offered agree, and no step through history returns to it.
TEST_F(EngineTest, aRefusedFragmentIsSaidAndThePageKeepsItsAddress)
{
    struct Case {
        const char* name;
        QByteArray tag;
        QByteArray attributes;
    };
    const Case cases[] = {
        {"link", "a", "href='#access_token=x'"},
        {"script", "div", "onclick=\"location.hash = 'access_token=x'\""},
    };
    // A time mark is the kind of fragment that is let through, and it has to be part of the link
    // that is offered.
    const QUrl allowed(u"https://www.youtube.com/watch?v=abc123#t=10"_s);
    const QString refusedFragment = u"access_token"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->home();
        server.reset();
        // With no margin the first link covers 0 to 200 px and the second 200 to 400 px, so clicks
        // at y = 20 and y = 300 hit one each. The target paragraph below still fits in the 600 px
        // view, so following #t=10 does not scroll the page and move the second link away.
        server.page(u"www.youtube.com/watch"_s,
                    QByteArray("<html><body style='margin:0'>"
                               "<a href='#t=10' style='display:block;height:200px'>time</a><")
                        + c.tag + " " + c.attributes + " style='display:block;height:200px'>token</" + c.tag
                        + "><p id='t=10'>t</p></body></html>");
        ASSERT_TRUE(openAndSettle(watch));
        ASSERT_TRUE(testsupport::waitFor([&] { return session->selection().has_value(); }, wait));

        click();
        ASSERT_TRUE(testsupport::waitFor([&] { return session->selection() && session->current() == allowed; }, wait))
            << session->web()->address().value_or(QUrl()).toString().toStdString();
        EXPECT_FALSE(session->failure());
        EXPECT_EQ(session->selection()->link, allowed.toString());

        click(Qt::LeftButton, {}, QPoint(40, 300));
        ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
        EXPECT_EQ(session->failure(), refusedMessage);
        // The message can come before the engine's address has been put back, so the two are
        // awaited one after the other.
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return session->web()->address() == allowed && session->selection().has_value(); }, wait))
            << session->web()->address().value_or(QUrl()).toString().toStdString();
        EXPECT_EQ(session->current(), allowed);
        // The address field has to go back as well; otherwise it would show the refused fragment
        // over a page that is not there.
        EXPECT_EQ(session->input(), allowed.toString());
        EXPECT_EQ(session->selection()->link, allowed.toString());

        // Back to the start of the visit and forward again: never onto the refused address.
        for (int step = 0; step < 4 && session->back(); ++step) {
            // The loop stops when there is nothing to go back to, and after four steps at most, so
            // a history that kept growing could not hold the test up for ever.
            session->goBack();
            QTest::qWait(200);
            EXPECT_FALSE(session->web()->address().value_or(QUrl()).toString().contains(refusedFragment));
        }
        // Being at the very first address shows that the steps back were really taken and did not
        // stop at the restored entry.
        EXPECT_EQ(session->web()->address(), watch);
        for (int step = 0; step < 4 && session->forward(); ++step) {
            session->goForward();
            QTest::qWait(200);
            EXPECT_FALSE(session->web()->address().value_or(QUrl()).toString().contains(refusedFragment));
        }
        EXPECT_EQ(session->web()->address(), allowed);
        // One request for the whole round: the fragments, the restored address and the steps
        // through history all happened without loading the page again.
        EXPECT_EQ(server.count(u"www.youtube.com/watch"_s), 1);
    }
}

// What the page's menu would offer over a link: nothing that copies, opens or saves it.
TEST_F(EngineTest, theMenuOverALinkHandsOutNoLink)
{
    server.page(u"www.youtube.com/watch"_s,
                scripted(filling("a", "href='https://accounts.youtube.com/ServiceLogin'", "sign in"), "report('ready');"));
    ASSERT_TRUE(openAndSettle(watch));
    ASSERT_TRUE(reported("ready"));
    click(Qt::RightButton);
    QMenu* menu = nullptr;
    // The menu appears some time after the click, so the view's children are searched until a
    // visible one turns up. Hidden menus are passed over, as they may belong to something else.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            for (QMenu* made : view()->findChildren<QMenu*>())
                if (made->isVisible())
                    menu = made;
            return menu != nullptr;
        },
        wait));
    // The entries are checked against a list of what may appear, not of what may not, so a new
    // entry added by the engine fails the test until someone decides about it.
    const QStringList allowed{u"Back"_s, u"Forward"_s, u"Reload"_s, u"Copy"_s};
    QStringList offered;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            offered.append(action->text().remove(u'&'));
    // Without this an empty menu would pass, since the loop below would have nothing to check.
    EXPECT_FALSE(offered.isEmpty());
    for (const QString& entry : offered)
        EXPECT_TRUE(allowed.contains(entry)) << entry.toStdString();
    menu->close();
}

// A link the user clicks is given up like a load the browser starts: the same time-out, the
// same message, and the toolbar stops spinning.
TEST_F(EngineTest, aClickedLinkToAServerThatNeverAnswersTimesOut)
{
    server.page(u"www.youtube.com/watch"_s, scripted(filling("a", "href='/slow'"), "report('ready');"));
    server.route(u"www.youtube.com/slow"_s, [](const TestServer::Request&) {
        TestServer::Reply reply;
        reply.never = true;
        return reply;
    });
    ASSERT_TRUE(openAndSettle(watch));
    // Once the engine is warm a page commits well inside the shortened time, even in a
    // sanitized build beside a full test run (3 s was once not enough there); the load the
    // session starts hands its time to the page for what the user starts next.
    session->setLoadTimeout(std::chrono::milliseconds(6000));
    ASSERT_TRUE(openAndSettle(watch));
    ASSERT_TRUE(reported("ready"));
    click();
    // Makes sure that the click led to a request, so the failure that follows is the time-out and
    // not a refused link.
    ASSERT_TRUE(testsupport::waitFor([&] { return server.count(u"www.youtube.com/slow"_s) == 1; }, wait));
    ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
    EXPECT_EQ(session->failure(), failedMessage);
    ASSERT_TRUE(settle());
    // The page that was left is not kept as current after a time-out; a refused link, in contrast,
    // keeps it.
    EXPECT_FALSE(session->current());
}

// A link to a local file or to inline data in the main frame is refused out loud, as the engine
// itself refuses to follow it.
TEST_F(EngineTest, localAndDataLinksAreRefusedOutLoud)
{
    // Neither target would reach the server, so there is no count to check; the message and the
    // unchanged address are the evidence.
    for (const char* target : {"file:///etc/passwd", "data:text/html,<p>inline</p>"}) {
        SCOPED_TRACE(target);
        session->home();
        server.page(u"www.youtube.com/watch"_s,
                    scripted(filling("a", "href='" + QByteArray(target) + "'"), "report('ready');"));
        ASSERT_TRUE(openAndSettle(watch));
        ASSERT_TRUE(reported("ready"));
        click();
        ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
        EXPECT_EQ(session->failure(), refusedMessage);
        ASSERT_TRUE(settle());
        // The page's own address is https, so a file or data scheme here would mean that the link
        // had been followed.
        EXPECT_EQ(session->web()->address()->scheme(), u"https"_s);
    }
}

// A link that asks to save what it points to is refused before anything is asked of the
// server; content the engine cannot show is refused once it comes. Either way nothing of it
// stays on disk, neither in the user's folders nor in the engine's own copy once the page is gone.
TEST_F(EngineTest, aDownloadLinkIsRefusedAndNothingIsSaved)
{
    // `requests` tells the two refusals apart: 0 when the link's download attribute is enough to
    // refuse it, 1 when the type is known only from the server's reply.
    struct Case {
        const char* name;
        QByteArray link;
        QString path;
        QString message;
        int requests;
    };
    const Case cases[] = {
        {"download link", "download href='/clip.mp4'", u"www.youtube.com/clip.mp4"_s, refusedMessage, 0},
        {"content that cannot be shown", "href='/file.bin'", u"www.youtube.com/file.bin"_s,
         u"This page cannot be shown here. Try a public video link."_s, 1},
    };
    const QByteArray body(4096, 'y');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        server.page(u"www.youtube.com/watch"_s, scripted(filling("a", c.link), "report('ready');"));
        server.route(c.path, [body](const TestServer::Request&) {
            return TestServer::Reply{200, "application/octet-stream", body, {}, false};
        });
        const QString temporary = QDir::tempPath();
        // The engine may keep its working copy in a temporary folder of its own. Folders that
        // appear after this list was taken are the ones searched below.
        const QStringList before = QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_TRUE(openAndSettle(watch));
        ASSERT_TRUE(reported("ready"));
        click();
        ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
        QTest::qWait(300);
        EXPECT_EQ(session->failure(), c.message);
        EXPECT_EQ(session->current()->path(), u"/watch"_s);
        EXPECT_EQ(server.count(c.path), c.requests);
        // The search comes after the visit has ended, because the engine's copy has to be gone
        // only once its page is. This also gives the next case a fresh start.
        session->home();
        QTest::qWait(300);
        // Named explicitly because it existed before the list of temporary folders was taken and
        // could be left out by the comparison.
        QStringList roots{home.path()};
        for (const QString& entry : QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!before.contains(entry))
                roots.append(QDir(temporary).filePath(entry));
        for (const QString& root : roots) {
            QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = files.next();
                // The shift binds more tightly than the comparison, so the limit is 1048576 bytes.
                // The body has only 4096, and the limit keeps the search from reading large files
                // into memory.
                if (QFileInfo(file).size() <= 1 << 20) {
                    // Looks for 64 bytes of the body anywhere in the file, so a copy wrapped in a
                    // cache entry with its own header is found too.
                    EXPECT_FALSE(testsupport::readAll(file).contains(body.left(64))) << file.toStdString();
                }
            }
        }
    }
}

// The engine's first start says nothing to the user about its own settings, its drawing or its
// internals: what reaches the program's standard error is the user's business only.
TEST_F(EngineTest, theEngineStartsWithoutTalkingToStandardError)
{
    // The engine starts once in a process, so its start-up messages are caught only when no
    // earlier test in the same run has started it.
    server.page(u"www.youtube.com/watch"_s, plain);
    const QString captured = home.file(u"stderr.txt"_s);
    QFile out(captured);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Text still in the buffer belongs to the time before the test and is written to the old
    // target before the descriptor changes.
    std::fflush(stderr);
    // The redirection works on descriptor 2 itself, because the engine's libraries and helper
    // processes may write there without going through Qt or this program's stderr stream.
    const int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    ::dup2(out.handle(), 2);
    // The result is kept and asserted only after the descriptor is restored. A failed ASSERT
    // returns at once and would leave standard error pointing at the file for the rest of the run.
    const bool loaded = openAndSettle(watch)
        && testsupport::waitFor([this] { return session->selection().has_value(); }, wait);
    QTest::qWait(500);
    // This second flush sends what was written during the visit to the file; after the descriptor
    // is restored it would go to the real standard error and be missed.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    out.close();
    ASSERT_TRUE(loaded);
    const QByteArray said = testsupport::readAll(captured);
    // Only these pieces of text are forbidden, compared with case; other output does not fail the
    // test.
    for (const char* noise : {"qt.webenginecontext", "Init Parameters", "GL Type", ":ERROR:", ":WARNING:",
                              "WebEngineContext used before"})
        EXPECT_FALSE(said.contains(noise)) << noise << "\n" << said.toStdString();
}

// A visit keeps nothing and makes no folder of its own, outside the program's own data and
// cache folders, in the home folder.
TEST_F(EngineTest, aVisitLeavesNoFolderInTheHomeFolder)
{
    server.page(u"www.youtube.com/watch"_s, plain);
    // Taken after SetUp, so folders that are already there are not blamed on the visit.
    const QStringList before = foldersBelow(home.path());
    ASSERT_TRUE(openAndSettle(watch));
    ASSERT_TRUE(testsupport::waitFor([this] { return session->selection().has_value(); }, wait));
    session->home();
    QTest::qWait(500);
    // Asked for only now, with the environment set by SetUp, so both locations lie below the
    // test's own home folder.
    const QStringList own{QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                          QStandardPaths::writableLocation(QStandardPaths::CacheLocation)};
    for (const QString& folder : foldersBelow(home.path())) {
        if (before.contains(folder))
            continue;
        const QString path = QDir(home.path()).filePath(folder);
        bool inside = false;
        // A folder passes if it is one of the program's own, lies below one, or is a parent on the
        // way to one. With an own folder data/a/b, the folders data, data/a/b and data/a/b/c pass
        // and data/x does not. The added slash keeps data/a/bc from passing as part of data/a/b.
        for (const QString& root : own)
            inside = inside || path == root || path.startsWith(root + u'/') || root.startsWith(path + u'/');
        EXPECT_TRUE(inside) << folder.toStdString();
    }
}

} // namespace
