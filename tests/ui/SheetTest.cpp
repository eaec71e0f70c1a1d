/*
 * Drives a Sheet through three combinations of dismissable and busy, and checks when a SwitchRow
 * reports a change. Each sheet case tries Escape, then close(), then, with the work over, Escape
 * again or finish(), and ends by checking that the sheet is gone. The steps share one sheet, so
 * each starts from the visibility the previous one left.
 */
#include "ui/Controls.h"
#include "ui/Sheet.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct SheetCase {
    const char* name;
    bool dismissable;
    bool busy;
    bool closesOnEscape;
};

class SheetDismissal : public ::testing::TestWithParam<SheetCase> {};

} // namespace

TEST_P(SheetDismissal, EscapeClosesOnlyAnIdleDismissableSheet)
{
    const SheetCase& c = GetParam();
    QWidget window;
    window.resize(400, 300);
    window.show();
    auto* content = new QWidget;
    QPointer<Sheet> sheet = new Sheet(content, c.dismissable, &window);
    bool busy = c.busy;
    // The sheet gets a callable, not a value, so clearing `busy` further down reaches it without
    // another setBusy().
    sheet->setBusy([&busy] { return busy; });
    sheet->open();
    ASSERT_EQ(Sheet::enclosing(content), sheet.data());

    QTest::keyClick(sheet.data(), Qt::Key_Escape);
    EXPECT_EQ(sheet->isVisible(), !c.closesOnEscape) << c.name;
    sheet->close();
    EXPECT_EQ(sheet->isVisible(), !c.closesOnEscape) << "the close button follows the same rule";

    // Once the work is over, a dismissable sheet lets go; `finish` always does.
    busy = false;
    // Busy takes this branch; Idle is hidden by now and Fixed cannot be dismissed, so it is left
    // to finish() below.
    if (sheet->isVisible() && c.dismissable) {
        QTest::keyClick(sheet.data(), Qt::Key_Escape);
        EXPECT_FALSE(sheet->isVisible());
    }
    if (sheet && sheet->isVisible()) {
        sheet->finish();
        EXPECT_FALSE(sheet->isVisible());
    }
    // No event loop runs here, so the pending deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet) << "a closed sheet deletes itself and its content";
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetDismissal,
                         ::testing::Values(SheetCase{"Idle", true, false, true},
                                           SheetCase{"Busy", true, true, false},
                                           SheetCase{"Fixed", false, false, false}),
                         [](const auto& value) { return std::string(value.param.name); });

TEST(SwitchRow, ReportsOnlyTheUsersChanges)
{
    SwitchRow row(QStringLiteral("Keep active downloads running when closed"));
    QSignalSpy toggled(&row, &SwitchRow::toggled);
    row.setChecked(true);
    EXPECT_TRUE(row.isChecked());
    EXPECT_EQ(toggled.count(), 0);
    row.control()->click();
    ASSERT_EQ(toggled.count(), 1);
    // The row was on, so the click turns it off and the signal carries false.
    EXPECT_FALSE(toggled.at(0).at(0).toBool());
    EXPECT_EQ(row.control()->accessibleName(), row.label()->text());
}
