#include "WebEnginePage.h"

#include <QAction>
#include <QAuthenticator>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace webengine {

namespace {

const QString pauseAll = u"document.querySelectorAll('video, audio').forEach(function (m) { m.pause(); });"_s;

// In every frame: a page that is no longer visible stops playing.
const QString pauseWhenHidden = u"document.addEventListener('visibilitychange', function () {"
                                 " if (document.visibilityState === 'hidden') {"
                                 " document.querySelectorAll('video, audio').forEach(function (m) { m.pause(); });"
                                 " } }, true);"_s;

// A link or a form meant for another window is sent to the whole view instead, before the
// engine acts on it: what then reaches the policy is a navigation of the main frame, which it
// can judge like any other, with its method. So is a link the user asks to open in a new tab
// or window (the middle button, Ctrl or Shift with a click or with Return): the engine would
// ask for a window exactly as a script's `window.open` in that click does, so the link is
// followed here before it can. Only the user's own activation counts; one a script makes up
// is left to ask, and is turned down. Whatever still asks for a window is a script's doing.
// Runs in the application's own world, so the page can neither see nor undo it.
const QString keepInView = uR"((function () {
  function elsewhere(name, doc) {
    var target = (name || '').trim().toLowerCase();
    if (target === '' || target === '_self' || target === '_parent' || target === '_top')
      return false;
    if (target === '_blank')
      return true;
    return !doc.querySelector('iframe[name="' + CSS.escape(name) + '"], frame[name="' + CSS.escape(name) + '"]');
  }
  function baseTarget(doc) {
    var base = doc.querySelector('base[target]');
    return base ? base.getAttribute('target') : '';
  }
  function linkOf(e) {
    if (e.defaultPrevented || !e.target || !e.target.closest)
      return null;
    return e.target.closest('a[href], area[href]');
  }
  // A save (`download`) and an address that is no web page stay the engine's to handle.
  function followHere(e) {
    var link = linkOf(e);
    if (!e.isTrusted || !link || link.hasAttribute('download')
        || (link.protocol !== 'https:' && link.protocol !== 'http:'))
      return;
    e.preventDefault();
    link.ownerDocument.defaultView.top.location.href = link.href;
  }
  window.addEventListener('click', function (e) {
    if (e.ctrlKey || e.shiftKey)
      return followHere(e);
    var link = linkOf(e);
    if (!link)
      return;
    var name = link.hasAttribute('target') ? link.getAttribute('target') : baseTarget(link.ownerDocument);
    if (elsewhere(name, link.ownerDocument))
      link.setAttribute('target', '_top');
  }, false);
  window.addEventListener('auxclick', function (e) {
    if (e.button === 1)
      followHere(e);
  }, false);
  window.addEventListener('submit', function (e) {
    if (e.defaultPrevented || !e.target)
      return;
    var form = e.target, by = e.submitter;
    if (by && by.hasAttribute('formtarget')) {
      if (elsewhere(by.getAttribute('formtarget'), form.ownerDocument))
        by.setAttribute('formtarget', '_top');
      return;
    }
    var name = form.hasAttribute('target') ? form.getAttribute('target') : baseTarget(form.ownerDocument);
    if (elsewhere(name, form.ownerDocument))
      form.setAttribute('target', '_top');
  }, false);
})();)"_s;

// How the engine words the question a leave-page handler asks (its own text, as it may be
// translated); any other question comes from the page's own script.
bool leavePageQuestion(const QString& message)
{
    static const char* const text =
        "Are you sure you want to leave this page? Changes that you made may not be saved.";
    return message == QLatin1String(text) || message == QCoreApplication::translate("QWebEnginePage", text);
}

