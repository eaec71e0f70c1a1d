#pragma once

#include <QPointer>
#include <QWidget>

// Puts the session's web view into the view tree. The web view belongs to the session's page:
// this only lends it a place, and gives it back (unparented) when it goes.
class ServicePage : public QWidget {
    Q_OBJECT

public:
    explicit ServicePage(QWidget* parent = nullptr);
    ~ServicePage() override;

    void setView(QWidget* view);
    QWidget* view() const { return m_view; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_view;
};
