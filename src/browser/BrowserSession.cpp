/*
 * Keeps the browser's visible state in step with one page and decides which navigations and
 * responses may proceed. User operations such as open() act on the page; the page answers through
 * the delegate calls, which update the same fields, and sync() copies its address, progress and
 * history flags. A navigation clears the current and committed addresses until didCommit(), while
 * m_shown remembers the old page in case the navigation is refused. Changes are made under a
 * Batch, so signals go out when the outermost one ends.
 */
#include "BrowserSession.h"

#include <QTimer>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString inputMessage = u"Enter search terms or a public HTTPS link from a listed service."_s;
const QString refusedMessage =
    u"Only public pages from the listed services open here. Sign-in and external links are unavailable."_s;
const QString unshowableMessage = u"This page cannot be shown here. Try a public video link."_s;
const QString failedMessage =
    u"The page could not load. Check your connection or paste a public link in Downloads."_s;
const QString stoppedMessage = u"The browser stopped. Reload the page or return to the service list."_s;

QString httpMessage(int status)
{
    return u"This page is unavailable (HTTP "_s + QString::number(status)
        + u"). Open another public video or try again."_s;
}

bool sameAddress(const std::optional<QUrl>& a, const std::optional<QUrl>& b)
{
    // Two missing addresses are equal, a missing and a present one are not. Present ones are
    // compared by their link text, so a difference that text does not show raises no signal.
    if (!a || !b)
        return !a && !b;
    return PublicBrowserURL::linkText(*a) == PublicBrowserURL::linkText(*b);
}

} // namespace

// The state that has signals, copied before an operation and compared after it. The selection is
// stored as a computed value because it also depends on m_committed and the page's live address,
// which have no signal of their own.
struct BrowserSession::Snapshot {
    MediaService service;
    QString input;
    BrowserPage* web;
    std::optional<QUrl> current;
    std::optional<QString> failure;
    bool busy;
    double progress;
    bool back;
    bool forward;
    bool editing;
    std::optional<Selection> selection;
};

