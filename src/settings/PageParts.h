#pragma once

#include <QString>

class QColor;
class QFont;
class QLabel;
class QVBoxLayout;
class QWidget;

// What the settings pages are made of besides the sheet's own rows and notes.
namespace pageparts {

// An empty page: a vertical stack `spacing` apart, held to the top left; `layout` is its stack.
QWidget* stack(int spacing, QVBoxLayout*& layout);
// A plain text in one font and colour.
QLabel* text(const QString& content, const QFont& font, const QColor& colour);
// A symbol followed by a text, in one colour.
QWidget* symbolLabel(const QString& name, const QString& content, const QFont& font, const QColor& colour);

} // namespace pageparts
