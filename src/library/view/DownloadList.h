#pragma once

#include "library/Item.h"
#include "library/LibraryTab.h"
#include "window/Views.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class DownloadListCard;
class DownloadListFilterRow;
class DownloadListToolbar;
class DownloadListView;
class Library;
class QMenu;

// The lower pane of the main window: the filtered and sorted list of every job, with its
// toolbar, completion card and empty state. It reaches the window only through its hooks.
// The window makes a new one whenever the list's view state must start afresh.
class DownloadList : public QWidget {
    Q_OBJECT

public:
    // Dialogs answer the delete confirmation; the desktop opens, reveals and copies.
    DownloadList(const ViewContext& context, ListHooks hooks, QWidget* parent = nullptr);
    ~DownloadList() override;

    // Shown to the user and used as the values of `order` and `status`.
    static const QStringList& orderNames();
    static const QStringList& statusNames();

    // The view state; it starts afresh with every new list.
    LibraryTab tab() const;
    QString search() const;
    bool searching() const;
    QString order() const;
    QString status() const;
    void setTab(LibraryTab tab);
    void setSearch(const QString& search);
    void setSearching(bool searching);
    void setOrder(const QString& order);
    void setStatus(const QString& status);

    // The ids of the rows shown, in display order.
    QList<QUuid> rows() const;
    // The action menu of one item (also its row's context menu); the caller owns it.
    QMenu* actions(const QUuid& id, QWidget* parent = nullptr);
    // Play and Show in Finder, as the row and its menu run them.
    void play(const QUuid& id);
    void showInFinder(const QUuid& id);

    // How long the completion card stays; 5 seconds unless a test shortens it.
    void setNoticeDelay(std::chrono::milliseconds delay);

    DownloadListToolbar* toolbar() const;
    DownloadListFilterRow* filterRow() const;
    DownloadListView* view() const;
    DownloadListCard* card() const;
    // The empty state, present while no row is shown.
    QWidget* emptyState() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
