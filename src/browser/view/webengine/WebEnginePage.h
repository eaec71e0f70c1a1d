#pragma once

#include "browser/view/BrowserEngine.h"

#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWebEngineLoadingInfo;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;

namespace webengine {

class Interceptor;

// The session's page on Qt WebEngine: one off-the-record profile per page, the policy asked at
// every navigation of the main frame and of sub-frames, and every way the engine could act on
// its own (dialogs, credentials, permissions, downloads, new windows) answered without asking
// the user.
class WebEnginePage final : public QObject, public WebPage {
    Q_OBJECT
    // For diagnosis (and the tests that end the content process on purpose).
    Q_PROPERTY(qint64 renderProcessPid READ renderProcessPid)

public:
    explicit WebEnginePage(BrowserPage::Delegate& delegate);
    ~WebEnginePage() override;

    void load(const QUrl& url, std::chrono::milliseconds timeout) override;
    void reload() override;
    void stop() override;
    void goBack() override;
    void goForward() override;
    void pauseMedia() override;
    void detach() override;

    std::optional<QUrl> address() const override;
    bool loading() const override;
    double progress() const override;
    bool canGoBack() const override;
    bool canGoForward() const override;

    QWidget* widget() const override;
    qint64 renderProcessPid() const;

    // For the page's own hooks.
    BrowserPage::Delegate* delegate() const { return m_delegate; }
    bool decideNavigation(const QUrl& url, int type, bool mainFrame);
    bool decideRequest(const QUrl& url, const QString& method, int type);
    // The engine itself turned down a main-frame navigation to `url` the policy never saw.
    void refusedByEngine(const QUrl& url);

private:
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void urlChanged();
    void downloadRequested(QWebEngineDownloadRequest* download);
    void newWindowRequested(QWebEngineNewWindowRequest& request);
    void timedOut();
    void committedOnce();
    void beginNavigation();
    bool movedWithinDocument(const QUrl& before, const QUrl& now) const;
    void putBack(const QUrl& url);

    BrowserPage::Delegate* m_delegate;
    // Removed with the page, after its profile.
    QTemporaryDir m_scratch;
    // Main-frame navigations the policy let through whose requests have not gone out yet.
    QList<QUrl> m_expected;
    // The last save the policy refused at its request; the engine still announces it.
    QUrl m_refusedDownload;
    // The main frame's address as last announced, and the one a refused move is being put
    // back to (its own announcement is no move of the page's).
    QUrl m_address;
    QUrl m_puttingBack;
    Interceptor* m_interceptor = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<QWebEnginePage> m_page;
    // The page area may take the view into its widget tree and delete it with that tree.
    QPointer<QWebEngineView> m_view;
    QTimer m_timeout;
    std::chrono::milliseconds m_loadTimeout{35000};
    double m_progress = 0;
    // A navigation of the main frame is under way and has not committed yet.
    bool m_navigating = false;
    // The content process ended; what the engine reports of the dead load is not news.
    bool m_terminated = false;
};

} // namespace webengine
