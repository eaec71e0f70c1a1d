#pragma once

#include "library/view/DownloadList.h"
#include "ui/Clock.h"

#include <QPointer>
#include <optional>

class DownloadListModel;
class DownloadListFilter;
class QLabel;
class QStackedLayout;
class ActionButton;
class DesktopService;
class Dialogs;
class SymbolView;

// The list's parts and view state, shared by DownloadList.cpp and DownloadListActions.cpp.
struct DownloadList::Private {
    DownloadList* q = nullptr;
    Library* model = nullptr;
    ListHooks callbacks;
    std::shared_ptr<DesktopService> desktop;
    std::shared_ptr<Dialogs> dialogs;

    DownloadListModel* items = nullptr;
    DownloadListFilter* filter = nullptr;

    // View state; the filters themselves live in `filter`.
    bool searching = false;
    bool prompt = false;
    std::optional<Item> removal;

    DownloadListToolbar* toolbar = nullptr;
    DownloadListFilterRow* filterRow = nullptr;
    QWidget* content = nullptr;
    QStackedLayout* stack = nullptr;
    DownloadListView* view = nullptr;
    QWidget* empty = nullptr;
    QLabel* emptyHeadline = nullptr;
    ActionButton* emptyButton = nullptr;
    DownloadListCard* card = nullptr;

    std::shared_ptr<Clock> clock;
    std::unique_ptr<Clock::Timer> noticeTimer;
    QUuid noticeId;
    std::chrono::milliseconds noticeDelay{5000};

    void build();
    void refresh();
    void refreshEmpty();
    void placeCard();
    void noticeChanged();
    void noticeExpired();
    void clickTab(LibraryTab tab);
    void toggleSearch();
    void togglePause();
    void fillSortMenu();
    void fillQueueMenu();
    bool anyFinished() const;
    void confirmDelete(const std::optional<Item>& removal);
    void emptyAction();

    // Row actions (DownloadListActions.cpp).
    void press(const QUuid& id, int button);
    void retry(const QUuid& id);
    // Return or Space on a row: play a saved one, retry a failed or stopped one.
    void activate(const QUuid& id);
    // Runs `action`; when the keyboard was in the list and lost its place, puts it back.
    void keepKeyboard(const std::function<void()>& action);
    void play(const QUuid& id);
    void showInFinder(const QUuid& id);
    QMenu* actions(const QUuid& id, QWidget* parent);
};
