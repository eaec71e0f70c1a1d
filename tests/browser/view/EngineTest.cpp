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
#include <QMimeData>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int wait = 15000;

const QByteArray plain = "<html><head><title>t</title></head><body><p>public page</p></body></html>";

const QUrl watch(u"https://www.youtube.com/watch?v=abc123"_s);

// A page that runs `script` once loaded. `report(x)` moves the page's own address to
// "?v=abc123&r=x" without a navigation, which the session mirrors into `current`.
QByteArray scripted(const QByteArray& body, const QByteArray& script)
{
    return "<html><head><title>t</title><script>"
           "function report(x) { history.replaceState(null, '', '/watch?v=abc123&r=' + x); }"
           "window.addEventListener('load', function () { setTimeout(function () {"
        + script + "}, 30); });</script></head><body>" + body + "</body></html>";
}


// The real engine off screen against the loopback server; one engine per process.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.start())
            GTEST_SKIP() << server.error().toStdString();
        server.reset();
        // Whatever the engine might write goes below a folder of the test's own.
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.file(u"data"_s).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.file(u"cache"_s).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.file(u"config"_s).toLocal8Bit());
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", server.chromiumFlags());
        session = std::make_unique<BrowserSession>([](BrowserPage::Delegate& delegate) {
            std::unique_ptr<BrowserPage> page;
            if (BrowserEngine* engine = EngineLoader::engine(QStringLiteral(OSTREL_WEBENGINE_MODULE)))
                page = engine->makePage(delegate);
            return page;
        });
    }

    void TearDown() override
    {
        if (session)
            session->home();
        session.reset();
    }

    QWidget* view() const { return session->web() ? dynamic_cast<WebPage*>(session->web())->widget() : nullptr; }

    // Opens an address and waits until the load is over.
    bool openAndSettle(const QUrl& url)
    {
        session->open(url);
        if (QWidget* widget = view()) {
            widget->resize(900, 600);
            widget->show();
        }
        return settle();
    }
    bool settle()
    {
        return testsupport::waitFor([this] { return session->web() && !session->busy(); }, wait);
    }

    bool reported(const QByteArray& result)
    {
        return testsupport::waitFor(
            [&] { return session->current() && session->current()->query().contains(u"r="_s + QString::fromLatin1(result)); },
            wait);
    }

    // The page's own link: a real click at the top left of the view.
    void click()
    {
        QWidget* target = view()->focusProxy() ? view()->focusProxy() : view();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, 20));
    }

    // One server for the process: its engine trusts the first key only.
    static inline TestServer& server = *new TestServer;
    testsupport::TempDir home;
    std::unique_ptr<BrowserSession> session;
};

TEST_F(EngineTest, aServicePageLoadsAndOffersItsExactLink)
{
    server.page(u"www.youtube.com/watch"_s, plain);
    const QUrl url(u"https://www.youtube.com/watch?v=abc123"_s);
    ASSERT_TRUE(openAndSettle(url));
    ASSERT_TRUE(testsupport::waitFor([this] { return session->selection().has_value(); }, wait))
        << session->failure().value_or(u"no message"_s).toStdString();
    EXPECT_EQ(session->selection()->link, u"https://www.youtube.com/watch?v=abc123"_s);
    EXPECT_EQ(session->current(), url);
    EXPECT_FALSE(session->failure());
    EXPECT_EQ(server.count(u"www.youtube.com/watch"_s), 1);
}

// The whole road through the browser view: a tile, a link on the service's page, "Use link".
TEST_F(EngineTest, aTileOpensTheServiceAndUseLinkHandsTheExactLinkToTheComposer)
{
    server.page(u"www.youtube.com/"_s,
                scripted("<a id=l href='/watch?v=abc123&t=42s'>a video</a>", "document.getElementById('l').click();"));
    server.page(u"www.youtube.com/watch"_s, plain);
    QStringList chosen;
    BrowserHooks hooks;
    hooks.choose = [&chosen](const QString& link) { chosen.append(link); };
    ServiceBrowser browser(hooks, [](BrowserPage::Delegate& delegate) {
        std::unique_ptr<BrowserPage> page;
        if (BrowserEngine* engine = EngineLoader::engine(QStringLiteral(OSTREL_WEBENGINE_MODULE)))
            page = engine->makePage(delegate);
        return page;
    });
    browser.resize(1016, 430);
    browser.show();
    QTest::mouseClick(browser.tiles().at(0), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return browser.useLinkButton()->isEnabled(); }, wait))
        << browser.session().failure().value_or(u"no message"_s).toStdString();
    EXPECT_EQ(server.count(u"www.youtube.com/"_s), 1);
    QTest::mouseClick(browser.useLinkButton(), Qt::LeftButton);
    EXPECT_EQ(chosen, QStringList{u"https://www.youtube.com/watch?v=abc123&t=42s"_s});
    EXPECT_TRUE(browser.downloadButton()->isVisible());
    browser.session().home();
}

