/*
 * Checks the state behind a tab bar without any widget: titles, hints, menus, renaming, symbol
 * picking and hover. ModelWorld gives the model a few tabs and callbacks that write each request
 * down as text, so a test acts on the model and compares the recorded calls. The model asks for
 * changes through these callbacks and does not change the tab list itself; new lists reach it
 * through setTabs. Opening the symbol picker is put off to the ManualExecutor, so those tests must
 * run it before the picker counts as open.
 */
#include "panel/TabBarModel.h"

#include "model/PanelTab.h"
#include "rowviews/TabSymbolPicker.h"
#include "runtime/ManualExecutor.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace lumenfly;

namespace {

// For keys without a number in them; titles and hints that carry one call localizedString with the
// number directly.
QString text(const char* key)
{
    return Localization().localizedString(QString::fromLatin1(key));
}

// Tabs named "T1", "T2", ... but the third, which has no name.
std::vector<std::shared_ptr<PanelTab>> makeTabs(int count)
{
    std::vector<std::shared_ptr<PanelTab>> tabs;
    for (int index = 0; index < count; ++index) {
        const QString name = index == 2 ? QString() : QStringLiteral("T%1").arg(index + 1);
        tabs.push_back(std::make_shared<PanelTab>(QUuid::createUuid(), name));
    }
    return tabs;
}

// Turns a menu into a flat list in which "-" stands for a separator, so one comparison covers the
// entries, their order and their grouping.
std::vector<QString> identifiers(const Menu& menu)
{
    std::vector<QString> found;
    for (const MenuItem& item : menu.items)
        found.push_back(item.isSeparator ? QStringLiteral("-") : item.identifier);
    return found;
}

// Returns a pointer into the menu's own items, or null when the identifier is absent, so the menu
// has to outlive its use. Passing a temporary menu works as long as the handler is called in the
// same expression, since the temporary lives until that expression ends.
const MenuItem* entry(const Menu& menu, const char* identifier)
{
    for (const MenuItem& item : menu.items) {
        if (item.identifier == QLatin1String(identifier))
            return &item;
    }
    return nullptr;
}

// A bar's model over a few tabs, recording what it asks of the panel by tab position.
struct ModelWorld {
    // Needs at least one tab, because the first one is made active.
    explicit ModelWorld(int count = 3) : tabs(makeTabs(count))
    {
        TabBarModel::Callbacks callbacks;
        callbacks.onSelect = [this](QUuid id) { calls.push_back("select " + position(id)); };
        callbacks.onAdd = [this] { calls.push_back("add"); };
        callbacks.onRename = [this](QUuid id, const QString& name) {
            calls.push_back("rename " + position(id) + " '" + name.toStdString() + "'");
        };
        callbacks.onDelete = [this](QUuid id) { calls.push_back("delete " + position(id)); };
        // Runs inside pickSymbol, which lets it record whether the model still counts the picker
        // as open at that moment.
        callbacks.onSetSymbol = [this](QUuid id, const std::optional<QString>& symbol) {
            // The picker is still open for the tab while its symbol is set.
            const bool stillPicking = model->pickingSymbolFor() == id;
            calls.push_back("symbol " + position(id) + " " + symbol.value_or(QStringLiteral("auto")).toStdString()
                + (stillPicking ? " while picking" : ""));
        };
        model = std::make_unique<TabBarModel>(std::move(callbacks), Localization(), executor);
        model->setTabs(tabs, tabs.front()->id);
    }

    // Gives the index in the world's own list, which keeps its order even when a test hands the
    // model another one. Ids are random, so the recorded calls name positions instead; "?" marks
    // an id that belongs to none of the tabs.
    std::string position(QUuid id) const
    {
        for (std::size_t index = 0; index < tabs.size(); ++index) {
            if (tabs[index]->id == id)
                return std::to_string(index);
        }
        return "?";
    }

    // Declared before the model that is made with it: members are destroyed in reverse order, so
    // the model goes first.
    ManualExecutor executor;
    std::vector<std::shared_ptr<PanelTab>> tabs;
    std::vector<std::string> calls;
    std::unique_ptr<TabBarModel> model;
};

} // namespace

