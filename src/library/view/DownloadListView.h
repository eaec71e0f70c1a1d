#pragma once

#include "library/view/DownloadListLook.h"

#include <QAbstractItemDelegate>
#include <QCache>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

#include "library/Phase.h"

class DownloadListRow;
class DownloadListFilter;
struct Item;
class Library;
class QMenu;

// The scrolling list of rows. A delegate paints every row; only the row under the pointer and
// the row with keyboard focus get real widgets (DownloadListRow), so a long history costs
// painting of the visible rows and nothing else.
class DownloadListView : public QListView {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QUuid&, listlook::Button)> press;
        std::function<void(const QUuid&)> play;
        // A new menu of every action on the item; the view shows and deletes it.
        std::function<QMenu*(const QUuid&)> menu;
        // Return or Space on the current row: its main action.
        std::function<void(const QUuid&)> activate;
        // Delete on the current row: asks to delete it.
        std::function<void(const QUuid&)> remove;
    };

    DownloadListView(DownloadListFilter* filter, Library* library, Actions actions, QWidget* parent = nullptr);
    ~DownloadListView() override;

    DownloadListFilter* filter() const { return m_filter; }
    // Measures every guessed row above `index` first, so the row lands where it belongs.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    listlook::Content content(const QModelIndex& index) const;
    // Whether a live row widget covers this row (the delegate then leaves it alone).
    bool covered(const QModelIndex& index) const;
    // Whether `index` is the current row while the keyboard is in the list (it is drawn so).
    bool showsCurrent(const QModelIndex& index) const;
    // The live row of an item, if it has one.
    DownloadListRow* liveRow(const QUuid& id) const;
    // Makes `index` the row under the pointer; an invalid index clears it.
    void setHovered(const QModelIndex& index);
    void press(const QUuid& id, listlook::Button button) const;
    void play(const QUuid& id) const;
    void popupMenu(const QUuid& id, const QPoint& globalPosition);

    // How long the new bar and status line of a progress event may wait, so that the events
    // of every running row arriving meanwhile are painted in one pass. A row's new phase,
    // height or place is painted at once.
    static constexpr int progressFrame = 200; // milliseconds
    // Whether a progress repaint is waiting for its frame.
    bool progressPending() const { return !m_progress.isEmpty(); }

protected:
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncLive();
    void placeLive();
    void scheduleVisibleCheck();
    void checkVisible();
    void paintProgress();
    // Measures the guessed rows on screen before they are painted, laying out again when a
    // guess was wrong.
    void settleVisible();
    // Measures guessed rows a few milliseconds at a time while the program is idle, so the
    // scroll bar soon matches the real heights.
    void settleSome();
    // The first and last row on screen, or {-1, -1}.
    std::pair<int, int> visibleRows();
    // Whether the whole of the row is on screen.
    bool shown(const QModelIndex& index) const;
    // The first row wholly on screen (the last, with `last`), else one partly there; -1 when
    // none is.
    int rowInView(bool last);
    bool focusInside() const;

    DownloadListFilter* m_filter;
    Library* m_library;
    Actions m_actions;
    mutable listlook::Previews m_previews;
    QPersistentModelIndex m_hovered;
    // Where the pointer is over the rows, while it is.
    std::optional<QPoint> m_pointer;
    QHash<QUuid, DownloadListRow*> m_live;
    QUuid m_menuOpen;
    bool m_syncing = false;
    // The rows on screen at the last check, with the phase they had; a row that appears or
    // changes phase asks the Library to inspect its item.
    QHash<QUuid, Phase> m_onScreen;
    QTimer m_visibleCheck;
    // Rows whose new bar and status line wait for the progress frame.
    QSet<QUuid> m_progress;
    QTimer m_progressTimer;
    QTimer m_settleTimer;
    int m_settleRow = 0;
};

// Paints the rows that have no live widget and sizes every row.
class DownloadListDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    explicit DownloadListDelegate(DownloadListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Re-measures a changed row and asks for a new layout only when its height changed.
    void remeasure(const QModelIndex& index);
    void forget() { m_bases.clear(); }
    // The part of a painted row that can differ from its kept resting picture, in view
    // coordinates; null when the row must be painted whole.
    QRect changedArea(const QModelIndex& index, const QRect& rect) const;

    // A failed row's height is a guess from its message's length until the row is shown
    // (or looked for, or measured in the background): this measures it if it is still a
    // guess and tells whether its height changed, which asks for a new layout.
    bool settle(const QModelIndex& index);
    bool hasEstimates() const { return !m_estimated.isEmpty(); }
    // Whether a layout since the last call guessed a height that nobody measured yet.
    bool takeNewEstimates();

private:
    int rowWidth() const;
    int measure(const QModelIndex& index, bool exact) const;
    int heightOf(const QModelIndex& index, const Item& item) const;

    // Only a failed row's height depends on its text and the width; measuring its wrapped
    // message is the one costly part of a layout, so it is kept until either changes.
    struct Measured {
        int width = 0;
        QString detail;
        QString format;
        int height = 0;
        bool exact = false;
    };

    // The resting picture of recently painted rows without their bar and status line: a
    // progress event then costs one blit, the bar and one line of text.
    struct Base {
        QString signature;
        QPixmap picture;
    };

    DownloadListView* m_view;
    mutable QCache<QUuid, Base> m_bases{64};
    mutable QHash<QUuid, int> m_heights;
    mutable QHash<QUuid, Measured> m_failed;
    // Rows whose height is still a guess.
    mutable QSet<QUuid> m_estimated;
    mutable bool m_newEstimates = false;
    // Measured heights by message, at one width.
    mutable QHash<QString, int> m_shared;
    mutable int m_sharedWidth = -1;
};