// The engine refuses a link to a local file or to inline data in the main frame itself, before
// any navigation the policy could see, and says so only on the page's console.
std::optional<QUrl> refusedByTheEngine(const QString& message, bool loading)
{
    static const QString dataNavigation = u"Not allowed to navigate top frame to data URL: "_s;
    static const QString localResource = u"Not allowed to load local resource: "_s;
    if (message.startsWith(dataNavigation))
        return QUrl(message.mid(dataNavigation.size()).trimmed());
    // The same words stand for a picture or frame of the page asking for a local file; those
    // come while the page loads, a link the user follows comes after.
    if (!loading && message.startsWith(localResource))
        return QUrl(message.mid(localResource.size()).trimmed());
    return std::nullopt;
}

bool capturesMedia(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture:
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        return true;
    default:
        return false;
    }
}

// A script of ours that every document and frame runs as it is created, in a world of its own.
QWebEngineScript documentScript(const QString& name, const QString& source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setSourceCode(source);
    return script;
}

} // namespace

// Asks the policy about the request method, which only the network side knows: a main-frame
// form is let through the navigation check and decided here.
class Interceptor final : public QWebEngineUrlRequestInterceptor {
public:
    explicit Interceptor(WebEnginePage* owner) : m_owner(owner) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!m_owner || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        if (!m_owner->decideRequest(info.requestUrl(), QString::fromLatin1(info.requestMethod()),
                                    info.navigationType()))
            info.block(true);
    }

    QPointer<WebEnginePage> m_owner;
};

class Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, WebEnginePage* owner) : QWebEnginePage(profile), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        return m_owner && m_owner->decideNavigation(url, type, isMainFrame);
    }
    // A page never gets a dialog, a file or a word to the log out of the browser. The engine's
    // own leave-page question comes the same way as a page's `confirm`; it is answered as the
    // engine would by default, so a page cannot keep the user on it.
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString& message) override { return leavePageQuestion(message); }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                  const QString&) override
    {
        if (level != ErrorMessageLevel || !m_owner)
            return;
        if (const std::optional<QUrl> url = refusedByTheEngine(message, isLoading()))
            m_owner->refusedByEngine(*url);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    QPointer<WebEnginePage> m_owner;
};

class View final : public QWebEngineView {
public:
    View() { setAcceptDrops(false); }

protected:
    // Only moving through the visit and copying selected text: nothing that copies, opens or
    // saves a link, an image or the page, since a page link leaves the browser only through
    // its own buttons.
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        auto* menu = new QMenu(this);
        for (const QWebEnginePage::WebAction action :
             {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload})
            menu->addAction(page()->action(action));
        const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
        if (request && !request->selectedText().isEmpty()) {
            menu->addSeparator();
            menu->addAction(page()->action(QWebEnginePage::Copy));
        }
        menu->setAttribute(Qt::WA_DeleteOnClose, true);
        menu->popup(event->globalPos());
    }

    // Whatever is dropped onto the page (a link, a file) opens nothing.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return true;
        default:
            return QWebEngineView::eventFilter(watched, event);
        }
    }
    void childEvent(QChildEvent* event) override
    {
        if (event->added() && event->child()->isWidgetType()) {
            event->child()->installEventFilter(this);
            static_cast<QWidget*>(event->child())->setAcceptDrops(false);
        }
        QWebEngineView::childEvent(event);
    }
};

