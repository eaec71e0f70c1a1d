#pragma once

#include <QProxyStyle>

class QStyle;

// The program's look: Fusion, whose few pictures drawn from files are read as PNG by name.
// Left to itself Fusion hands each file to the icon, which guesses its format and so loads
// every image-format plugin (and the JPEG library) to ask each one; the menu bar asks for one
// of those pictures as soon as it exists, so they are read only once an icon is drawn.
// Fusion also marks a menu title only while its menu is open or under the pointer; here the
// title the keyboard is on (Alt, then the arrows) is marked as well.
class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    AppStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
