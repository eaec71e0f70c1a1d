#pragma once

#include "library/view/DownloadListLook.h"
#include "ui/HoverButton.h"

#include <QAbstractButton>
#include <QPersistentModelIndex>
#include <QWidget>

class DownloadListView;

// One button of a live row, drawn exactly as the delegate draws it at rest.
class DownloadListRowButton : public HoverButton<QAbstractButton> {
    Q_OBJECT

public:
    DownloadListRowButton(listlook::Button kind, QWidget* parent);

    listlook::Button kind() const { return m_kind; }
    void place(const listlook::Placed& placed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    listlook::Button m_kind;
    listlook::Placed m_placed;
};

// The thumbnail of a live row: plays a saved file.
class DownloadListThumbnail : public HoverButton<QAbstractButton> {
    Q_OBJECT

public:
    explicit DownloadListThumbnail(QWidget* parent);
    void setContent(const listlook::Content& content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    listlook::Content m_content;
};

// The real widgets of the one row under the pointer (or with focus): the same picture as the
// delegate paints, with buttons that take clicks, keyboard focus and tooltips.
class DownloadListRow : public QWidget {
    Q_OBJECT

public:
    DownloadListRow(const QPersistentModelIndex& index, DownloadListView* view);

    QUuid id() const { return m_content.id; }
    QPersistentModelIndex index() const { return m_index; }
    const listlook::Content& content() const { return m_content; }
    // Re-reads the item: text, buttons and their states.
    void refresh();

    DownloadListThumbnail* thumbnail() const { return m_thumbnail; }
    // The phase buttons and the more-actions button, in row order.
    QList<DownloadListRowButton*> buttons() const { return m_buttons; }
    DownloadListRowButton* button(listlook::Button kind) const;
    // Whether Tab stops at the row's thumbnail and buttons: only on the keyboard's row. A row
    // that is live because the pointer is over it is for the pointer alone.
    void setKeyboard(bool keyboard);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void arrange();

    QPersistentModelIndex m_index;
    DownloadListView* m_view;
    listlook::Content m_content;
    listlook::Geometry m_geometry;
    DownloadListThumbnail* m_thumbnail;
    QList<DownloadListRowButton*> m_buttons;
    bool m_keyboard = false;
};
