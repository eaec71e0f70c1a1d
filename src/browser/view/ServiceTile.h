#pragma once

#include "browser/MediaService.h"

#include <QAbstractButton>
#include <QColor>
#include <functional>

// The browser's own colours (of the same values as the window's accent and card colours; the
// hint is a little lighter than the window's secondary text).
namespace browsercolours {
const QColor& green();
const QColor& hint();
const QColor& base();
QColor of(const MediaService::Color& colour);
} // namespace browsercolours

// One button of the service grid: the service's artwork and name.
class ServiceTile : public QAbstractButton {
    Q_OBJECT

public:
    ServiceTile(MediaService service, std::function<void()> show, QWidget* parent = nullptr);

    MediaService service() const { return m_service; }

    QSize sizeHint() const override { return {150, 74}; }
    QSize minimumSizeHint() const override { return {10, 74}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MediaService m_service;
    std::function<void()> m_show;
    bool m_hovering = false;
};