WebEnginePage::WebEnginePage(BrowserPage::Delegate& delegate)
    : m_delegate(&delegate), m_scratch(QDir::tempPath() + u"/ostrel-browser-XXXXXX"_s)
{
    m_interceptor = new Interceptor(this);
    // No storage name: off the record, so cookies, cache and storage live in memory only and
    // go with this profile. Whatever the engine still puts on disk (the start of a body it
    // was handed to save, the folders it makes for a profile) goes into a folder of this page's
    // own, removed with it, and never into the user's folders.
    m_profile = new QWebEngineProfile();
    if (m_scratch.isValid()) {
        m_profile->setPersistentStoragePath(m_scratch.filePath(u"storage"_s));
        m_profile->setCachePath(m_scratch.filePath(u"cache"_s));
        m_profile->setDownloadPath(m_scratch.filePath(u"saved"_s));
    }
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &WebEnginePage::downloadRequested);

    m_page = new Page(m_profile, this);
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);

    m_page->scripts().insert(documentScript(u"keep-in-view"_s, keepInView));
    m_page->scripts().insert(documentScript(u"pause-when-hidden"_s, pauseWhenHidden));

    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebEnginePage::loadingChanged);
    connect(m_page, &QWebEnginePage::urlChanged, this, &WebEnginePage::urlChanged);
    connect(m_page, &QWebEnginePage::loadProgress, this, [this](int percent) {
        m_progress = percent / 100.0;
        if (m_delegate)
            m_delegate->changed();
    });
    connect(m_page, &QWebEnginePage::newWindowRequested, this, &WebEnginePage::newWindowRequested);
    for (const QWebEnginePage::WebAction action : {QWebEnginePage::Back, QWebEnginePage::Forward})
        connect(m_page->action(action), &QAction::changed, this, [this] {
            if (m_delegate)
                m_delegate->changed();
        });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                m_terminated = true;
                m_navigating = false;
                m_timeout.stop();
                if (m_delegate)
                    m_delegate->didTerminate();
            });
    connect(m_page, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                const bool grant = capturesMedia(feature) && m_delegate && m_delegate->allowMediaCapture();
                m_page->setFeaturePermission(origin, feature,
                                             grant ? QWebEnginePage::PermissionGrantedByUser
                                                   : QWebEnginePage::PermissionDeniedByUser);
            });
    // A credential is never supplied: an authenticator left as it is would send an empty one.
    connect(m_page, &QWebEnginePage::authenticationRequired, this, [this](const QUrl&, QAuthenticator* auth) {
        if (m_delegate)
            m_delegate->challenge(BrowserPage::Challenge::password);
        *auth = QAuthenticator();
    });
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* auth, const QString&) {
                if (m_delegate)
                    m_delegate->challenge(BrowserPage::Challenge::password);
                *auth = QAuthenticator();
            });
    connect(m_page, &QWebEnginePage::selectClientCertificate, this,
            [this](QWebEngineClientCertificateSelection selection) {
                if (m_delegate)
                    m_delegate->challenge(BrowserPage::Challenge::clientCertificate);
                selection.selectNone();
            });
    connect(m_page, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
        // The engine's own verdict stands; only a refusal is ever said out loud.
        if (!m_delegate
            || m_delegate->challenge(BrowserPage::Challenge::serverTrust) == BrowserPage::ChallengeAnswer::cancel)
            error.rejectCertificate();
    });
    connect(m_page, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(m_page, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(m_page, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });

    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &WebEnginePage::timedOut);

    m_view = new View();
    m_view->setPage(m_page);
}

WebEnginePage::~WebEnginePage()
{
    detach();
    m_timeout.stop();
    // The view first, then its page, then the profile: a profile that outlives neither keeps
    // nothing, and Qt insists on this order.
    delete m_view.data();
    delete m_page.data();
    delete m_profile;
    delete m_interceptor;
}

void WebEnginePage::detach()
{
    m_delegate = nullptr;
    m_interceptor->m_owner = nullptr;
}

QWidget* WebEnginePage::widget() const
{
    return m_view;
}

qint64 WebEnginePage::renderProcessPid() const
{
    return m_page ? m_page->renderProcessPid() : 0;
}

void WebEnginePage::load(const QUrl& url, std::chrono::milliseconds timeout)
{
    m_terminated = false;
    m_loadTimeout = timeout;
    m_timeout.start(timeout);
    m_page->load(url);
}

void WebEnginePage::reload()
{
    m_terminated = false;
    m_page->triggerAction(QWebEnginePage::Reload);
}

void WebEnginePage::stop()
{
    m_timeout.stop();
    m_page->triggerAction(QWebEnginePage::Stop);
}

void WebEnginePage::goBack()
{
    m_page->triggerAction(QWebEnginePage::Back);
}

void WebEnginePage::goForward()
{
    m_page->triggerAction(QWebEnginePage::Forward);
}

