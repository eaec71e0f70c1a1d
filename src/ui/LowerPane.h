#pragma once

#include <QPointer>
#include <QWidget>

// The lower pane of the main window: holds one content view (the download list or the
// service browser), shows it inside a rounded rectangle and outlines it with a hairline.
class LowerPane : public QWidget {
    Q_OBJECT

public:
    explicit LowerPane(QWidget* parent = nullptr);

    // Replaces the content; the previous view and its state are destroyed once control returns
    // to the event loop. Null empties the pane.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_content;
    QWidget* m_frame;
};
