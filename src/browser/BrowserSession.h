#pragma once

#include "BrowserPage.h"
#include "MediaService.h"
#include "PublicBrowserURL.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The model behind the built-in browser: owns the one page, applies the public-page policy to
// every load, navigation and response, mirrors the page's state into its fields and works out
// `selection`, the only thing the browser ever hands to the rest of the application.
// Main thread only. Each field has its own change signal, emitted only when the value changed.
class BrowserSession : public QObject, private BrowserPage::Delegate {
    Q_OBJECT

public:
    // Makes the page on the first `open`; may give none when no engine can be had.
    using PageFactory = std::function<std::unique_ptr<BrowserPage>(BrowserPage::Delegate&)>;

    struct Selection {
        QString link;
        PublicBrowserURL::Page page;
        bool operator==(const Selection&) const = default;
    };

    static constexpr std::chrono::milliseconds defaultLoadTimeout{35000};

    explicit BrowserSession(PageFactory makePage, QObject* parent = nullptr);
    ~BrowserSession() override;

    MediaService service() const { return m_service; }
    void setService(MediaService service);
    const QString& input() const { return m_input; }
    void setInput(const QString& input);
    BrowserPage* web() const { return m_web.get(); }
    const std::optional<QUrl>& current() const { return m_current; }
    const std::optional<QString>& failure() const { return m_failure; }
    void setFailure(const std::optional<QString>& failure);
    bool busy() const { return m_busy; }
    double progress() const { return m_progress; }
    bool back() const { return m_back; }
    bool forward() const { return m_forward; }

    const std::optional<QUrl>& committed() const { return m_committed; }
    bool editing() const { return m_editing; }
    void setEditing(bool editing);

    std::optional<Selection> selection() const;

    // The time-out of every load `open` starts.
    void setLoadTimeout(std::chrono::milliseconds timeout) { m_loadTimeout = timeout; }

    void submit();
    void open(const QUrl& url);
    void home();
    // Reload or stop.
    void navigate();
    void sync();
    void fail(const BrowserPage::LoadError& error);
    // The toolbar's back and forward.
    void goBack();
    void goForward();

signals:
    void serviceChanged();
    void inputChanged();
    void webChanged();
    void currentChanged();
    void failureChanged();
    void busyChanged();
    void progressChanged();
    void backChanged();
    void forwardChanged();
    void editingChanged();
    void selectionChanged();

private:
    class Batch;
    struct Snapshot;

    bool decideAction(const BrowserPage::Action& action) override;
    bool decideResponse(const BrowserPage::Response& response) override;
    BrowserPage::ChallengeAnswer challenge(BrowserPage::Challenge challenge) override;
    bool allowMediaCapture() override;
    void didCommit() override;
    void didFinish() override;
    void didFail(const BrowserPage::LoadError& error) override;
    void didTerminate() override;
    void changed() override;

    void refuse(BrowserPage::Frame target);
    void keepShownPage();
    void followHost(const QUrl& url);
    Snapshot snapshot() const;
    void publish(const Snapshot& before);

    PageFactory m_makePage;
    std::chrono::milliseconds m_loadTimeout = defaultLoadTimeout;

    MediaService m_service = MediaService::youtube;
    QString m_input;
    std::unique_ptr<BrowserPage> m_web;
    std::optional<QUrl> m_current;
    std::optional<QString> m_failure;
    bool m_busy = false;
    double m_progress = 0;
    bool m_back = false;
    bool m_forward = false;

    std::optional<QUrl> m_committed;
    bool m_editing = false;

    // The session itself cancelled the main frame's latest navigation or response; the engine
    // reports such a cancellation as a failed load, which must not replace the policy's message.
    bool m_refusedLatest = false;
    // What was shown before the main frame's latest navigation began. Until that navigation
    // commits the old page is still on screen, and a refusal on its way (a redirect to a
    // sign-in page, a file) leaves it there, so the session shows and offers it again.
    struct Shown {
        QUrl current;
        QUrl committed;
        QString input;
    };
    std::optional<Shown> m_shown;
    bool m_syncPending = false;
    int m_batchDepth = 0;
};