void WebEnginePage::pauseMedia()
{
    m_page->runJavaScript(pauseAll, QWebEngineScript::ApplicationWorld);
}

std::optional<QUrl> WebEnginePage::address() const
{
    const QUrl url = m_page->url();
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

bool WebEnginePage::loading() const
{
    return m_page->isLoading();
}

double WebEnginePage::progress() const
{
    return m_progress;
}

bool WebEnginePage::canGoBack() const
{
    return m_page->action(QWebEnginePage::Back)->isEnabled();
}

bool WebEnginePage::canGoForward() const
{
    return m_page->action(QWebEnginePage::Forward)->isEnabled();
}

bool WebEnginePage::decideNavigation(const QUrl& url, int type, bool mainFrame)
{
    if (!m_delegate)
        return false;
    const QString scheme = url.scheme().toLower();
    if (mainFrame && type == QWebEnginePage::NavigationTypeFormSubmitted
        && (scheme == u"https"_s || scheme == u"http"_s))
        return true; // decided with its method when the request goes out
    BrowserPage::Action action;
    if (!url.isEmpty())
        action.url = url;
    action.target = mainFrame ? BrowserPage::Frame::main : BrowserPage::Frame::sub;
    action.method = u"GET"_s;
    action.linkActivated = type == QWebEnginePage::NavigationTypeLinkClicked;
    const bool allow = m_delegate->decideAction(action);
    if (allow && mainFrame) {
        // What the network side will see of it: the address without its fragment. A few are
        // kept, for navigations that end before any request (a page from the engine's cache).
        m_expected.append(url.adjusted(QUrl::RemoveFragment));
        while (m_expected.size() > 8)
            m_expected.removeFirst();
        beginNavigation();
    }
    return allow;
}

bool WebEnginePage::decideRequest(const QUrl& url, const QString& method, int type)
{
    if (!m_delegate)
        return false;
    const bool form = type == QWebEngineUrlRequestInfo::NavigationTypeFormSubmitted;
    // A link that asks to save its target (`download`) reaches the network as a main-frame
    // request without ever being a navigation the policy was asked about; every navigation
    // was, and a redirect is asked about on its own.
    const bool asked = m_expected.removeOne(url.adjusted(QUrl::RemoveFragment))
        || type == QWebEngineUrlRequestInfo::NavigationTypeRedirect;
    if (!form && method == u"GET"_s && asked)
        return true; // already decided when the navigation began
    BrowserPage::Action action;
    action.url = url;
    action.target = BrowserPage::Frame::main;
    action.method = method;
    action.download = !form && !asked;
    const bool allow = m_delegate->decideAction(action);
    if (action.download && !allow)
        m_refusedDownload = url;
    if (allow)
        beginNavigation();
    return allow;
}

void WebEnginePage::beginNavigation()
{
    m_navigating = true;
    // A navigation the user started in the page (a link, a form, back, reload) is given up
    // like one the browser started; a redirect goes on with the time it has left.
    if (!m_timeout.isActive())
        m_timeout.start(m_loadTimeout);
}

void WebEnginePage::refusedByEngine(const QUrl& url)
{
    if (!m_delegate)
        return;
    BrowserPage::Action action;
    if (!url.isEmpty())
        action.url = url;
    action.target = BrowserPage::Frame::main;
    action.method = u"GET"_s;
    action.linkActivated = true;
    m_delegate->decideAction(action);
}

void WebEnginePage::committedOnce()
{
    if (!m_navigating)
        return;
    m_navigating = false;
    m_timeout.stop();
    if (m_delegate)
        m_delegate->didCommit();
}

void WebEnginePage::urlChanged()
{
    const QUrl now = m_page->url();
    const QUrl before = std::exchange(m_address, now);
    const bool putBackNow = now == std::exchange(m_puttingBack, QUrl());
    // The main frame's address changes when its navigation commits; outside a load it is the
    // page moving its own address (history API, fragment), which is no navigation.
    if (m_navigating && m_page->isLoading()) {
        committedOnce();
        return;
    }
    if (!m_delegate)
        return;
    // A new fragment (a link to it, a script setting it, a step through history) never asks
    // before it moves the address, yet the fragment is part of what the policy judges.
    if (!putBackNow && movedWithinDocument(before, now)) {
        BrowserPage::Action action;
        action.url = now;
        action.target = BrowserPage::Frame::main;
        action.method = u"GET"_s;
        action.sameDocument = true;
        if (!m_delegate->decideAction(action))
            putBack(before);
    }
    m_delegate->changed();
}

bool WebEnginePage::movedWithinDocument(const QUrl& before, const QUrl& now) const
{
    return !before.isEmpty() && now != before
        && now.adjusted(QUrl::RemoveFragment) == before.adjusted(QUrl::RemoveFragment);
}

void WebEnginePage::putBack(const QUrl& url)
{
    // Replacing the entry, not going back: nothing reloads, no page script hears of it (and,
    // run in the application's own world, none can stop it), and the history keeps no entry
    // Back or Forward could return to the refused address by.
    m_puttingBack = url;
    // The address as a script string: Qt writes JSON only as an array or an object.
    const QString address = QString::fromUtf8(
        QJsonDocument(QJsonArray{url.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact));
    m_page->runJavaScript(u"history.replaceState(history.state, '', "_s + address + u"[0]);"_s,
                          QWebEngineScript::ApplicationWorld);
}

void WebEnginePage::loadingChanged(const QWebEngineLoadingInfo& info)
{
    if (!m_delegate)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_terminated = false;
        m_delegate->changed();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_timeout.stop();
        // A reload of the same address commits without changing it.
        committedOnce();
        if (m_delegate)
            m_delegate->didFinish();
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_timeout.stop();
        m_navigating = false;
        if (m_terminated)
            m_delegate->changed();
        else
            m_delegate->didFail({BrowserPage::LoadError::Kind::cancelled, info.errorCode()});
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_timeout.stop();
        if (m_terminated) {
            m_navigating = false;
            m_delegate->changed();
            return;
        }
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            // Qt tells the status only once the page has been drawn: too late to cancel, so
            // the policy's answer is what the session shows and offers.
            committedOnce();
            if (m_delegate)
                m_delegate->decideResponse({info.url(), true, info.errorCode(), true});
        }
        m_navigating = false;
        if (m_delegate)
            m_delegate->didFail({BrowserPage::LoadError::Kind::failed, info.errorCode()});
        return;
    }
}

