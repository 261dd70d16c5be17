/*
 * Checks an editor for the rows of the active tab against the store behind it, in both directions.
 * Edits made through the widgets must reach the store, be saved once and be announced once, while
 * changes made directly in the store must appear in the list without an announcement. TabRowsWorld
 * adds the view to the shared settings world and reads the row kinds twice, from the store and
 * from the widgets, so that a test can compare the two.
 */
#include "settings/TabRowsSettingsView.h"

#include "settings/SettingsWorld.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// The editor's view over a store holding the given tabs.
class TabRowsWorld : public SettingsWorld {
public:
    // The base class is built first, so the context and callbacks exist when the view takes them;
    // the view, a member of the derived class, is also destroyed before them.
    TabRowsWorld(const std::vector<TabSpec>& tabs, std::optional<int> activeTab)
        : SettingsWorld({.tabs = tabs, .activeTab = activeTab})
        , view(std::make_unique<TabRowsSettingsView>(context, callbacks))
    {
    }

    std::vector<TabRowType> storedTypes() const
    {
        std::vector<TabRowType> types;
        for (const auto& row : store.activeTab()->rows.get())
            types.push_back(row->type.get());
        return types;
    }
    // The kinds the list shows, in its order.
    std::vector<TabRowType> shownTypes() const
    {
        std::vector<TabRowType> types;
        QListWidget* list = view->rowList();
        for (int position = 0; position < list->count(); ++position) {
            // The kind is read from the picker inside each row's widget, so this checks what the
            // user sees and not the list model's own data.
            auto* picker = list->itemWidget(list->item(position))->findChild<QComboBox*>(QStringLiteral("rowType"));
            types.push_back(static_cast<TabRowType>(picker->currentData().toInt()));
        }
        return types;
    }
    // Ask again after an edit and do not keep the pointer, as the list may have replaced its row
    // widgets.
    QWidget* rowView(int position) const { return view->rowList()->itemWidget(view->rowList()->item(position)); }
    QString activeTabLine() const { return view->findChild<QLabel*>(QStringLiteral("activeTab"))->text(); }
    int configsChanged() const { return calls("configsChanged"); }

    std::unique_ptr<TabRowsSettingsView> view;
};

