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
    static const QColor colour = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.09f);
    return colour;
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
    palette.setColor(QPalette::HighlightedText, ink());
    palette.setColor(QPalette::Link, lime());
    palette.setColor(QPalette::LinkVisited, lime().darker(120));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, base.lighter(140));
    return palette;
}

QFont font(int pixelSize, int weight)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    result.setPixelSize(pixelSize);
    result.setWeight(static_cast<QFont::Weight>(weight));
    return result;
}

} // namespace theme