TEST_F(EngineTest, anErrorStatusShowsTheHttpMessageAndOffersNothing)
{
    for (const int status : {404, 500}) {
        SCOPED_TRACE(status);
        server.route(u"www.youtube.com/watch"_s, [status](const TestServer::Request&) {
            return TestServer::Reply{status, "text/html", "<html><body>sorry</body></html>", {}, false};
        });
        ASSERT_TRUE(openAndSettle(watch));
        EXPECT_EQ(session->failure(), u"This page is unavailable (HTTP "_s + QString::number(status)
                                          + u"). Open another public video or try again."_s);
        EXPECT_FALSE(session->current());
        EXPECT_FALSE(session->selection());
    }
}

TEST_F(EngineTest, refusedLinksAndRedirectsKeepThePageShown)
{
    const QString refused =
        u"Only public pages from the listed services open here. Sign-in and external links are unavailable."_s;
    server.route(u"www.youtube.com/go"_s, [](const TestServer::Request&) {
        return TestServer::Reply{302, "text/html", {}, {{"Location", "https://accounts.youtube.com/signin"}}, false};
    });
    for (const char* target : {"https://www.youtube.com/login", "https://example.org/watch?v=abc123",
                               "https://www.youtube.com/go"}) {
        SCOPED_TRACE(target);
        server.page(u"www.youtube.com/watch"_s,
                    scripted("<a id=l href='" + QByteArray(target) + "'>go</a>",
                             "document.getElementById('l').click();"));
        session->home();
        ASSERT_TRUE(openAndSettle(watch));
        ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
        ASSERT_TRUE(settle());
        EXPECT_EQ(session->failure(), refused);
        EXPECT_EQ(session->current(), watch);
        EXPECT_EQ(session->web()->address(), watch);
    }
    EXPECT_EQ(server.count(u"www.youtube.com/login"_s), 0);
    EXPECT_EQ(server.count(u"example.org/watch"_s), 0);
    EXPECT_EQ(server.count(u"accounts.youtube.com/signin"_s), 0);
}

TEST_F(EngineTest, aPostedFormInTheMainFrameIsRefused)
{
    server.page(u"www.youtube.com/watch"_s,
                scripted("<form id=f method=post action='/results'><input name=q value=x></form>",
                         "document.getElementById('f').submit();"));
    server.page(u"www.youtube.com/results"_s, plain);
    ASSERT_TRUE(openAndSettle(watch));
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
    ASSERT_TRUE(testsupport::waitFor([&] { return server.count(u"www.youtube.com/embed/abc123"_s) == 1; }, wait));
    EXPECT_EQ(server.count(u"example.org/frame"_s), 0);
    EXPECT_FALSE(session->failure());
    EXPECT_TRUE(session->selection());
}

TEST_F(EngineTest, contentThatCannotBeShownIsNeitherShownNorSaved)
{
    server.page(u"www.youtube.com/watch"_s,
                scripted("<a id=l href='/file.bin'>file</a>", "document.getElementById('l').click();"));
    server.route(u"www.youtube.com/file.bin"_s, [](const TestServer::Request&) {
        return TestServer::Reply{200, "application/octet-stream", QByteArray(4096, 'z'), {}, false};
    });
    ASSERT_TRUE(openAndSettle(watch));
    ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
    EXPECT_EQ(session->failure(), u"This page cannot be shown here. Try a public video link."_s);
    EXPECT_EQ(session->current(), watch);
    QTest::qWait(300);
    QDirIterator files(home.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_FALSE(testsupport::readAll(file).startsWith("zzzz")) << file.toStdString();
    }
}

TEST_F(EngineTest, aNewWindowOpensInPlaceOnlyForARealClick)
{
    server.page(u"www.youtube.com/watch"_s,
                scripted("<a target=_blank href='https://vimeo.com/12345' "
                         "style='display:block;width:100%;height:400px'>open</a>",
                         "window.open('https://www.youtube.com/@opened'); report('tried');"));
    server.page(u"vimeo.com/12345"_s, plain);
    server.page(u"www.youtube.com/@opened"_s, plain);
    ASSERT_TRUE(openAndSettle(watch));
    ASSERT_TRUE(reported("tried"));
    QTest::qWait(200);
    EXPECT_EQ(server.count(u"www.youtube.com/@opened"_s), 0);
    click();
    ASSERT_TRUE(testsupport::waitFor([&] { return session->current() == QUrl(u"https://vimeo.com/12345"_s); }, wait));
    EXPECT_EQ(session->service(), MediaService::vimeo);
    EXPECT_FALSE(session->failure());
}