TEST(TabBarModel, DerivesIdentifiersTitlesHintsMenusAndTheAddLimitFromTheTabCount)
{
    // Expected results by tab count. Nine is the limit for adding; the case of ten shows that a
    // longer list is still displayed and keeps its full menu.
    struct Case {
        int count;
        std::vector<QString> menu;
        bool addEnabled;
    };
    const std::vector<QString> alone = {QStringLiteral("tab.menu.rename"), QStringLiteral("tab.menu.icon")};
    const std::vector<QString> full = {
        QStringLiteral("tab.menu.rename"), QStringLiteral("tab.menu.icon"), QStringLiteral("-"), QStringLiteral("tab.menu.delete")};
    const Case cases[] = {
        {1, alone, true},
        {2, full, true},
        {9, full, false},
        {10, full, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ModelWorld world(c.count);
        TabBarModel& model = *world.model;
        ASSERT_EQ(model.count(), c.count);

        EXPECT_EQ(TabBarModel::objectName(0), QStringLiteral("tab.0"));
        EXPECT_EQ(TabBarModel::objectName(c.count - 1), QStringLiteral("tab.%1").arg(c.count - 1));
        EXPECT_EQ(model.title(0), QStringLiteral("T1"));
        if (c.count >= 3) {
            EXPECT_EQ(model.title(2), Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 3));
        }
        EXPECT_EQ(model.symbol(0), displaySymbol(*world.tabs[0]));
        EXPECT_TRUE(model.isActive(0));
        // The first tab is the active one, so the last is active just when it is also the first.
        EXPECT_EQ(model.isActive(c.count - 1), c.count == 1);

        for (int index = 0; index < c.count; ++index) {
            SCOPED_TRACE(index);
            // Positions 0 to 8 are hinted with their numbers 1 to 9. The tenth tab has no number
            // to switch by, so its hint is about renaming; the case of ten is the one that gets
            // there.
            const QString hint = index < 9
                ? Localization().localizedString(QStringLiteral("panelTab.switch.hint %lld"), index + 1)
                : text("panelTab.rename.hint");
            EXPECT_EQ(model.helpText(index), hint);
        }

        const Menu menu = model.contextMenu(c.count - 1);
        EXPECT_EQ(identifiers(menu), c.menu);
        EXPECT_EQ(menu.items[0].title, text("panelTab.rename"));
        EXPECT_EQ(menu.items[1].title, text("panelTab.icon"));
        // Null with a single tab, where the list compared above already shows that the entry is
        // missing.
        if (const MenuItem* remove = entry(menu, "tab.menu.delete")) {
            EXPECT_EQ(remove->title, text("panelTab.delete"));
            EXPECT_TRUE(remove->isDestructive);
        }

        EXPECT_EQ(model.isAddEnabled(), c.addEnabled);
        // Called in the disabled cases too: the model keeps the limit itself and does not rely on
        // a button being greyed out.
        model.add();
        EXPECT_EQ(world.calls, c.addEnabled ? std::vector<std::string> {"add"} : std::vector<std::string> {});
    }
}

TEST(TabBarModel, NumbersAnUntitledTabByItsPositionAndFollowsTheTabsItShows)
{
    ModelWorld world(3);
    int changes = 0;
    world.model->onChange = [&] { ++changes; };
    const QString untitledThree = Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 3);
    const QString untitledOne = Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 1);
    ASSERT_EQ(world.model->title(2), untitledThree);

    // Moved to the front, the same tab is numbered 1.
    std::vector<std::shared_ptr<PanelTab>> moved = {world.tabs[2], world.tabs[0], world.tabs[1]};
    // The order is now third, first, second, so the active first tab is found at index 1.
    world.model->setTabs(moved, world.tabs[0]->id);
    EXPECT_EQ(world.model->title(0), untitledOne);
    EXPECT_EQ(TabBarModel::objectName(0), QStringLiteral("tab.0"));
    EXPECT_TRUE(world.model->isActive(1));

    // A rename stored on the tab itself shows without a new list.
    changes = 0;
    // The model shares the tab objects, so a write to world.tabs[2] shows at index 0, where that
    // tab now stands. One report for the name and one for the symbol make the 2 expected below.
    world.tabs[2]->name = QStringLiteral("Mail");
    EXPECT_EQ(world.model->title(0), QStringLiteral("Mail"));
    world.tabs[2]->symbol = QStringLiteral("envelope");
    EXPECT_EQ(world.model->symbol(0), QStringLiteral("envelope"));
    EXPECT_EQ(changes, 2);

    // An empty name is untitled again; spaces are a name.
    world.tabs[2]->name = QStringLiteral("  ");
    EXPECT_EQ(world.model->title(0), QStringLiteral("  "));
    world.tabs[2]->name = QString();
    // Back to a numbered title, and the number is 1 from the present position, not the 3 the tab
    // began with.
    EXPECT_EQ(world.model->title(0), untitledOne);
}

