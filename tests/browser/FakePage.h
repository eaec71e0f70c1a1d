#pragma once

#include "browser/BrowserPage.h"
#include "browser/BrowserSession.h"
#include "browser/view/BrowserEngine.h"

#include <QList>
#include <memory>

// A page that does only what a test tells it: it records what the session asks of it and
// plays the engine's side of a load (commit, finish, failure) on demand.
class FakePage : public WebPage {
public:
    struct Log {
        QList<QUrl> loads;
        QList<std::chrono::milliseconds> timeouts;
        int made = 0;
        int reloads = 0;
        int stops = 0;
        int backs = 0;
        int forwards = 0;
        int pauses = 0;
        int detaches = 0;
        int destroyed = 0;
    };

    FakePage(Delegate& delegate, std::shared_ptr<Log> log) : m_delegate(&delegate), m_log(std::move(log))
    {
        ++m_log->made;
    }
    ~FakePage() override { ++m_log->destroyed; }

    void load(const QUrl& target, std::chrono::milliseconds timeout) override
    {
        m_log->loads.append(target);
        m_log->timeouts.append(timeout);
        isLoading = true;
    }
    void reload() override
    {
        ++m_log->reloads;
        isLoading = true;
    }
    void stop() override
    {
        ++m_log->stops;
        isLoading = false;
    }
    void goBack() override { ++m_log->backs; }
    void goForward() override { ++m_log->forwards; }
    void pauseMedia() override { ++m_log->pauses; }
    void detach() override
    {
        ++m_log->detaches;
        m_delegate = nullptr;
    }

    std::optional<QUrl> address() const override { return url; }
    QWidget* widget() const override { return view; }
    bool loading() const override { return isLoading; }
    double progress() const override { return estimate; }
    bool canGoBack() const override { return back; }
    bool canGoForward() const override { return forward; }

    // The engine's side.
    Delegate& delegate() { return *m_delegate; }
    bool attached() const { return m_delegate != nullptr; }
    void commit(const QUrl& address)
    {
        url = address;
        isLoading = true;
        m_delegate->didCommit();
    }
    void finish()
    {
        isLoading = false;
        estimate = 1;
        m_delegate->didFinish();
    }
    void failWith(LoadError::Kind kind)
    {
        isLoading = false;
        m_delegate->didFail({kind, 0});
    }

    std::optional<QUrl> url;
    bool isLoading = false;
    double estimate = 0;
    bool back = false;
    bool forward = false;
    QWidget* view = nullptr; // what the browser view shows as the page, when a test gives one

private:
    Delegate* m_delegate;
    std::shared_ptr<Log> m_log;
};

// A session whose pages are fake ones, and the page it made last.
struct FakeSession {
    FakeSession() : log(std::make_shared<FakePage::Log>()), session(std::make_unique<BrowserSession>(factory())) {}

    BrowserSession::PageFactory factory()
    {
        return [this](BrowserPage::Delegate& delegate) {
            auto made = std::make_unique<FakePage>(delegate, log);
            page = made.get();
            return made;
        };
    }

    // The session showing `url`: opened, committed and loaded.
    BrowserSession& showing(const QUrl& url)
    {
        session->open(url);
        page->commit(url);
        page->finish();
        return *session;
    }

    std::shared_ptr<FakePage::Log> log;
    FakePage* page = nullptr;
    std::unique_ptr<BrowserSession> session;
};
