#include "ui/Controls.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The brightest pixel along the control's left edge, where only a focus ring is drawn.
int edgeBrightness(QWidget* control)
{
    QImage image(control->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(theme::ink());
    control->render(&image);
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        brightest = std::max(brightest, qGray(image.pixel(1, y)));
    return brightest;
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
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        const int focused = edgeBrightness(control);
        control->clearFocus();
        const int unfocused = edgeBrightness(control);
        EXPECT_GT(focused, 180) << "a ring that stands out";
        EXPECT_LT(unfocused, 60) << "the ring has room of its own: nothing else is drawn there";
    }
}