TEST(TabRowsEditorTest, NamesTheActiveTabByNameElseByItsPosition)
{
    struct TitleCase {
        const char* name;
        std::vector<TabSpec> tabs;
        std::optional<int> active;
        std::function<QString(const Localization&)> title;
    };
    // Positions are counted from one in the title, so index 2 gives 3. An active position of -1
    // makes the world remember an id that no tab has; the editor then falls back to the first tab,
    // which is untitled and therefore gets number 1.
    const TitleCase cases[] = {
        {"named", {{"Home", {}}, {"Work", {}}}, 1, [](const Localization&) { return QStringLiteral("Work"); }},
        {"untitled third tab", {{"Home", {}}, {"Work", {}}, {"", {}}}, 2,
            [](const Localization& l) { return l.localizedString(QStringLiteral("panelTab.untitled %lld"), 3); }},
        {"active tab naming no tab", {{"", {}}, {"Work", {}}}, -1,
            [](const Localization& l) { return l.localizedString(QStringLiteral("panelTab.untitled %lld"), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TabRowsWorld world(c.tabs, c.active);
        const QString title = c.title(world.localization);
        EXPECT_EQ(world.view->editor().tabTitle(), title);
        EXPECT_EQ(world.activeTabLine(), world.localization.localizedString(QStringLiteral("settings.tabRows.activeTab %@"), title));
    }
    // The cases above compare one localized string with another and would pass even with the key
    // missing from the table. This pins the actual text.
    EXPECT_EQ(Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 3), "Tab 3");
}

TEST(TabRowsEditorTest, FollowsTheStoresActiveTabItsNameAndRows)
{
    TabRowsWorld world({{"Home", {TabRowType::applications}}, {"", {TabRowType::clipboard, TabRowType::folder}}}, 0);
    EXPECT_EQ(world.shownTypes(), (std::vector {TabRowType::applications}));

    // The view was built while the first tab was active, so it has to follow the selection without
    // being rebuilt.
    world.store.selectTab(world.store.tabs()[1]->id);
    EXPECT_EQ(world.view->editor().tabTitle(), world.localization.localizedString(QStringLiteral("panelTab.untitled %lld"), 2));
    EXPECT_EQ(world.shownTypes(), (std::vector {TabRowType::clipboard, TabRowType::folder}));

    world.store.renameTab(world.store.tabs()[1]->id, QStringLiteral("Work"));
    EXPECT_EQ(world.activeTabLine(),
        world.localization.localizedString(QStringLiteral("settings.tabRows.activeTab %@"), QStringLiteral("Work")));
    // The rows go from clipboard and folder to shelf and folder, then to shelf alone; both changes
    // bypass the editor.
    world.store.changeRowType(world.store.activeTab()->rows.get()[0]->id, TabRowType::shelf);
    world.store.removeRow(world.store.activeTab()->rows.get()[1]->id);
    EXPECT_EQ(world.shownTypes(), (std::vector {TabRowType::shelf}));
    EXPECT_EQ(world.configsChanged(), 0) << "edits made elsewhere are not the editor's to announce";
}

TEST(TabRowsEditorTest, EachEditGoesThroughTheStoreSavesAndAnnouncesOnce)
{
    using Type = TabRowType;
    struct EditCase {
        const char* name;
        std::function<void(TabRowsWorld&)> edit;
        std::vector<Type> expected;
    };
    // Each case starts from applications, clipboard, folder. Adding appends customItems. The move
    // uses Qt's convention that the destination is counted before the row is taken out: row 0
    // moved to 3 lands behind the last row and gives clipboard, folder, applications.
    const EditCase cases[] = {
        {"add", [](TabRowsWorld& world) { world.view->findChild<QPushButton*>(QStringLiteral("addTabRow"))->click(); },
            {Type::applications, Type::clipboard, Type::folder, Type::customItems}},
        {"remove", [](TabRowsWorld& world) { world.rowView(1)->findChild<QToolButton*>(QStringLiteral("removeTabRow"))->click(); },
            {Type::applications, Type::folder}},
        {"retype",
            [](TabRowsWorld& world) {
                auto* picker = world.rowView(2)->findChild<QComboBox*>(QStringLiteral("rowType"));
                const int plugins = picker->findData(static_cast<int>(Type::plugins));
                picker->setCurrentIndex(plugins);
                // Qt emits activated for a choice by the user and not for setCurrentIndex, so the
                // test has to emit it to stand for that choice.
                emit picker->activated(plugins);
            },
            {Type::applications, Type::clipboard, Type::plugins}},
        // What the list does when a dragged row is dropped below the last one.
        {"move", [](TabRowsWorld& world) { world.view->rowList()->model()->moveRow({}, 0, {}, 3); },
            {Type::clipboard, Type::folder, Type::applications}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case starts the counts at zero, so the 1 expected below belongs to
        // this edit alone.
        TabRowsWorld world({{"Home", {Type::applications, Type::clipboard, Type::folder}}}, 0);
        c.edit(world);
        EXPECT_EQ(world.storedTypes(), c.expected);
        EXPECT_EQ(world.shownTypes(), c.expected);
        EXPECT_EQ(world.saves(), 1);
        EXPECT_EQ(world.configsChanged(), 1);
    }
}

TEST(TabRowsEditorTest, ChoosingTheSameKindOrAnEmptyTabChangesNothing)
{
    TabRowsWorld world({{"Home", {}}, {"Work", {TabRowType::folder}}}, 0);
    EXPECT_EQ(world.view->rowList()->count(), 0);
    // A tab without rows must still offer the button, or the user could not give it a first one.
    EXPECT_TRUE(world.view->findChild<QPushButton*>(QStringLiteral("addTabRow")));

    world.store.selectTab(world.store.tabs()[1]->id);
    // Reset so that the count covers the choice below and not the tab selection above.
    world.storage->saves = 0;
    auto* picker = world.rowView(0)->findChild<QComboBox*>(QStringLiteral("rowType"));
    EXPECT_EQ(picker->count(), 12);
    EXPECT_EQ(picker->itemText(0), world.localization.localizedString(QStringLiteral("tabRow.applications")));
    // The user opens the picker and takes the kind already set. The signal arrives as for a real
    // change, so the editor has to compare the kinds itself to avoid a needless save and
    // announcement.
    emit picker->activated(picker->currentIndex());
    EXPECT_EQ(world.saves(), 0);
    EXPECT_EQ(world.configsChanged(), 0);
}

} // namespace
