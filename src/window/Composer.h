#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class ActionButton;
class DownloadWindow;
class MenuButton;
class QCheckBox;
class QLabel;
class QMenu;
class Switch;
class SymbolButton;

// The composer's link field: plain text only, one to three lines high; Return submits.
class LinkEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LinkEdit(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void fitHeight();
};

// The composer card: "Paste Link", Smart Mode, the four option menus and the playlist box,
// and under them the link field with its clear button, link tools and "Download".
class Composer : public QWidget {
    Q_OBJECT

public:
    explicit Composer(DownloadWindow* window);

    // Stops calling the window: its destructor has begun.
    void detach();

    void refresh();

    ActionButton* pasteButton() const { return m_paste; }
    Switch* smartSwitch() const { return m_smart; }
    QWidget* smartBlock() const { return m_smartBlock; }
    MenuButton* mediaMenuButton() const { return m_mediaButton; }
    MenuButton* qualityMenuButton() const { return m_qualityButton; }
    MenuButton* formatMenuButton() const { return m_formatButton; }
    MenuButton* folderMenuButton() const { return m_folderButton; }
    QMenu* mediaMenu() const { return m_mediaMenu; }
    QMenu* qualityMenu() const { return m_qualityMenu; }
    QMenu* formatMenu() const { return m_formatMenu; }
    QMenu* folderMenu() const { return m_folderMenu; }
    QLabel* qualityCaption() const { return m_qualityCaption; }
    QLabel* formatCaption() const { return m_formatCaption; }
    QCheckBox* playlistBox() const { return m_playlist; }
    LinkEdit* linkField() const { return m_field; }
    SymbolButton* clearButton() const { return m_clear; }
    SymbolButton* toolsButton() const { return m_tools; }
    QMenu* toolsMenu() const { return m_toolsMenu; }
    QMenu* exportMenu() const { return m_exportMenu; }
    ActionButton* downloadButton() const { return m_download; }
    // Rebuilds the option menus from the current options, as opening them does.
    void rebuildMenus();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* field(const QString& caption, QLabel** captionLabel, QWidget* content);
    QWidget* buildLinkRow();
    bool exportAllowed() const;

    DownloadWindow* m_window;
    ActionButton* m_paste;
    QWidget* m_smartBlock;
    Switch* m_smart;
    MenuButton* m_mediaButton;
    MenuButton* m_qualityButton;
    MenuButton* m_formatButton;
    MenuButton* m_folderButton;
    QMenu* m_mediaMenu;
    QMenu* m_qualityMenu;
    QMenu* m_formatMenu;
    QMenu* m_folderMenu;
    QLabel* m_qualityCaption = nullptr;
    QLabel* m_formatCaption = nullptr;
    QCheckBox* m_playlist;
    QWidget* m_linkRow = nullptr;
    LinkEdit* m_field = nullptr;
    SymbolButton* m_clear = nullptr;
    SymbolButton* m_tools = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_exportMenu = nullptr;
    ActionButton* m_download = nullptr;
    bool m_updating = false;
};
