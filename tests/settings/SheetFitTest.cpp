// The settings sheet at its fixed size: every control of a page whole inside it, with no
// scrolling needed, in each state of the tools line.
#include "settings/SettingsFixture.h"

#include "subscriptions/view/SubscriptionView.h"
#include "ui/Sheet.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Every visible control and text of `page`, with its rectangle in the scroll area's viewport.
std::vector<std::pair<QWidget*, QRect>> shownParts(QWidget* page, QWidget* viewport)
{
    std::vector<std::pair<QWidget*, QRect>> parts;
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(page))
            continue;
        if (!qobject_cast<QAbstractButton*>(child) && !qobject_cast<QLabel*>(child) && !qobject_cast<QComboBox*>(child)
            && !qobject_cast<QLineEdit*>(child))
            continue;
        parts.emplace_back(child, QRect(child->mapTo(viewport, QPoint(0, 0)), child->size()));
    }
    return parts;
}

struct ToolsCase {
    const char* name;
    QStringList missing;
};

class GeneralPageFit : public ::testing::TestWithParam<ToolsCase> {};

} // namespace

TEST_P(GeneralPageFit, EveryControlIsWholeWithoutScrolling)
{
    const ToolsCase& c = GetParam();
    SettingsFixture f;
    f.missing = c.missing;
    f.window->show();
    PreferencesView* view = f.open(u"General"_s);
    ASSERT_TRUE(view);
    Sheet* sheet = Sheet::enclosing(view);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(testsupport::waitFor([&] { return sheet->isVisible(); }));
    QApplication::processEvents();
    EXPECT_EQ(sheet->size(), QSize(806, 532));

    QScrollArea* scroll = view->scrollArea();
    QWidget* viewport = scroll->viewport();
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << c.name << ": the page needs scrolling";
    const QRect room = viewport->rect();
    const auto parts = shownParts(view->page(), viewport);
    ASSERT_FALSE(parts.empty());
    for (const auto& [widget, rect] : parts) {
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        EXPECT_TRUE(room.contains(rect)) << c.name << ": " << widget->metaObject()->className() << " \""
                                         << text.toStdString() << "\" at " << rect.y() << "+" << rect.height()
                                         << " of " << room.height();
        // A wrapping text gets the height its lines need at the width it got.
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->wordWrap()) {
            EXPECT_GE(rect.height(), label->heightForWidth(rect.width())) << c.name << ": " << label->text().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, GeneralPageFit,
    ::testing::Values(ToolsCase{"AllReady", {}}, ToolsCase{"ProbeAndDenoMissing", {u"ffprobe"_s, u"deno"_s}},
                      ToolsCase{"AllFourMissing", {u"yt-dlp"_s, u"ffmpeg"_s, u"ffprobe"_s, u"deno"_s}}),
    [](const auto& value) { return std::string(value.param.name); });

// The address field of the subscriptions page shows where it is: its rounded border stands out
// from the page around it.
TEST(SubscriptionsPage, TheAddressFieldHasAVisibleBorder)
{
    // In the application's own look (Fusion, dark palette), put back for the other tests.
    const QPalette palette = QApplication::palette();
    const QString style = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    QApplication::setPalette(theme::darkPalette());
    const auto restore = qScopeGuard([&] {
        QApplication::setPalette(palette);
        QApplication::setStyle(QStyleFactory::create(style));
    });
    SettingsFixture f;
    f.window->show();
    PreferencesView* view = f.open(u"Subscriptions"_s);
    ASSERT_TRUE(view);
    Sheet* sheet = Sheet::enclosing(view);
    ASSERT_TRUE(testsupport::waitFor([&] { return sheet && sheet->isVisible(); }));
    auto* field = view->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), u"Public channel or playlist URL"_s);
    QApplication::processEvents();
    const QImage picture = sheet->grab().toImage();
    const QRect box(field->mapTo(sheet, QPoint(0, 0)), field->size());
    // Down the middle of the left edge: page outside, border on the edge, field inside.
    const int y = box.center().y();
    const QColor page = picture.pixelColor(box.left() - 4, y);
    const QColor inside = picture.pixelColor(box.left() + 4, y);
    int contrast = 0;
    for (int x = box.left(); x <= box.left() + 1; ++x) {
        const QColor edge = picture.pixelColor(x, y);
        contrast = std::max(contrast, std::abs(edge.lightness() - page.lightness()));
    }
    EXPECT_GE(contrast, 25) << "edge barely differs from the page (" << page.name().toStdString() << ")";
    EXPECT_LT(std::abs(inside.lightness() - page.lightness()), contrast);
}
