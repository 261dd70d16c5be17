/*
 * Checks the commands a row offers for an item and what follows when one is chosen. A provider
 * names its actions, RowItemActions gives them a title, symbol and role and turns them into menu
 * items, and a chosen item calls back into the provider and then refreshes it. The recording
 * provider writes those calls to one log, so comparing the log checks their order as well.
 */
#include "rowviews/RowItemActions.h"

#include "ui/Symbols.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace lumenfly;

namespace {

// Offers the commands it is given and records every call made into it.
class RecordingProvider final : public RowProvider {
public:
    // Inside the initializer the moved name is the parameter, which hides the member.
    explicit RecordingProvider(std::vector<RowAction> actions) : actions(std::move(actions)) {}

    // Stays the same even where a test offers window commands or uses a dock tile, so nothing here
    // depends on the row type.
    TabRowType id() const override { return TabRowType::clipboard; }
    void refresh() override { calls.push_back("refresh"); }
    std::vector<RowAction> itemActions(const RowItem&) const override { return actions; }
    void perform(RowAction action, const RowItem& item) override
    {
        // Logs the title key, giving entries such as "perform rowAction.closeWindow on win-1-7".
        calls.push_back("perform " + std::string(RowItemActions::presentation(action).titleKey) + " on " + item.id.toStdString());
    }
    void handleRowMenuAction(const RowMenuAction& action) override
    {
        calls.push_back(action == RowMenuAction(RowMenuAction::Kind::clearShelf) ? "handle clearShelf" : "handle other");
    }

    std::vector<RowAction> actions;
    std::vector<std::string> calls;
};

RowItem tile(const char* id)
{
    RowItem item;
    item.id = QString::fromUtf8(id);
    return item;
}

} // namespace

TEST(RowItemActions, EachCommandHasItsTitleSymbolAndRole)
{
    struct Case {
        RowAction action;
        const char* titleKey;
        const char* symbol;
        bool isDestructive;
    };
    // The loop covers just the commands listed, so a new one needs its own line here.
    const Case cases[] = {
        {RowAction::quitApp, "rowAction.quitApp", "xmark.circle", true},
        {RowAction::closeWindow, "rowAction.closeWindow", "rectangle.badge.xmark", true},
        {RowAction::removeFromList, "rowAction.removeFromList", "trash", true},
        {RowAction::openInFinder, "rowAction.openInFinder", "folder", false},
        {RowAction::togglePin, "rowAction.togglePin", "pin", false},
        {RowAction::reloadWidget, "widgets.reload", "arrow.clockwise", false},
        {RowAction::editWidget, "widgets.edit", "square.and.pencil", false},
        {RowAction::removeWidget, "widgets.remove", "trash", true},
        {RowAction::rename, "rowAction.rename", "pencil", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titleKey);
        const auto shown = RowItemActions::presentation(c.action);
        // Compares the characters; EXPECT_EQ on two const char pointers would compare addresses.
        EXPECT_STREQ(shown.titleKey, c.titleKey);
        EXPECT_STREQ(shown.symbol, c.symbol);
        EXPECT_EQ(shown.isDestructive, c.isDestructive);
        EXPECT_TRUE(Symbols::exists(QString::fromLatin1(shown.symbol)));
    }
}

TEST(RowItemActions, TheItemMenuListsTheProvidersCommandsInItsOrder)
{
    const Localization localization;
    const auto clipboard = std::make_shared<RecordingProvider>(std::vector {RowAction::togglePin, RowAction::removeFromList});
    const Menu menu = RowItemActions::itemMenu(clipboard, tile("clip-1"), localization);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].title, localization.localizedString(QStringLiteral("rowAction.togglePin")));
    EXPECT_EQ(menu.items[0].iconName, QStringLiteral("pin"));
    EXPECT_FALSE(menu.items[0].isDestructive);
    EXPECT_EQ(menu.items[1].title, localization.localizedString(QStringLiteral("rowAction.removeFromList")));
    EXPECT_TRUE(menu.items[1].isDestructive);

    const auto dock = std::make_shared<RecordingProvider>(std::vector<RowAction> {});
    EXPECT_TRUE(RowItemActions::itemMenu(dock, tile("dock-1"), localization).items.empty());
}

TEST(RowItemActions, AChosenCommandIsPerformedThenTheRowRefreshed)
{
    auto provider = std::make_shared<RecordingProvider>(std::vector {RowAction::closeWindow});
    // The temporary Localization is destroyed at the end of this statement, so the handler called
    // later cannot rely on it.
    const Menu menu = RowItemActions::itemMenu(provider, tile("win-1-7"), Localization());
    ASSERT_EQ(menu.items.size(), 1u);
    menu.items[0].handler();
    EXPECT_EQ(provider->calls, (std::vector<std::string> {"perform rowAction.closeWindow on win-1-7", "refresh"}));

    provider->calls.clear();
    RowItemActions::handleRowMenuAction(*provider, RowMenuAction::Kind::clearShelf);
    EXPECT_EQ(provider->calls, (std::vector<std::string> {"handle clearShelf", "refresh"}));

    // The rows were rebuilt while the menu was open: the menu kept nothing alive to act on.
    const std::weak_ptr<RecordingProvider> replaced = provider;
    // The test holds the last shared pointer. Had the menu kept one as well, the provider would
    // live on and the check below would fail.
    provider.reset();
    EXPECT_TRUE(replaced.expired());
    // With its provider gone the handler has to do nothing; the test passes by returning from this
    // call.
    menu.items[0].handler();
}