// Gathers the changes of one operation so each signal goes out once, after the state is
// consistent again (a view reading `selection` in a handler never sees half an update).
class BrowserSession::Batch {
public:
    explicit Batch(BrowserSession* session) : m_session(session)
    {
        // Only the outermost batch takes a snapshot. When submit() calls open(), the depth goes 1,
        // 2, 1, 0, and the signals go out once, at 0.
        if (m_session->m_batchDepth++ == 0)
            m_before = m_session->snapshot();
    }
    ~Batch()
    {
        // The depth is back at 0 before publishing, so a signal handler that changes the session
        // opens an outermost batch of its own and its changes are published too.
        if (--m_session->m_batchDepth == 0)
            m_session->publish(*m_before);
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    BrowserSession* m_session;
    std::optional<Snapshot> m_before;
};

BrowserSession::BrowserSession(PageFactory makePage, QObject* parent)
    : QObject(parent), m_makePage(std::move(makePage))
{
}

BrowserSession::~BrowserSession()
{
    // Detached first, so the page cannot call into a session that is being destroyed.
    if (m_web)
        m_web->detach();
}

BrowserSession::Snapshot BrowserSession::snapshot() const
{
    // The values must stand in the order of Snapshot's fields.
    return {m_service, m_input,  m_web.get(), m_current, m_failure,    m_busy,
            m_progress, m_back,  m_forward,   m_editing, selection()};
}

void BrowserSession::publish(const Snapshot& before)
{
    const Snapshot now = snapshot();
    if (before.service != now.service)
        emit serviceChanged();
    if (before.input != now.input)
        emit inputChanged();
    if (before.web != now.web)
        emit webChanged();
    if (!sameAddress(before.current, now.current))
        emit currentChanged();
    if (before.failure != now.failure)
        emit failureChanged();
    if (before.busy != now.busy)
        emit busyChanged();
    if (before.progress != now.progress)
        emit progressChanged();
    if (before.back != now.back)
        emit backChanged();
    if (before.forward != now.forward)
        emit forwardChanged();
    if (before.editing != now.editing)
        emit editingChanged();
    if (before.selection != now.selection)
        emit selectionChanged();
}

void BrowserSession::setService(MediaService service)
{
    Batch batch(this);
    m_service = service;
}

void BrowserSession::setInput(const QString& input)
{
    Batch batch(this);
    m_input = input;
}

void BrowserSession::setFailure(const std::optional<QString>& failure)
{
    Batch batch(this);
    m_failure = failure;
}

void BrowserSession::setEditing(bool editing)
{
    Batch batch(this);
    m_editing = editing;
}

std::optional<BrowserSession::Selection> BrowserSession::selection() const
{
    // Nothing is offered while a load runs, the user edits the address, or no page has committed.
    if (m_busy || m_editing || !m_current || !m_committed)
        return std::nullopt;
    const QString link = PublicBrowserURL::linkText(*m_current);
    // Changed input withdraws the selection even when the editing flag is not set.
    if (link != m_input)
        return std::nullopt;
    // The page's address can move before the deferred sync() has run; until both agree, the
    // mirrored address may not be the page on screen.
    if (!m_web || !sameAddress(m_web->address(), m_current))
        return std::nullopt;
    const std::optional<PublicBrowserURL::Page> page = PublicBrowserURL::page(*m_current);
    if (!page)
        return std::nullopt;
    return Selection{link, *page};
}

void BrowserSession::followHost(const QUrl& url)
{
    // A host that belongs to no known service leaves the chosen service as it is.
    if (const std::optional<MediaService> service = MediaService::forHost(url.host().toLower()))
        m_service = *service;
}

void BrowserSession::submit()
{
    Batch batch(this);
    const std::optional<QUrl> destination = PublicBrowserURL::destination(m_input, m_service);
    if (!destination) {
        m_failure = inputMessage;
        return;
    }
    open(*destination);
}

void BrowserSession::open(const QUrl& url)
{
    // A refused address changes nothing, not even the message.
    if (!PublicBrowserURL::allowed(url))
        return;
    Batch batch(this);
    m_failure.reset();
    m_committed.reset();
    m_current.reset();
    m_editing = false;
    m_refusedLatest = false;
    m_shown.reset();
    m_input = PublicBrowserURL::linkText(url);
    followHost(url);
    if (!m_web) {
        // An empty factory and one that returns null are treated alike. m_web stays null, so the
        // next open() tries again.
        m_web = m_makePage ? m_makePage(*this) : nullptr;
        if (!m_web) {
            // No engine to show pages with: say so in the browser's own words instead of
            // leaving a grid that silently ignores every click.
            m_failure = stoppedMessage;
            return;
        }
    }
    // Set ahead of the page's own report, so the views show a load as soon as this batch ends.
    m_busy = true;
    m_web->load(url, m_loadTimeout);
}

void BrowserSession::home()
{
    std::unique_ptr<BrowserPage> gone;
    {
        Batch batch(this);
        if (m_web) {
            // Detaching comes first, so stopping the load cannot report a failure back into the
            // state being cleared.
            m_web->detach();
            m_web->stop();
            m_web->pauseMedia();
        }
        gone = std::move(m_web);
        m_input.clear();
        m_editing = false;
        m_current.reset();
        m_committed.reset();
        m_failure.reset();
        m_busy = false;
        m_back = false;
        m_forward = false;
        m_progress = 0;
        m_refusedLatest = false;
        m_shown.reset();
    }
    // The page (and with it everything the engine kept of the visit) goes only after the
    // views have heard that there is no page any more.
    gone.reset();
}

void BrowserSession::navigate()
{
    if (!m_web)
        return;
    Batch batch(this);
    m_failure.reset();
    m_editing = false;
    // While a load runs this acts as the stop button; sync() then picks up the page's state
    // without waiting for its report.
    if (m_busy) {
        m_web->stop();
        sync();
        return;
    }
    // Reloading needs an address the policy allows. Without one, the text in the input field is
    // submitted instead.
    const std::optional<QUrl> address = m_web->address();
    if (address && PublicBrowserURL::allowed(*address)) {
        m_web->reload();
        return;
    }
    submit();
}

void BrowserSession::goBack()
{
    if (!m_web)
        return;
    Batch batch(this);
    m_failure.reset();
    m_editing = false;
    // Only the request is made here; the address and history flags follow through the page's
    // callbacks and sync().
    m_web->goBack();
}

void BrowserSession::goForward()
{
    if (!m_web)
        return;
    Batch batch(this);
    m_failure.reset();
    m_editing = false;
    m_web->goForward();
}

void BrowserSession::sync()
{
    if (!m_web)
        return;
    Batch batch(this);
    m_back = m_web->canGoBack();
    m_forward = m_web->canGoForward();
    m_busy = m_web->loading();
    m_progress = std::clamp(m_web->progress(), 0.0, 1.0);
    // Before a commit the page's address may belong to a load that is still under way, so it is
    // not taken as current.
    if (!m_committed) {
        m_current.reset();
        return;
    }
    const std::optional<QUrl> address = m_web->address();
    if (address && PublicBrowserURL::allowed(*address)) {
        m_current = address;
        // Text the user is typing is not overwritten by the page's address.
        if (!m_editing) {
            m_input = PublicBrowserURL::linkText(*address);
            followHost(*address);
        }
    } else {
        m_current.reset();
    }
}

void BrowserSession::fail(const BrowserPage::LoadError& error)
{
    Batch batch(this);
    sync();
    // Read and cleared before either early return, so the mark of one refusal cannot hide the
    // message of a later failure.
    const bool refused = std::exchange(m_refusedLatest, false);
    if (error.kind == BrowserPage::LoadError::Kind::cancelled)
        return;
    // The engine ends a navigation the policy cancelled as a failed load; the policy has
    // already said why, in better words.
    if (refused)
        return;
    m_committed.reset();
    m_current.reset();
    m_shown.reset();
    m_failure = failedMessage;
}

void BrowserSession::refuse(BrowserPage::Frame target)
{
    // A blocked subframe, an embedded advert for instance, says nothing, as the page around it
    // stays usable. A refused new window sets only the message, because the main frame was not
    // navigating.
    if (target == BrowserPage::Frame::sub)
        return;
    m_failure = refusedMessage;
    if (target == BrowserPage::Frame::main) {
        m_refusedLatest = true;
        keepShownPage();
    }
}

void BrowserSession::keepShownPage()
{
    if (!m_shown)
        return;
    m_current = m_shown->current;
    m_committed = m_shown->committed;
    m_input = m_shown->input;
    m_shown.reset();
    // m_committed is restored by now, which sync() needs to keep an address. It then replaces the
    // restored one with what the page reports.
    sync();
}

bool BrowserSession::decideAction(const BrowserPage::Action& action)
{
    Batch batch(this);
    using Frame = BrowserPage::Frame;
    if (action.sameDocument) {
        // The page shown stays shown and nothing loads: there is no navigation to begin or
        // to give up, only the message to say.
        if (action.url && PublicBrowserURL::allowed(*action.url))
            return true;
        m_failure = refusedMessage;
        return false;
    }
    // A new window counts as a main frame here, so it too must use GET; a subframe may use another
    // method.
    const bool mainFrame = action.target != Frame::sub;
    if (!action.url || !PublicBrowserURL::allowed(*action.url) || action.download
        || (mainFrame && action.method != u"GET"_s)) {
        refuse(action.target);
        return false;
    }
    switch (action.target) {
    case Frame::main:
        // Saved only once per navigation: if page A leads to B, which redirects to C, the step to
        // B stores A and clears m_current, so the step to C leaves A in place. Half-typed input is
        // not saved as the page's link.
        if (!m_shown && m_current && m_committed && !m_editing)
            m_shown = Shown{*m_current, *m_committed, m_input};
        m_editing = false;
        m_input = PublicBrowserURL::linkText(*action.url);
        m_current.reset();
        m_committed.reset();
        m_failure.reset();
        m_refusedLatest = false;
        return true;
    case Frame::sub:
        return true;
    case Frame::none:
        // A new window the user asked for opens in the one page instead; one opened by a script is
        // dropped without a message.
        if (action.linkActivated) {
            // Not from inside the engine's own new-window handling: the page is told no
            // first, then asked to load.
            const QUrl url = *action.url;
            QTimer::singleShot(0, this, [this, url] { open(url); });
        }
        return false;
    }
    return false;
}

bool BrowserSession::decideResponse(const BrowserPage::Response& response)
{
    Batch batch(this);
    // A main-frame status such as 404 gets its own message and leaves no current page. A response
    // without a status goes on to the checks below.
    if (response.mainFrame && response.status && *response.status >= 400) {
        m_failure = httpMessage(*response.status);
        m_committed.reset();
        m_current.reset();
        m_refusedLatest = true;
        return false;
    }
    if (response.url && PublicBrowserURL::allowed(*response.url) && response.showable)
        return true;
    if (response.mainFrame) {
        m_failure = unshowableMessage;
        // Returning false makes the engine report a failed load; the flag tells fail() to keep
        // this message.
        m_refusedLatest = true;
        keepShownPage();
    }
    return false;
}

BrowserPage::ChallengeAnswer BrowserSession::challenge(BrowserPage::Challenge challenge)
{
    // The engine's own certificate checks stand; no password or client certificate is ever
    // handed to a page.
    return challenge == BrowserPage::Challenge::serverTrust ? BrowserPage::ChallengeAnswer::defaultHandling
                                                            : BrowserPage::ChallengeAnswer::cancel;
}

bool BrowserSession::allowMediaCapture()
{
    return false;
}

void BrowserSession::didCommit()
{
    Batch batch(this);
    // Must be set before sync(), which drops the current address while nothing is committed. The
    // saved page is forgotten, as the new one has replaced it on screen.
    m_committed = m_web ? m_web->address() : std::nullopt;
    m_shown.reset();
    sync();
}

void BrowserSession::didFinish()
{
    Batch batch(this);
    // The load is over, so a later failure must not be taken for the echo of an earlier refusal.
    m_refusedLatest = false;
    sync();
}

void BrowserSession::didFail(const BrowserPage::LoadError& error)
{
    fail(error);
}

void BrowserSession::didTerminate()
{
    Batch batch(this);
    // m_web is kept, so navigate() can reload the page from the address it still holds.
    m_failure = stoppedMessage;
    m_committed.reset();
    m_current.reset();
    m_busy = false;
    m_refusedLatest = false;
    m_shown.reset();
}

void BrowserSession::changed()
{
    // The page reports from inside its own event handling; the session catches up once control
    // is back in the event loop, and a session that is gone by then is not touched.
    if (m_syncPending)
        return;
    // Several reports in one turn of the event loop lead to a single sync(). The flag is cleared
    // before sync() runs, so a change reported during it schedules another.
    m_syncPending = true;
    QTimer::singleShot(0, this, [this] {
        m_syncPending = false;
        sync();
    });
}
