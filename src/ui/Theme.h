#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

// The shared look of the main window, the download list, the settings and the walkthrough.
// Every value is built once, on first use, and never changes.
namespace theme {

// Accent: the window's tint, primary buttons, selected controls (#79E445).
const QColor& lime();
// Window background and text on lime.
const QColor& ink();
// Secondary text and icons (white level 0.7).
const QColor& muted();
// Card and sidebar backgrounds (#202124).
const QColor& panel();
// Hairlines and outlines: white at opacity 0.09.
const QColor& line();

// Text and symbols on the dark surfaces.
const QColor& white();
// Shades over images.
const QColor& black();
// The system orange of a dark appearance: failures and the missing-tools button.
const QColor& orange();
// The missing-tools button under the pointer.
const QColor& orangeHover();
// The system red of a dark appearance: what destroys something.
const QColor& red();
// The Media Tools accent of the list's rows.
const QColor& violet();
// The composer card: white at opacity 0.065.
const QColor& wash();
// An option menu's face at rest (under the pointer it is white).
const QColor& faceText();
// A switch's knob while pressed.
const QColor& knobPressed();
// The keyboard focus ring around a control on the dark surfaces.
const QColor& focusRing();
// The completion card and its shadow.
const QColor& card();
const QColor& cardShadow();

// Style sheets, for the few widgets whose parts only a style sheet reaches.
// A text editor drawn straight on its card.
QString clearTextEditStyle();
// A slim vertical scroll bar over a panel.
QString scrollBarStyle();
// A bezel-less text button in `colour`, `hover` under the pointer.
QString textButtonStyle(const QColor& colour, const QColor& hover);
// A menu taller than the screen scrolls instead of opening more columns, so its entries keep
// their order top to bottom.
QString scrollingMenuStyle();
// A dialog button that destroys something.
QString destructiveButtonStyle();
// A label in white whatever the palette says.
QString whiteTextStyle();
// A text field with a rounded border that stands out from the dark page, lime while it has
// the keyboard.
QString roundedFieldStyle();

// The dark Fusion palette the application uses whatever the desktop theme is.
QPalette darkPalette();

// The desktop's sans-serif font at a pixel size and weight.
QFont font(int pixelSize, int weight = 400);

} // namespace theme
