/*
 * Measures focus rings from rendered pixels instead of trusting style settings. Each control is
 * drawn once with the focus and once without, over the theme's ink colour. The switch and check
 * box are judged by brightness at their left edge, the buttons by the best contrast between the
 * two pictures. The window must be active first, because a widget has the focus only in an active
 * window.
 */
#include "ui/ActionStyle.h"
#include "ui/Controls.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

// Filled before rendering, so transparent parts of the control show the dark theme colour and not
// uninitialised pixels.
QImage picture(QWidget* control)
{
    QImage image(control->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(theme::ink());
    control->render(&image);
    return image;
}

// The brightest pixel along the control's left edge, where only a focus ring is drawn.
int edgeBrightness(QWidget* control)
{
    // Looks at the two leftmost columns over the full height and keeps the highest grey value,
    // from 0 to 255.
    const QImage image = picture(control);
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 2; ++x)
            brightest = std::max(brightest, qGray(image.pixel(x, y)));
    return brightest;
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. Black
// gives 0 and white gives 1.
double luminance(QRgb pixel)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

// The largest contrast (WCAG ratio) between a pixel the focus ring changed and what was there
// without it.
double ringContrast(const QImage& focused, const QImage& unfocused)
{
    // Pixels the ring leaves alone have ratio 1, so they never raise the result. White against
    // black would give 1.05 / 0.05 = 21. Both pictures must have the same size, since the focused
    // one sets the bounds for reading both.
    double best = 1;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x) {
            const double a = luminance(focused.pixel(x, y));
            const double b = luminance(unfocused.pixel(x, y));
            // The lighter value is put on top, so a ring darker than its background counts as much
            // as a lighter one.
            best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
        }
    return best;
}

} // namespace

TEST(FocusRing, SwitchAndCheckBoxShowTheirFocusOnTheDarkTheme)
{
    QWidget window;
    window.setPalette(theme::darkPalette());
    auto* row = new QHBoxLayout(&window);
    auto* toggle = new Switch(&window);
    toggle->setChecked(true);
    auto* box = new CheckBox(QStringLiteral("Playlist"), &window);
    row->addWidget(toggle);
    row->addWidget(box);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (QWidget* control : {static_cast<QWidget*>(toggle), static_cast<QWidget*>(box)}) {
        SCOPED_TRACE(control->metaObject()->className());
        // Given as if by Tab, since a control may treat focus from the keyboard differently from
        // focus by mouse.
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        const int focused = edgeBrightness(control);
        control->clearFocus();
        // The second reading shows that the brightness came from the ring: without it the same
        // edge must be dark.
        const int unfocused = edgeBrightness(control);
        EXPECT_GT(focused, 180) << "a ring that stands out";
        EXPECT_LT(unfocused, 60) << "the ring has room of its own: nothing else is drawn there";
    }
}

// Every kind of button a keyboard user meets: its ring stands out from what is under it at
// least 3:1, on the lime face too.
TEST(FocusRing, ButtonsShowTheirFocusClearly)
{
    QWidget window;
    window.setPalette(theme::darkPalette());
    auto* row = new QHBoxLayout(&window);
    auto* primary = new ActionButton(QStringLiteral("Paste Link"), QString(), true, &window);
    auto* secondary = new ActionButton(QStringLiteral("Clear"), QString(), false, &window);
    auto* text = new QPushButton(QStringLiteral("Skip"), &window);
    text->setFlat(true);
    text->setStyleSheet(theme::textButtonStyle(theme::white(), theme::lime()));
    const std::initializer_list<QPushButton*> buttons = {primary, secondary, text};
    for (QPushButton* button : buttons) {
        button->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(button);
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Taken once the window is up and the layout has sized the button, to be compared after focus
    // has come and gone.
    const QSize textSize = text->size();
    for (QPushButton* button : buttons) {
        SCOPED_TRACE(button->text().toStdString());
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        // The focused picture has to be kept before clearFocus, as the ring is gone afterwards.
        const QImage focused = picture(button);
        button->clearFocus();
        EXPECT_GE(ringContrast(focused, picture(button)), 3.0);
    }
    EXPECT_EQ(text->size(), textSize) << "the ring changed the button's size";
}
