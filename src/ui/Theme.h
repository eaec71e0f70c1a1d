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

// The dark Fusion palette the application uses whatever the desktop theme is.
QPalette darkPalette();

// The desktop's sans-serif font at a pixel size and weight.
QFont font(int pixelSize, int weight = 400);

} // namespace theme
