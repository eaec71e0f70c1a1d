#pragma once

#include <QWidget>

class DownloadWindow;
class LabelButton;
class SymbolButton;
class QLabel;

// The header bar: logo and title, the Browser / Downloads switch with the busy count, the
// save-folder and settings buttons.
class WindowHeader : public QWidget {
    Q_OBJECT

public:
    explicit WindowHeader(DownloadWindow* window);

    void refresh();

    LabelButton* browserButton() const { return m_browser; }
    LabelButton* downloadsButton() const { return m_downloads; }
    SymbolButton* folderButton() const { return m_folder; }
    SymbolButton* settingsButton() const { return m_settings; }
    QLabel* title() const { return m_title; }

private:
    DownloadWindow* m_window;
    QLabel* m_title;
    LabelButton* m_browser;
    LabelButton* m_downloads;
    SymbolButton* m_folder;
    SymbolButton* m_settings;
};
