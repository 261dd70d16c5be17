/*
 * Types into a panel and checks the query, the hits and which hit is selected. world.apps is the
 * list searched, and a search runs from the first character until the query is emptied, cleared or
 * left by a tab switch. While it runs, keys act on the hits and leave the rows' selection alone.
 * As with tiles, return closes the panel first and the launch waits in the executor. A posted
 * index change makes an open search read the list again.
 */
#include "panel/PanelWorld.h"

#include "search/AppIndex.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;


TEST(PanelSearch, KeysWhileSearching)
{
    PanelWorld world;
    world.store->preferences().typeToSearch.set(true);
    // The first three names match "t" and Maps does not, so the hits have indexes 0 to 2.
    for (const char* name : {"Terminal", "Text Editor", "Tetris", "Maps"})
        world.apps.push_back(app(QLatin1String(name)));
    auto& panel = world.open();

    panel.handleTypedText(QStringLiteral(" "));
    EXPECT_FALSE(panel.isSearching()) << "a search never starts with a blank";
    panel.handleTypedText(QStringLiteral("t"));
    ASSERT_TRUE(panel.isSearching());
    ASSERT_EQ(panel.searchResults().size(), 3u);

    struct Step {
        Key key;
        Qt::KeyboardModifiers modifiers;
        int selected;
        const char* why;
    };
    // The steps build on one another. Tab wraps at both ends of the hits, while the arrows stop
    // there. The space goes into the query but leaves index 2 selected, whereas the letter typed
    // after the table puts the selection back to 0.
    const Step steps[] = {
        {Key::leftArrow, none, 0, "left on the first hit stays"},
        {Key::tab, shift, 2, "shift-tab on the first wraps to the last"},
        {Key::tab, none, 0, "tab on the last wraps to the first"},
        {Key::rightArrow, none, 1, "right"},
        {Key::rightArrow, none, 2, ""},
        {Key::rightArrow, none, 2, "right on the last stays"},
        {Key::upArrow, none, 2, "up does nothing"},
        {Key::downArrow, none, 2, "down does nothing"},
        {Key::escape, ctrl, 2, "ctrl-escape does nothing"},
        {Key::space, none, 2, "a space does not search again"},
    };
    for (const auto& step : steps) {
        panel.handleKeyPress(step.key, step.modifiers);
        EXPECT_EQ(panel.searchSelectedIndex(), step.selected) << step.why;
    }
    EXPECT_EQ(panel.search().query, QStringLiteral("t "));
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0)) << "the rows' selection is untouched";
    EXPECT_TRUE(world.log.isEmpty());

    panel.handleTypedText(QStringLiteral("e"));
    EXPECT_EQ(panel.searchSelectedIndex(), 0) << "each character selects the best hit";
    // The query is "t e" here. Two deletes shorten it to "t ", then "t", and the shorter query
    // must find at least as many hits.
    const auto narrowed = panel.searchResults().size();
    panel.handleKeyPress(Key::deleteKey, none);
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_EQ(panel.search().query, QStringLiteral("t"));
    EXPECT_GE(panel.searchResults().size(), narrowed);
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_FALSE(panel.isSearching()) << "deleting the last character ends the search";
    EXPECT_TRUE(panel.searchResults().empty());

    // The emoji takes two UTF-16 units, and so does the e with its combining accent. Delete has to
    // remove a whole visible character: cutting a single unit would leave half an emoji or a bare
    // e.
    panel.handleTypedText(QStringLiteral("t\U0001F600e\u0301"));
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_EQ(panel.search().query, QStringLiteral("t\U0001F600")) << "a letter goes with its accent";
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_EQ(panel.search().query, QStringLiteral("t")) << "an emoji goes whole";
    panel.handleKeyPress(Key::escape, none);
    panel.handleTypedText(QStringLiteral("te"));
    panel.handleKeyPress(Key::escape, none);
    EXPECT_FALSE(panel.isSearching());
    EXPECT_TRUE(world.log.isEmpty()) << "escape clears the search, the panel stays";
    panel.handleTypedText(QStringLiteral("te"));
    panel.handleKeyPress(Key::deleteKey, ctrl);
    EXPECT_FALSE(panel.isSearching()) << "ctrl-delete clears";
    // With the search already cleared, escape now reaches the panel and closes it.
    panel.handleKeyPress(Key::escape, none);
    EXPECT_EQ(world.log, QStringList {QStringLiteral("close")});
}

