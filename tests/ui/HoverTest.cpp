/*
 * Renders buttons to images before, during and after a simulated hover and compares the pictures.
 * The enter and leave events are sent straight to the control, so no real pointer or visible
 * window is needed.
 */
#include "ui/Controls.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// The same background for each picture, so that two of them differ only where the control drew
// differently.
QImage face(QWidget* control)
{
    QImage image(control->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(theme::ink());
    control->render(&image);
    return image;
}

} // namespace

// The plain buttons light up while the pointer is over them and go back to their resting face
// when it leaves.
TEST(Hover, PlainButtonsLightUpUnderThePointerOnly)
{
    SymbolButton symbol(QStringLiteral("gearshape"), 16, QSize(26, 26));
    MenuButton menu(200);
    menu.setFace(QStringLiteral("Quality"), QStringLiteral("Best"));
    menu.resize(menu.sizeHint());
    for (QWidget* control : {static_cast<QWidget*>(&symbol), static_cast<QWidget*>(&menu)}) {
        SCOPED_TRACE(control->metaObject()->className());
        // Sized by hand because no layout does it here; the pictures take their size from the
        // control.
        control->resize(control->sizeHint());
        const QImage resting = face(control);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(control, &enter);
        EXPECT_NE(face(control), resting);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(control, &leave);
        // Exact equality: nothing of the highlight may stay behind.
        EXPECT_EQ(face(control), resting);
    }
}
