/*
 * Supplies the colours, style sheet texts, palette and font of a dark interface. Each colour is a
 * static inside its function, built on first call, so it can be used during static initialisation
 * elsewhere and its reference stays valid until exit. Several styles and darkPalette() take their
 * colours from these functions: a change to lime() moves the field's focus border, the highlight
 * and the links together. Other style sheets spell out their rgba values and have to be changed by
 * hand.
 */
#include "ui/Theme.h"

#include <QFont>
#include <QFontDatabase>

namespace theme {

const QColor& lime()
{
    static const QColor colour(121, 228, 69);
    return colour;
}

const QColor& ink()
{
    // Fractions of full intensity, not 0 to 255: this comes to about (19, 22, 23).
    static const QColor colour = QColor::fromRgbF(0.075f, 0.086f, 0.09f);
    return colour;
}

const QColor& muted()
{
    static const QColor colour = QColor::fromRgbF(0.7f, 0.7f, 0.7f);
    return colour;
}

const QColor& panel()
{
    static const QColor colour(32, 33, 36);
    return colour;
}

const QColor& line()
{
    // White at 9% opacity, so it lightens whatever lies beneath it instead of showing one fixed
    // grey.
    static const QColor colour = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.09f);
    return colour;
}

const QColor& white()
{
    static const QColor colour(Qt::white);
    return colour;
}

const QColor& black()
{
    static const QColor colour(Qt::black);
    return colour;
}

const QColor& orange()
{
    static const QColor colour(255, 159, 10);
    return colour;
}

const QColor& orangeHover()
{
    static const QColor colour(255, 189, 80);
    return colour;
}

const QColor& red()
{
    static const QColor colour(255, 69, 58);
    return colour;
}

const QColor& violet()
{
    static const QColor colour = QColor::fromRgbF(0.84f, 0.56f, 1.0f, 1.0f);
    return colour;
}

const QColor& wash()
{
    static const QColor colour = QColor::fromRgbF(1, 1, 1, 0.065f);
    return colour;
}

const QColor& faceText()
{
    static const QColor colour(246, 247, 248);
    return colour;
}

const QColor& knobPressed()
{
    static const QColor colour(220, 220, 220);
    return colour;
}

const QColor& focusRing()
{
    static const QColor colour(255, 255, 255, 230);
    return colour;
}

const QColor& card()
{
    static const QColor colour = QColor::fromRgbF(0.205f, 0.205f, 0.205f);
    return colour;
}

const QColor& cardShadow()
{
    static const QColor colour(0, 0, 0, 84);
    return colour;
}

QString clearTextEditStyle()
{
    return QStringLiteral("QPlainTextEdit { background: transparent; color: white; }");
}

QString scrollBarStyle()
{
    // These rules match vertical bars only. The zero-height line parts remove the arrow buttons,
    // and min-height keeps the handle large enough to grab when the content is very long.
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 14px 2px 14px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 46); border-radius: 4px; min-height: 32px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 82); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

// name() writes #rrggbb and drops the alpha, so a translucent `colour` or `hover` comes out
// opaque. The focus ring does have an alpha, which is why it is spelled out as rgba(255, 255, 255,
// 230).
QString textButtonStyle(const QColor& colour, const QColor& hover)
{
    // The border is there all the time, so that the focus ring costs no room when it shows.
    return QStringLiteral("QPushButton { background: transparent; border: 1px solid transparent;"
                          " border-radius: 4px; padding: 1px 3px; color: %1; }"
                          "QPushButton:hover { color: %2; }"
                          "QPushButton:focus { border-color: %3; }")
        .arg(colour.name(), hover.name(),
             QStringLiteral("rgba(%1, %2, %3, %4)")
                 .arg(focusRing().red())
                 .arg(focusRing().green())
                 .arg(focusRing().blue())
                 .arg(focusRing().alpha()));
}

QString scrollingMenuStyle()
{
    // Makes a menu taller than the screen scroll, where a style might otherwise break it into
    // several columns.
    return QStringLiteral("QMenu { menu-scrollable: 1; }");
}

QString destructiveButtonStyle()
{
    return QStringLiteral("QPushButton { color: %1; font-weight: 600; }").arg(red().name());
}

QString whiteTextStyle()
{
    // Without a selector the rule also reaches the children of the widget it is set on.
    return QStringLiteral("color: white;");
}

QString roundedFieldStyle()
{
    // Focus changes the border's colour but not its width, so the text does not shift.
    return QStringLiteral("QLineEdit { background: rgba(255, 255, 255, 15); border: 1px solid rgba(255, 255, 255, 64);"
                          " border-radius: 6px; padding: 4px 7px; color: white; }"
                          " QLineEdit:focus { border-color: %1; }")
        .arg(lime().name());
}

QPalette darkPalette()
{
    QPalette palette;
    const QColor window = ink();
    const QColor base = panel();
    const QColor text(236, 237, 238);
    const QColor disabledText = QColor::fromRgbF(1, 1, 1, 0.35f);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    // lighter() scales the HSV value by a percentage and darker() divides by it. With the panel's
    // value of 36, 115 gives about 41 here, 125 about 45 for buttons, and darker(110) about 33 for
    // Mid, so the shades follow panel() when it changes.
    palette.setColor(QPalette::AlternateBase, base.lighter(115));
    palette.setColor(QPalette::ToolTipBase, base.lighter(130));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, muted());
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, base.lighter(125));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, base.lighter(170));
    palette.setColor(QPalette::Midlight, base.lighter(140));
    palette.setColor(QPalette::Mid, base.darker(110));
    palette.setColor(QPalette::Dark, window.darker(130));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, lime());
    // Dark text, because the lime behind a selection is bright.
    palette.setColor(QPalette::HighlightedText, ink());
    palette.setColor(QPalette::Link, lime());
    palette.setColor(QPalette::LinkVisited, lime().darker(120));
    // This has to follow the calls above: setColor() without a group writes every group, Disabled
    // included, and would overwrite these dimmed colours.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    // A selection in a disabled widget turns grey instead of lime.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, base.lighter(140));
    return palette;
}

QFont font(int pixelSize, int weight)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Keeps the system font's family but replaces its size, which must be above zero.
    result.setPixelSize(pixelSize);
    // The cast checks nothing, so callers pass numbers on QFont::Weight's own scale.
    result.setWeight(static_cast<QFont::Weight>(weight));
    return result;
}

} // namespace theme