TEST(PanelSearch, ReturnLaunchesAfterHidingAndNothingWithoutHits)
{
    PanelWorld world;
    world.apps = {app(QStringLiteral("Terminal")), app(QStringLiteral("Tetris"))};
    auto& panel = world.open();
    panel.handleTypedText(QStringLiteral("zzz"));
    // Without a hit, neither return nor the activate call may close the panel or queue a launch.
    panel.handleKeyPress(Key::returnKey, none);
    panel.handleActivateSelection();
    EXPECT_TRUE(world.log.isEmpty());
    panel.handleKeyPress(Key::escape, none);
    panel.handleTypedText(QStringLiteral("te"));
    panel.handleKeyPress(Key::tab, none);
    // The URL is copied while the panel still exists, because the hits go with it. Index 1 is the
    // hit that tab moved to.
    const QString url = panel.searchResults().at(1).app.url.toString();
    panel.handleKeyPress(Key::returnKey, none);
    EXPECT_EQ(world.log, QStringList {QStringLiteral("close")});
    // The launch was queued by return and has to work without the panel.
    world.panel.reset();
    world.executor.runUntilIdle();
    EXPECT_EQ(world.log, (QStringList {QStringLiteral("close"), QStringLiteral("launch ") + url}));
}

TEST(PanelSearch, CtrlDigitClearsTheSearchAndSwitchesTab)
{
    PanelWorld world({{TabRowType::applications}, {TabRowType::folder}});
    world.apps = {app(QStringLiteral("Terminal"))};
    auto& panel = world.open();
    panel.handleTypedText(QStringLiteral("t"));
    // Digit 2 stands for the second tab, index 1.
    panel.handleKeyPress(Key::digit2, ctrl);
    EXPECT_FALSE(panel.isSearching());
    EXPECT_EQ(world.store->activeTabID(), world.store->tabs().at(1)->id);
    panel.handleTypedText(QStringLiteral("t"));
    // With ctrl, left goes to the previous tab instead of moving among the hits.
    panel.handleKeyPress(Key::leftArrow, ctrl);
    EXPECT_FALSE(panel.isSearching());
    EXPECT_EQ(world.store->activeTabID(), world.store->tabs().at(0)->id);
}

TEST(PanelSearch, TheFirstCharacterClosesQuickLookAndLaterOnesLeaveIt)
{
    PanelWorld world({{TabRowType::folder}});
    world.setItems(0, {item(QStringLiteral("f"), QUrl::fromLocalFile(QStringLiteral("/tmp/f")))});
    world.apps = {app(QStringLiteral("Files"))};
    auto& panel = world.open();
    panel.handleKeyPress(Key::space, none);
    panel.handleTypedText(QStringLiteral("f"));
    EXPECT_FALSE(world.quickLookPanel.isVisible());
    // Quick Look is brought back by hand and its recorded calls are emptied, so whatever the
    // second character did to it would show up. Starting a search closes it; extending one must
    // not touch it.
    world.quickLookPanel.orderFront();
    world.quickLookPanel.clearCalls();
    panel.handleTypedText(QStringLiteral("i"));
    EXPECT_TRUE(world.quickLookPanel.calls().empty());
}

TEST(PanelSearch, AnIndexChangeKeepsTheSelectedApplication)
{
    PanelWorld world;
    world.apps = {app(QStringLiteral("Tetris")), app(QStringLiteral("Terminal")), app(QStringLiteral("Text"))};
    auto& panel = world.open();
    panel.handleTypedText(QStringLiteral("te"));
    panel.handleKeyPress(Key::tab, none);
    panel.handleKeyPress(Key::tab, none);
    // The choice is remembered by URL because the new entries may change its index.
    const QUrl chosen = panel.searchResults().at(2).app.url;
    world.apps.insert(world.apps.begin(), app(QStringLiteral("Tea")));
    world.apps.insert(world.apps.begin(), app(QStringLiteral("Te")));
    world.notifications.post(searchIndexChanged());
    // Tea and Te match as well, making five hits. The selection has to follow the application and
    // not stay at index 2.
    ASSERT_EQ(panel.searchResults().size(), 5u);
    EXPECT_EQ(panel.searchResults().at(panel.searchSelectedIndex()).app.url, chosen);

    // Now the selected application itself leaves the list, so there is nothing to follow and the
    // selection falls back to index 0.
    std::erase_if(world.apps, [&](const IndexedApp& each) { return each.url == chosen; });
    world.notifications.post(searchIndexChanged());
    EXPECT_EQ(panel.searchSelectedIndex(), 0) << "gone: the first hit";

    panel.handleKeyPress(Key::escape, none);
    world.apps.clear();
    world.notifications.post(searchIndexChanged());
    EXPECT_TRUE(panel.searchResults().empty()) << "not searching: nothing recomputed";
}