void WebEnginePage::downloadRequested(QWebEngineDownloadRequest* download)
{
    // Nothing is ever saved; content the page cannot show is the response policy's case. A
    // save the policy already refused still comes here, with nothing to say about it.
    download->cancel();
    if (download->url() == std::exchange(m_refusedDownload, QUrl()))
        return;
    if (m_delegate && download->page() == m_page)
        m_delegate->decideResponse({download->url(), true, std::nullopt, false});
}

void WebEnginePage::newWindowRequested(QWebEngineNewWindowRequest& request)
{
    // Never opened in a window of its own; the policy may open it here instead.
    if (!m_delegate)
        return;
    BrowserPage::Action action;
    action.url = request.requestedUrl();
    action.target = BrowserPage::Frame::none;
    // Links and forms for another window, and links the user asked to open in one, were sent
    // to this view before the engine saw them (see `keepInView`); what asks for a window now
    // is a script, inside a click or not, and is cancelled without a word whatever its method.
    action.method = u"GET"_s;
    action.linkActivated = false;
    m_delegate->decideAction(action);
}

void WebEnginePage::timedOut()
{
    if (!m_page->isLoading())
        return;
    m_navigating = false;
    m_page->triggerAction(QWebEnginePage::Stop);
    if (m_delegate)
        m_delegate->didFail({BrowserPage::LoadError::Kind::timedOut, 0});
}

} // namespace webengine
