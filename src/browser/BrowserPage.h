#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

// What the browser session needs of a web engine: one page with its history, and the calls it
// makes back into the session. The session is written against this alone, so its policies run
// the same over the real engine and over a test's fake page.
class BrowserPage {
public:
    // The frame a navigation is meant for. `none` is a request for a new window.
    enum class Frame { main, sub, none };

    struct Action {
        std::optional<QUrl> url;
        Frame target = Frame::main;
        // The request method as the engine will send it ("GET", "POST"); empty when unknown.
        QString method;
        // The navigation would save the resource instead of showing it.
        bool download = false;
        // The user activated a link (a click, a key press), as opposed to a script.
        bool linkActivated = false;
        // The main frame's address already moved to `url` within the document shown (a new
        // fragment) without a load: nothing will commit, and a refusal makes the page put its
        // address back where it was.
        bool sameDocument = false;
    };

    struct Response {
        std::optional<QUrl> url;
        bool mainFrame = true;
        // The HTTP status; none for a response that is not HTTP.
        std::optional<int> status;
        // The engine can display the content type.
        bool showable = true;
    };

    struct LoadError {
        enum class Kind {
            cancelled, // the engine stopped the load, or another load replaced it
            timedOut,  // the load's own time-out ran out
            failed,    // anything else: network, TLS, the server
        };
        Kind kind = Kind::failed;
        // The engine's own code, for nothing but diagnosis.
        int code = 0;
    };

    enum class Challenge { serverTrust, password, clientCertificate };
    enum class ChallengeAnswer { defaultHandling, cancel };

    // Every call comes on the main thread, from inside the page's own event handling.
    class Delegate {
    public:
        // True lets the navigation go on; false cancels it.
        virtual bool decideAction(const Action& action) = 0;
        virtual bool decideResponse(const Response& response) = 0;
        virtual ChallengeAnswer challenge(Challenge challenge) = 0;
        virtual bool allowMediaCapture() = 0;
        // The main frame committed a navigation: its address is now the page's address.
        virtual void didCommit() = 0;
        virtual void didFinish() = 0;
        virtual void didFail(const LoadError& error) = 0;
        // The process that ran the page's content ended; the page keeps its address.
        virtual void didTerminate() = 0;
        // Address, loading, progress or a history flag changed.
        virtual void changed() = 0;

    protected:
        ~Delegate() = default;
    };

    virtual ~BrowserPage() = default;

    // Loads `url`, giving up with a `timedOut` failure when it has not committed in `timeout`.
    virtual void load(const QUrl& url, std::chrono::milliseconds timeout) = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void pauseMedia() = 0;
    // After this the page calls its delegate no more.
    virtual void detach() = 0;

    virtual std::optional<QUrl> address() const = 0;
    virtual bool loading() const = 0;
    // From 0 to 1, an estimate.
    virtual double progress() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
};
