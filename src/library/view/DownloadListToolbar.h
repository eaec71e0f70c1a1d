#pragma once

#include "library/LibraryTab.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class SymbolButton;

// One tab of the list toolbar: its title (and the sparkles mark), with the lime capsule under
// the selected one. The selected tab is the checked one of an exclusive row, so assistive
// tools hear which it is; only the list selects, a click or a Toggle asks it to.
class DownloadListTab : public QAbstractButton {
    Q_OBJECT

public:
    DownloadListTab(LibraryTab tab, QWidget* parent);

    LibraryTab tab() const { return m_tab; }
    bool selected() const { return isChecked(); }
    void setSelected(bool selected);
    bool marked() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void nextCheckState() override {}

private:
    LibraryTab m_tab;
    // The ring shows only when the keyboard brought focus here, not on a window's first focus.
    bool m_keyboardFocus = false;
};

// The strip over the list: tabs, the row count, the search toggle, the sort and filter menu
// and the queue menu. It keeps no state but the tab shown; the list sets what it shows and
// fills the menus when they open.
class DownloadListToolbar : public QWidget {
    Q_OBJECT

public:
    explicit DownloadListToolbar(QWidget* parent = nullptr);

    void setTab(LibraryTab tab);
    void setCount(int count);
    void setSearching(bool searching);
    // Lime while a sort order or status filter other than the initial one is chosen.
    void setFiltered(bool filtered);

    DownloadListTab* tabButton(LibraryTab tab) const;
    QLabel* count() const { return m_count; }
    SymbolButton* sortButton() const { return m_sort; }
    SymbolButton* queueButton() const { return m_queue; }
    QMenu* sortMenu() const { return m_sortMenu; }
    QMenu* queueMenu() const { return m_queueMenu; }

signals:
    void tabClicked(LibraryTab tab);
    void searchToggled();

private:
    QList<DownloadListTab*> m_tabs;
    LibraryTab m_tab = LibraryTab::all;
    QLabel* m_count;
    SymbolButton* m_search;
    SymbolButton* m_sort;
    SymbolButton* m_queue;
    QMenu* m_sortMenu;
    QMenu* m_queueMenu;
};

// The row under the toolbar: the search field, the active status filter and a paused queue.
class DownloadListFilterRow : public QWidget {
    Q_OBJECT

public:
    explicit DownloadListFilterRow(QWidget* parent = nullptr);

    void setSearching(bool searching);
    void setSearch(const QString& text);
    void setStatus(const QString& status, bool filtered);
    void setPaused(bool paused);
    // Whether anything keeps the row on screen.
    bool wanted() const { return m_searching || m_filtered || m_paused; }

    QLineEdit* field() const { return m_field; }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* statusButton() const { return m_status; }
    QPushButton* resumeButton() const { return m_resume; }

signals:
    void searchEdited(const QString& text);
    void done();
    void statusCleared();
    void resume();

private:
    QLineEdit* m_field;
    QPushButton* m_done;
    QPushButton* m_status;
    QPushButton* m_resume;
    bool m_searching = false;
    bool m_filtered = false;
    bool m_paused = false;
};
