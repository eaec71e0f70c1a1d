// The download list as assistive tools see and drive it: which tab is selected, what the
// search field is called, and texts that reach them without markup.
#include "engine/RealParts.h"
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "library/view/DownloadList.h"
#include "library/view/DownloadListRow.h"
#include "library/view/DownloadListToolbar.h"
#include "support/IdleTransfer.h"
#include "support/TestSupport.h"
#include "support/ui/Accessibility.h"
#include "support/ui/ManualClock.h"
#include "support/ui/RecordingDesktop.h"
#include "support/ui/ScriptedDialogs.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A list over a library with one saved entry, which records the pages it asks to show.
struct ListFixture {
    // Declared first so that it is destroyed last: the list goes before the library it reads
    // through a raw pointer, and the library goes before the folder that holds its history file.
    testsupport::TempDir dir;
    std::unique_ptr<Library> library;
    std::unique_ptr<DownloadList> list;
    QStringList shown;

    ListFixture()
    {
        Library::Session session;
        Item item;
        item.id = QUuid::createUuid();
        item.link = QStringLiteral("https://www.youtube.com/watch?v=id000000001");
        item.title = QStringLiteral("plain");
        item.phase = Phase::saved;
        session.items = {item};
        // The file has to be written before the Library is made on its path, because the saved
        // entry reaches the library by being loaded from there.
        dir.write(QStringLiteral("history.json"), historyfile::encode(session));
        Library::Environment environment;
        environment.make = testsupport::idleFactory();
        environment.probe = engine::mediaProbe({QStringLiteral("/usr/bin")});
        library = std::make_unique<Library>(dir.file(QStringLiteral("history.json")), environment);
        ListHooks callbacks;
        // The hook keeps a pointer to this fixture, so a fixture must stay where it was built for
        // as long as its list lives; the tests hold it as a local.
        callbacks.show = [this](const QString& page) { shown.append(page); };
        ViewContext context;
        context.library = library.get();
        context.dialogs = std::make_shared<testsupport::ScriptedDialogs>();
        context.desktop = std::make_shared<testsupport::RecordingDesktop>();
        context.clock = std::make_shared<testsupport::ManualClock>();
        list = std::make_unique<DownloadList>(context, callbacks);
        list->resize(1000, 640);
        list->show();
        QCoreApplication::processEvents();
    }

    // Asks the accessibility interface of each tab button, not the list, which tabs are checked.
    // The names of all checked tabs come back, so comparing with a one-name list fails both when
    // none is checked and when two are.
    QStringList checkedTabs() const
    {
        QStringList names;
        for (const LibraryTab tab : allLibraryTabs()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list->toolbar()->tabButton(tab));
            // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that
            // returns a value.
            EXPECT_EQ(face->role(), QAccessible::RadioButton);
            if (face->state().checked)
                names.append(face->text(QAccessible::Name));
        }
        return names;
    }
};

} // namespace

TEST(DownloadListAccessibility, TheSelectedTabIsTheCheckedOneAndToggleAsksAsAClickDoes)
{
    ListFixture f;
    EXPECT_EQ(f.checkedTabs(), QStringList{QStringLiteral("All")});

    struct Step {
        // The last field is the tab expected after the step. It differs from the tab acted on only
        // where the list refuses the switch.
        const char* name;
        LibraryTab tab;
        bool toggle;
        LibraryTab shown;
    };
    // The steps share one list and run in order, each starting from the tab the one before left.
    // Toggle on Subscriptions therefore expects Audio, which the two clicks before it selected.
    const Step steps[] = {
        {"Toggle on Video", LibraryTab::video, true, LibraryTab::video},
        {"Toggle on the tab shown", LibraryTab::video, true, LibraryTab::video},
        {"a click on Audio", LibraryTab::audio, false, LibraryTab::audio},
        {"a click on the tab shown", LibraryTab::audio, false, LibraryTab::audio},
        // Nothing is followed: the settings open and the tab stays.
        {"Toggle on Subscriptions", LibraryTab::subscriptions, true, LibraryTab::audio},
        {"Toggle on Processed", LibraryTab::processed, true, LibraryTab::processed},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        DownloadListTab* button = f.list->toolbar()->tabButton(step.tab);
        // Fatal, because a step that was not carried out would make the expectations of the later
        // steps meaningless.
        ASSERT_TRUE(testsupport::choose(button, step.toggle));
        EXPECT_EQ(f.list->tab(), step.shown);
        EXPECT_EQ(f.checkedTabs(), QStringList{toString(step.shown)});
        EXPECT_TRUE(f.list->toolbar()->tabButton(step.shown)->selected());
    }
    // One entry after six steps: the Subscriptions step asked for its page once and no other step
    // asked for one.
    EXPECT_EQ(f.shown, QStringList{QStringLiteral("Subscriptions")});
}

TEST(DownloadListAccessibility, TheSearchFieldIsNamedByItsPlaceholder)
{
    ListFixture f;
    // The field sits in the filter row, which is shown only on demand, so searching is switched on
    // before its visibility is checked.
    f.list->setSearching(true);
    QLineEdit* field = f.list->filterRow()->field();
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name),
              QStringLiteral("Search titles, creators, formats or links"));
}

TEST(DownloadListAccessibility, TheThumbnailTipReachesAssistiveToolsWithoutMarkup)
{
    QWidget holder;
    // Made after its parent, so it is destroyed first and leaves the parent's child list. In the
    // other order the parent would delete an object that lives on the stack.
    DownloadListThumbnail thumbnail(&holder);
    listlook::Content content;
    content.thumbnailTip = QStringLiteral("1.6% of <b> & more");
    thumbnail.setContent(content);
    // Qt falls back on the tooltip when a widget has no description of its own, and the tooltip
    // here is escaped. Comparing with the raw text, which holds both a tag and an ampersand,
    // catches that fallback.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&thumbnail)->text(QAccessible::Description), content.thumbnailTip);
    // The tooltip still shows it literally.
    EXPECT_TRUE(thumbnail.toolTip().contains(QStringLiteral("&lt;b&gt;")));
}
