#pragma once

#include "browser/BrowserSession.h"
#include "window/Views.h"

#include <QWidget>
#include <memory>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;
class ServicePage;
class ServiceTile;

namespace browserview {
class ToolIcon;
class ProgressStrip;
class AddressField;
class ActionButton;
class FloatingButton;
} // namespace browserview

// The in-window browser of the lower pane: toolbar, progress strip, message banner, and either
// the service grid or the page with its status line and floating buttons. It owns its session;
// the only thing that leaves it is a page link, through `choose` or `onDownload`.
class ServiceBrowser : public QWidget {
    Q_OBJECT

public:
    // An empty factory gives pages of the web engine module, loaded on the first page.
    explicit ServiceBrowser(BrowserHooks hooks, BrowserSession::PageFactory makePage = {},
                            QWidget* parent = nullptr);
    ~ServiceBrowser() override;

    BrowserSession& session() const { return *m_session; }

    // The parts, for tests and the self-test picture.
    QLineEdit* addressField() const;
    QAbstractButton* goButton() const;
    QAbstractButton* useLinkButton() const;
    QAbstractButton* downloadButton() const;
    QAbstractButton* closeButton() const;
    QAbstractButton* homeButton() const;
    QAbstractButton* backButton() const;
    QAbstractButton* forwardButton() const;
    QAbstractButton* reloadButton() const;
    QAbstractButton* clearButton() const;
    QAbstractButton* dismissButton() const;
    QToolButton* servicesMenu() const { return m_services; }
    QLabel* banner() const { return m_bannerText; }
    QLabel* statusHost() const { return m_statusHost; }
    QLabel* statusNote() const { return m_statusNote; }
    QList<ServiceTile*> tiles() const { return m_tiles; }
    bool showsGrid() const;
    bool editingLocation() const;

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeToolbar();
    QWidget* makeGrid();
    QWidget* makePageArea();
    void chooseService(MediaService service);
    void refresh();
    void placeFloatingButtons();

    BrowserHooks m_hooks;
    std::unique_ptr<BrowserSession> m_session;

    browserview::ToolIcon* m_home = nullptr;
    browserview::ToolIcon* m_back = nullptr;
    browserview::ToolIcon* m_forward = nullptr;
    browserview::ToolIcon* m_reload = nullptr;
    QToolButton* m_services = nullptr;
    browserview::AddressField* m_address = nullptr;
    browserview::ActionButton* m_go = nullptr;
    browserview::ActionButton* m_useLink = nullptr;
    browserview::ProgressStrip* m_progress = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    browserview::ToolIcon* m_dismiss = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_grid = nullptr;
    QWidget* m_pageArea = nullptr;
    QLabel* m_statusHost = nullptr;
    QLabel* m_statusNote = nullptr;
    ServicePage* m_page = nullptr;
    browserview::FloatingButton* m_download = nullptr;
    browserview::FloatingButton* m_close = nullptr;
    QList<ServiceTile*> m_tiles;
};
