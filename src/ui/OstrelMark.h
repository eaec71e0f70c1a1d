#pragma once

#include <QImage>
#include <QWidget>

// The logo, a square of `size` points, from the resource "Mark.png"; without it the view draws
// nothing and takes no space. Where a copy drawn at the needed pixel size ships beside it
// ("Mark-32.png"), that small copy is what gets decoded.
class OstrelMark : public QWidget {
    Q_OBJECT

public:
    explicit OstrelMark(int size, QWidget* parent = nullptr);

    int markSize() const { return m_size; }
    // Whether the resource "Mark.png" is there and reads as a PNG image.
    static bool present();
    // The decoded resource, or a null image.
    static QImage image();
    // The logo for a square of `pixels` device pixels: the copy shipped at that size, else the
    // resource itself; a null image without the resource.
    static QImage image(int pixels);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
};
