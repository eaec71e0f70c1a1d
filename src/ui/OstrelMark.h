#pragma once

#include <QImage>
#include <QWidget>

// The logo, a square of `size` points, from the resource "Mark.png"; without it the view draws
// nothing and takes no space.
class OstrelMark : public QWidget {
    Q_OBJECT

public:
    explicit OstrelMark(int size, QWidget* parent = nullptr);

    int markSize() const { return m_size; }
    // Whether the resource "Mark.png" is there and decodes.
    static bool present();
    // The decoded resource, or a null image.
    static QImage image();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
};
