#pragma once

// What every view of the main window is built with: one context shared by all, and one set of
// named hooks per view through which it reaches the window. Plain structs only, so a view
// room includes this header without linking the window.

#include <QString>
#include <functional>
#include <memory>

class Clock;
class DesktopService;
class Dialogs;
class Library;
class QWidget;
class SubscriptionMonitor;
class ToolCheck;
struct Item;

// Handed to every view: the one library and the outside interfaces views may use.
struct ViewContext {
    Library* library = nullptr;
    // Panels and alerts (tests answer them).
    std::shared_ptr<Dialogs> dialogs;
    // Default applications, the file manager and the clipboard.
    std::shared_ptr<DesktopService> desktop;
    // The one subscription monitor; null where there is none (tests, pictures).
    SubscriptionMonitor* monitor = nullptr;
    // The views' timers; none: the event loop's.
    std::shared_ptr<Clock> clock;
    // What the download tools' check found; null: the folder lookup alone (tests, pictures).
    ToolCheck* tools = nullptr;
};

// The download list.
struct ListHooks {
    std::function<void()> paste;                      // "Paste Link"
    std::function<void(const QString& page)> show;    // open the settings on the page of this title
    std::function<void(const QString& folder)> openFolder;
    std::function<void(const Item& item)> media;      // open the Media Tools sheet on an item
    std::function<void(const QString& address)> channel;
    std::function<void()> browser;                    // show the built-in browser instead
};

// The service browser. Only a page's address text ever leaves it.
struct BrowserHooks {
    std::function<void(const QString& link)> choose;     // add the link to the composer
    std::function<void(const QString& link)> onDownload; // download the link at once
    std::function<void()> onClose;                       // back to the download list
};

// The Media Tools sheet.
struct MediaToolsHooks {
    std::function<void()> close;
    // Every saved output: its path and the label of what was made.
    std::function<void(const QString& output, const QString& label)> onSaved;
};

// The settings sheet. Its pages travel by their titles (settings/SettingsPage.h). The view
// reports page changes through `select`; when it offers a "section" property, the window sets
// it when it changes the page itself.
struct SettingsHooks {
    QString section;                                   // the title of the page to show first
    std::function<void(const QString& section)> select;
    std::function<void()> close;
};

// The walkthrough sheet.
struct WalkthroughHooks {
    std::function<void()> close;
    // Declining the terms: the application's quit rule runs.
    std::function<void()> quit;
};

// How the application makes its views; an empty slot (or a null view) leaves that place
// empty while the window's state still follows every opener and closer.
struct ViewFactories {
    std::function<QWidget*(const ViewContext&, const BrowserHooks&, QWidget* parent)> browser;
    std::function<QWidget*(const ViewContext&, const QString& source, const MediaToolsHooks&, QWidget* parent)>
        mediaTools;
    std::function<QWidget*(const ViewContext&, const SettingsHooks&, QWidget* parent)> settings;
    std::function<QWidget*(const ViewContext&, const WalkthroughHooks&, QWidget* parent)> walkthrough;
};