TEST(TabBarModel, RenamePassesTheFieldTextUnchangedOnOkOnly)
{
    struct Case {
        const char* what;
        int tab;
        QString field;
        std::optional<int> button;
        std::vector<std::string> calls;
    };
    // The text goes on exactly as typed, so "Work " keeps its trailing space. Confirming an
    // untouched empty field still reports a rename, with an empty name.
    const Case cases[] = {
        {"untitled, confirmed unchanged", 2, QString(), TabBarModel::okButton, {"rename 2 ''"}},
        {"two spaces", 0, QStringLiteral("  "), TabBarModel::okButton, {"rename 0 '  '"}},
        {"new name", 1, QStringLiteral("Work "), TabBarModel::okButton, {"rename 1 'Work '"}},
        {"cancelled", 1, QStringLiteral("Other"), TabBarModel::cancelButton, {}},
        {"dismissed", 1, QStringLiteral("Other"), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelWorld world(3);
        TabBarModel& model = *world.model;
        // Begun from the tab's menu, as a double click does.
        const Menu menu = model.contextMenu(c.tab);
        // The handler only marks the tab as being renamed. Whoever owns the model fetches
        // renameAlert(), shows it and hands the result to answerRename().
        entry(menu, "tab.menu.rename")->handler();
        ASSERT_EQ(model.renamingID(), world.tabs[std::size_t(c.tab)]->id);

        const PanelAlert alert = model.renameAlert();
        EXPECT_EQ(alert.title, text("panelTab.rename"));
        ASSERT_TRUE(alert.field);
        // The stored name, never the untitled title.
        EXPECT_EQ(alert.field->text, world.tabs[std::size_t(c.tab)]->name.get());
        EXPECT_EQ(alert.field->placeholder, text("panelTab.name"));
        EXPECT_EQ(alert.buttons, (std::vector<QString> {text("common.cancel"), text("common.ok")}));
        EXPECT_EQ(alert.cancelButton, TabBarModel::cancelButton);

        model.answerRename(PanelAlertAnswer {c.button, c.field});
        EXPECT_EQ(world.calls, c.calls);
        // Cleared whatever the answer was; a cancel or dismissal also ends the rename.
        EXPECT_FALSE(model.renamingID());
    }
}

TEST(TabBarModel, PickerOpensOneMainQueueTurnAfterTheMenuAndClosesOnlyForItsOwnTab)
{
    ModelWorld world(3);
    TabBarModel& model = *world.model;
    const QUuid first = world.tabs[0]->id;
    const QUuid second = world.tabs[1]->id;

    entry(model.contextMenu(0), "tab.menu.icon")->handler();
    // Choosing the entry has merely queued the opening; the tab is not marked until the executor
    // runs.
    EXPECT_FALSE(model.pickingSymbolFor());
    world.executor.runUntilIdle();
    EXPECT_EQ(model.pickingSymbolFor(), first);

    // The popover of the first tab closing late leaves the second one's open.
    entry(model.contextMenu(1), "tab.menu.icon")->handler();
    world.executor.runUntilIdle();
    ASSERT_EQ(model.pickingSymbolFor(), second);
    // The close report names its tab. The first tab is no longer the one being picked for, so the
    // report is ignored.
    model.symbolPickerClosed(first);
    EXPECT_EQ(model.pickingSymbolFor(), second);

    // A pick sets the symbol first, then closes.
    model.pickSymbol(std::nullopt);
    // "auto" stands for no symbol, and "while picking" proves the order: the callback ran before
    // the picking state was cleared.
    EXPECT_EQ(world.calls, (std::vector<std::string> {"symbol 1 auto while picking"}));
    EXPECT_FALSE(model.pickingSymbolFor());

    // Closed without a pick: nothing is set.
    entry(model.contextMenu(0), "tab.menu.icon")->handler();
    world.executor.runUntilIdle();
    model.symbolPickerClosed(first);
    EXPECT_FALSE(model.pickingSymbolFor());
    // With no picker open there is no tab to set a symbol for, so the pick is dropped and the
    // count stays at 1.
    model.pickSymbol(QStringLiteral("star"));
    EXPECT_EQ(world.calls.size(), 1u);

    // A bar gone before its turn or its menu's choice: nothing runs.
    const Menu late = model.contextMenu(0);
    // Queues the opening and then removes the model before the executor runs, so the queued step
    // must notice that its model is gone.
    entry(late, "tab.menu.icon")->handler();
    world.model.reset();
    world.executor.runUntilIdle();
    entry(late, "tab.menu.rename")->handler();
    entry(late, "tab.menu.delete")->handler();
    // Delete differs from the other two entries: it still reaches onDelete after the model is
    // gone, so "delete 0" is the last call recorded.
    EXPECT_EQ(world.calls.back(), "delete 0");
}

TEST(TabBarModel, HoverStaysOnTheCellEnteredLastAndNeverFillsTheActiveOne)
{
    ModelWorld world(3);
    TabBarModel& model = *world.model;
    const QUuid first = world.tabs[0]->id;
    const QUuid second = world.tabs[1]->id;

    // Moving from one cell to the next can report the new cell before the old one is left. The
    // late exit of the second tab must not clear the hover that has passed to the third.
    model.pointerEntered(second);
    model.pointerEntered(world.tabs[2]->id);
    model.pointerExited(second);
    EXPECT_EQ(model.hoveredID(), world.tabs[2]->id);
    EXPECT_TRUE(model.showsHoverFill(2));
    EXPECT_FALSE(model.showsHoverFill(1));
    model.pointerExited(world.tabs[2]->id);
    EXPECT_FALSE(model.hoveredID());

    model.pointerEntered(first);
    EXPECT_EQ(model.hoveredID(), first);
    // The active tab does count as hovered; just the fill is held back.
    EXPECT_FALSE(model.showsHoverFill(0));
}