TEST_F(EngineTest, theContentProcessEndingIsSaidAndReloadRecovers)
{
    server.page(u"www.youtube.com/watch"_s, plain);
    ASSERT_TRUE(openAndSettle(watch));
    auto* page = dynamic_cast<QObject*>(session->web());
    ASSERT_NE(page, nullptr);
    const qint64 pid = page->property("renderProcessPid").toLongLong();
    ASSERT_GT(pid, 1);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
    EXPECT_EQ(session->failure(), u"The browser stopped. Reload the page or return to the service list."_s);
    EXPECT_FALSE(session->current());
    session->navigate();
    ASSERT_TRUE(testsupport::waitFor([&] { return session->selection().has_value(); }, wait));
    EXPECT_FALSE(session->failure());
    EXPECT_EQ(server.count(u"www.youtube.com/watch"_s), 2);
}

TEST_F(EngineTest, stopAndASupersededLoadSayNothing)
{
    server.route(u"www.youtube.com/slow"_s, [](const TestServer::Request&) {
        TestServer::Reply reply;
        reply.never = true;
        return reply;
    });
    server.page(u"www.youtube.com/watch"_s, plain);
    session->open(QUrl(u"https://www.youtube.com/slow"_s));
    ASSERT_TRUE(testsupport::waitFor([&] { return server.count(u"www.youtube.com/slow"_s) == 1; }, wait));
    session->navigate(); // stop
    ASSERT_TRUE(settle());
    EXPECT_FALSE(session->failure());

    session->open(QUrl(u"https://www.youtube.com/slow"_s));
    ASSERT_TRUE(testsupport::waitFor([&] { return server.count(u"www.youtube.com/slow"_s) == 2; }, wait));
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
    session->setLoadTimeout(std::chrono::milliseconds(1500));
    session->open(QUrl(u"https://www.youtube.com/slow"_s));
    ASSERT_TRUE(testsupport::waitFor([&] { return session->failure().has_value(); }, wait));
    EXPECT_EQ(session->failure(),
              u"The page could not load. Check your connection or paste a public link in Downloads."_s);
    EXPECT_FALSE(session->busy());
}

TEST_F(EngineTest, cookiesAreGoneAfterHome)
{
    QList<QByteArray> cookies;
    server.route(u"www.youtube.com/watch"_s, [&cookies](const TestServer::Request& request) {
        cookies.append(request.headers.value("cookie"));
        TestServer::Reply reply;
        reply.body = plain;
        reply.headers = {{"Set-Cookie", "visit=1; Secure; Path=/"}};
        return reply;
    });
    ASSERT_TRUE(openAndSettle(watch));
    session->navigate();
    ASSERT_TRUE(testsupport::waitFor([&] { return cookies.size() == 2; }, wait));
    ASSERT_TRUE(settle());
    EXPECT_EQ(cookies.value(1), "visit=1") << "the same visit keeps its cookie";
    session->home();
    ASSERT_TRUE(openAndSettle(watch));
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
    EXPECT_LE(server.count(u"www.youtube.com/watch"_s), 2);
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
    QWidget* target = view()->focusProxy() ? view()->focusProxy() : view();
    QMimeData data;
    data.setUrls({QUrl(u"https://vimeo.com/12345"_s)});
    data.setText(u"https://vimeo.com/12345"_s);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QTest::qWait(800);
    EXPECT_EQ(server.count(u"vimeo.com/12345"_s), 0);
    EXPECT_EQ(session->current(), watch);
    EXPECT_FALSE(session->failure());
}

TEST_F(EngineTest, pageDialogsAndMediaCaptureAreAnsweredWithoutAsking)
{
    server.page(u"www.youtube.com/watch"_s,
                scripted("", "alert('hi'); var ok = confirm('sure?'); var said = prompt('name?');"
                             "navigator.mediaDevices.getUserMedia({video: true, audio: true})"
                             ".then(function () { report('granted'); })"
                             ".catch(function () { report('refused-' + ok + '-' + said); });"));
    ASSERT_TRUE(openAndSettle(watch));
    ASSERT_TRUE(reported("refused-false-null"));
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog*>(widget) && widget->isVisible());
}

} // namespace
