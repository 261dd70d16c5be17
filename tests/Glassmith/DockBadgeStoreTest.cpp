/*
 * Exercises DockBadgeStore against a simulated desktop and Dock. The store finds an application's
 * Dock item by title, caches the element and takes the badge from its status label; once the Dock
 * has quit, the badges come from launcher entry updates instead. Tests change the Dock or the
 * applications, advance the simulated clock and refresh, then look at the stored badges and at the
 * log of accessibility calls, which tells whether the item list was read again. Cache, rebuild
 * time and badges persist within a test, so loops invalidate the store where a case needs a new
 * lookup.
 */
#include "GlassmithWorld.h"

#include "Glassmith/badges/DockBadgeStore.h"
#include "platform/sim/SimDock.h"

#include <gtest/gtest.h>

#include <functional>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::AXAttributeValue;
using lumenfly::PValue;
using lumenfly::Seconds;
using lumenfly::SimDock;
using Label = std::optional<QString>;

namespace {

class DockBadgeStoreTest : public testing::Test {
protected:
    DockBadgeStoreTest()
    {
        mail = world.launch(QStringLiteral("Mail"));
        notes = world.launch(QStringLiteral("Notes"));
    }

    // How often the Dock's item list was read, which is once per rebuild that got that far.
    int itemListReads()
    {
        int count = 0;
        // Both the element and the attribute must match, because the Dock's application element
        // has an AXChildren of its own. Each match adds 1.
        for (const auto& call : world.sim().callLog())
            count += call.element == dock.listElement() && call.attribute == QLatin1String("AXChildren");
        return count;
    }

    // Undoes the "no children" case by making the item list the only child of the Dock's
    // application element again.
    void restoreDockChildren()
    {
        world.sim().injectValue(world.sim().applicationElement(dock.pid()), QStringLiteral("AXChildren"),
            AXAttributeValue::elements({dock.listElement()}));
    }

    // The Dock and the store are built from the world, so it must stay first. The pids are filled
    // in by the constructor body, once all three exist.
    GlassmithWorld world;
    SimDock dock {world.desktop};
    DockBadgeStore store {world.context};
    std::int32_t mail = 0;
    std::int32_t notes = 0;
};

TEST_F(DockBadgeStoreTest, ARefreshReportsOnlyRealChangesOfTheLabel)
{
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}});
    struct Step {
        Label label;
        bool isChanged;
        Label stored;
    };
    // Each row starts from the badge the row before left, so a repeated label is the unchanged
    // case. Going from the empty text to no label is a change, because the two are different
    // states.
    const Step steps[] = {
        {QStringLiteral("3"), true, QStringLiteral("3")},
        {QStringLiteral("3"), false, QStringLiteral("3")},
        {QStringLiteral("99+"), true, QStringLiteral("99+")},
        // An empty label is a badge like any other.
        {QString(), true, QString()},
        {QString(), false, QString()},
        {std::nullopt, true, std::nullopt},
        {std::nullopt, false, std::nullopt},
        {QStringLiteral("1"), true, QStringLiteral("1")},
    };
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(index++);
        dock.setStatusLabel(0, step.label);
        // Two seconds are enough to allow a rebuild, so the single list read counted at the end is
        // due to the cached item and not to the rebuild limit.
        world.executor.advance(Seconds(2));
        EXPECT_EQ(store.refresh(mail), step.isChanged);
        EXPECT_EQ(store.badge(mail), step.stored);
    }
    // The item stayed cached, so no later step looked at the Dock again.
    EXPECT_EQ(itemListReads(), 1);
}

TEST_F(DockBadgeStoreTest, ARefreshOfACachedApplicationReadsOnlyItsLabel)
{
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}});
    store.refresh(mail);
    // The first refresh fills the cache with calls of its own; clearing the log leaves only those
    // of the second.
    world.sim().clearCallLog();

    dock.setStatusLabel(0, QStringLiteral("4"));
    // Age alone does not expire a cached item, even long after a rebuild would be allowed.
    world.executor.advance(Seconds(60));
    EXPECT_TRUE(store.refresh(mail));

    // The total and the count for the label are both 1, so nothing but the label was read.
    EXPECT_EQ(world.callsTo(dock.pid()), 1);
    EXPECT_EQ(world.callsTo(dock.pid(), QStringLiteral("AXStatusLabel")), 1);
}

TEST_F(DockBadgeStoreTest, ALabelThatCannotBeReadCountsAsNoBadge)
{
    struct Case {
        const char* name;
        std::function<void(const lumenfly::AXElement& item)> fault;
    };
    const Case cases[] = {
        {"not text", [&](const auto& item) { world.sim().injectValue(item, QStringLiteral("AXStatusLabel"), PValue(3)); }},
        {"no value",
            [&](const auto& item) {
                world.sim().injectError(item, QStringLiteral("AXStatusLabel"), lumenfly::AXErrorCode::noValue);
            }},
        {"Dock does not answer", [&](const auto&) { world.desktop.hangApp(dock.pid()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}});
        // Without this the refresh would use the element cached by the case before instead of
        // looking up the items just set.
        store.invalidate();
        store.refresh(mail);
        ASSERT_EQ(store.badge(mail), QStringLiteral("3"));

        // The fault comes after a good read, so there is a "3" to lose and the refresh has a
        // change to report. The failed read clears the badge; it does not keep the last known one.
        c.fault(dock.itemElement(0));
        EXPECT_TRUE(store.refresh(mail));
        EXPECT_EQ(store.badge(mail), std::nullopt);
        // Needed after the hang case, and done after every case so that the next one starts with a
        // Dock that answers.
        world.desktop.hangApp(dock.pid(), false);
    }
}

TEST_F(DockBadgeStoreTest, OfTwoItemsWithOneTitleTheLaterIsRead)
{
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("1")}, {QStringLiteral("Mail"), QStringLiteral("2")}});
    store.refresh(mail);
    // The cache holds one element per title and a later item replaces an earlier one, so the label
    // "2" of item 1 wins over the "1" of item 0.
    EXPECT_EQ(store.badge(mail), QStringLiteral("2"));
    EXPECT_EQ(store.cachedElement(QStringLiteral("Mail"))->handle(), dock.itemElement(1));
}

TEST_F(DockBadgeStoreTest, OnlyReadableApplicationItemsAreCached)
{
    struct Case {
        const char* name;
        std::function<void(const lumenfly::AXElement& item)> edit;
    };
    // Only the first item, Mail, is edited. Notes stays intact to show that one unusable item is
    // skipped without ending the pass over the others.
    const Case cases[] = {
        {"folder item", [&](const auto& item) { world.sim().injectValue(item, QStringLiteral("AXSubrole"), "AXFolderDockItem"); }},
        {"no subrole", [&](const auto& item) { world.sim().injectValue(item, QStringLiteral("AXSubrole"), AXAttributeValue()); }},
        {"subrole not text", [&](const auto& item) { world.sim().injectValue(item, QStringLiteral("AXSubrole"), PValue(1)); }},
        {"subrole unanswered",
            [&](const auto& item) { world.sim().injectError(item, QStringLiteral("AXSubrole"), lumenfly::AXErrorCode::cannotComplete); }},
        {"title not text", [&](const auto& item) { world.sim().injectValue(item, QStringLiteral("AXTitle"), PValue(7)); }},
        {"no title", [&](const auto& item) { world.sim().injectValue(item, QStringLiteral("AXTitle"), AXAttributeValue()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dock.setItems({{QStringLiteral("Mail"), QStringLiteral("1")}, {QStringLiteral("Notes"), QStringLiteral("2")}});
        c.edit(dock.itemElement(0));
        // The clock stands still in this loop, so without invalidating, every rebuild after the
        // first would be held back by the two-second limit.
        store.invalidate();
        store.rebuildDockCache();
        EXPECT_FALSE(store.cachedElement(QStringLiteral("Mail")));
        EXPECT_TRUE(store.cachedElement(QStringLiteral("Notes")));
    }
}

TEST_F(DockBadgeStoreTest, ARebuildRunsAtMostEveryTwoSecondsUnlessInvalidated)
{
    dock.setItems({{QStringLiteral("Mail"), std::nullopt}});
    store.rebuildDockCache();
    ASSERT_EQ(itemListReads(), 1);

    // The new title shows which rebuild the cache comes from: Mail means the first, Notes a later
    // one.
    dock.setItems({{QStringLiteral("Notes"), std::nullopt}});
    world.executor.advance(Seconds(1.9));
    store.rebuildDockCache();
    EXPECT_EQ(itemListReads(), 1);
    EXPECT_TRUE(store.cachedElement(QStringLiteral("Mail")));
    EXPECT_FALSE(store.cachedElement(QStringLiteral("Notes")));

    // Invalidating empties the cache at once and also lifts the wait, so the next rebuild runs
    // although only 1.9 seconds have passed since the last.
    store.invalidate();
    EXPECT_FALSE(store.cachedElement(QStringLiteral("Mail")));
    store.rebuildDockCache();
    EXPECT_EQ(itemListReads(), 2);
    EXPECT_TRUE(store.cachedElement(QStringLiteral("Notes")));

    // The wait counts from the latest rebuild. The clock is now 3.8 seconds past the first but
    // only 1.9 past the second, so this call does nothing; 0.1 more makes two seconds, which is
    // enough.
    world.executor.advance(Seconds(1.9));
    store.rebuildDockCache();
    EXPECT_EQ(itemListReads(), 2);
    world.executor.advance(Seconds(0.1));
    store.rebuildDockCache();
    EXPECT_EQ(itemListReads(), 3);
}

TEST_F(DockBadgeStoreTest, ADockThatCannotBeReadLeavesTheCacheAndDoesNotHoldBackTheNextRebuild)
{
    struct Case {
        const char* name;
        std::function<void()> breakTree;
        std::function<void()> repair;
    };
    const auto setListRole = [&](AXAttributeValue role) {
        world.sim().injectValue(dock.listElement(), QStringLiteral("AXRole"), std::move(role));
    };
    // Each case breaks a different step on the way from the Dock's application element through its
    // list to the items, and brings the matching repair.
    const Case cases[] = {
        {"Dock does not answer", [&] { world.desktop.hangApp(dock.pid()); }, [&] { world.desktop.hangApp(dock.pid(), false); }},
        {"no children",
            [&] {
                world.sim().injectValue(world.sim().applicationElement(dock.pid()), QStringLiteral("AXChildren"),
                    AXAttributeValue());
            },
            [&] { restoreDockChildren(); }},
        {"no list among the children", [&] { setListRole("AXGroup"); }, [&] { setListRole("AXList"); }},
        {"list role not text", [&] { setListRole(PValue(1)); }, [&] { setListRole("AXList"); }},
        {"list without items",
            [&] { world.sim().injectValue(dock.listElement(), QStringLiteral("AXChildren"), AXAttributeValue()); },
            [&] { dock.setItems({{QStringLiteral("Notes"), std::nullopt}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dock.setItems({{QStringLiteral("Mail"), std::nullopt}});
        store.invalidate();
        store.rebuildDockCache();
        ASSERT_TRUE(store.cachedElement(QStringLiteral("Mail")));

        // Lets the wait run out, so that the rebuild really meets the broken tree and is not
        // skipped for being too early.
        world.executor.advance(Seconds(2));
        c.breakTree();
        store.rebuildDockCache();
        // A rebuild that fails keeps the old items; it does not empty the cache.
        EXPECT_TRUE(store.cachedElement(QStringLiteral("Mail")));

        c.repair();
        dock.setItems({{QStringLiteral("Notes"), std::nullopt}});
        // The clock has not moved since the failed attempt, so this rebuild can only run if the
        // failure did not start a new wait.
        store.rebuildDockCache();
        EXPECT_FALSE(store.cachedElement(QStringLiteral("Mail")));
        EXPECT_TRUE(store.cachedElement(QStringLiteral("Notes")));
    }
}

TEST_F(DockBadgeStoreTest, ARefreshOfAnApplicationWithoutAnItemRebuildsOnceAndRemovesItsBadge)
{
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}});
    store.rebuildDockCache();
    // Makes a second rebuild possible, which the missing Notes item then triggers.
    world.executor.advance(Seconds(2));
    // Set by hand, as Notes has no Dock item, so that the refresh has a badge to remove.
    store.setBadge(notes, QStringLiteral("5"));

    // Notes is not cached, so the store rebuilds once, which is the second list read. It still
    // finds no item and drops the "5", which counts as a change.
    EXPECT_TRUE(store.refresh(notes));
    EXPECT_EQ(store.badge(notes), std::nullopt);
    EXPECT_EQ(itemListReads(), 2);

    // Still missing, but the last rebuild was just now, so the list is not read a third time; with
    // the badge already gone, nothing changes.
    EXPECT_FALSE(store.refresh(notes));
    EXPECT_EQ(itemListReads(), 2);
}

TEST_F(DockBadgeStoreTest, AnApplicationWithoutANameOrProcessKeepsItsBadge)
{
    lumenfly::SimDesktop::LaunchSpec nameless;
    nameless.bundleIdentifier = QStringLiteral("com.example.nameless");
    // One process runs without a name, the other pid was never launched. Neither gives a title to
    // look up in the Dock.
    const std::int32_t pids[] = {world.desktop.launchApp(nameless), 99999};
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}});
    for (const auto pid : pids) {
        SCOPED_TRACE(pid);
        store.setBadge(pid, QStringLiteral("7"));
        // Without a title the store cannot tell whether there is a badge, so all three ways of
        // refreshing leave the "7" alone and report no change. That differs from a named
        // application without an item, which loses its badge.
        EXPECT_FALSE(store.refresh(pid));
        EXPECT_TRUE(store.refreshBadges({pid}).empty());
        store.refreshAll({pid});
        EXPECT_EQ(store.badge(pid), QStringLiteral("7"));
    }
    // Not even the empty cache leads to a rebuild here.
    EXPECT_EQ(world.callsTo(dock.pid()), 0);
}

// Without a Dock, as on a Linux desktop, the badge of every process of an application is the count
// its launcher entry shows; each message changes only what it names.
TEST_F(DockBadgeStoreTest, WithoutADockTheBadgesAreTheLauncherEntriesCounts)
{
    // Mail's item still carries "3" when the Dock quits; the later checks that Mail has no badge
    // show that this label is not used.
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}});
    world.desktop.quitApp(dock.pid());
    const QString thunderbird = QStringLiteral("org.mozilla.Thunderbird.desktop");
    // Two processes share one desktop file id, so a single entry update has to reach both.
    const auto first = world.launch(QStringLiteral("Thunderbird"), thunderbird);
    const auto second = world.launch(QStringLiteral("Thunderbird"), thunderbird);
    // Kept from before: an application without an entry shows none.
    store.setBadge(notes, QStringLiteral("4"));
    EXPECT_EQ(store.refreshBadges({notes}), std::set<std::int32_t> {notes});
    EXPECT_EQ(store.badge(notes), std::nullopt);

    using Update = lumenfly::LauncherEntryUpdate;
    struct Step {
        const char* name;
        Update update;
        Label badge;
    };
    // The rows build on one another, and a field left out keeps its earlier value. The second row
    // sends only 12 and it shows because the first made the count visible; hiding removes the
    // badge but not the number, so the last row shows 12 again without sending it.
    const Step steps[] = {
        {"a count shown", {.desktopFileId = thunderbird, .count = 3, .isCountVisible = true}, QStringLiteral("3")},
        {"a new count alone", {.desktopFileId = thunderbird, .count = 12}, QStringLiteral("12")},
        {"progress and urgency alone", {.desktopFileId = thunderbird, .progress = 0.5, .isProgressVisible = true, .isUrgent = true},
            QStringLiteral("12")},
        {"the count hidden", {.desktopFileId = thunderbird, .isCountVisible = false}, std::nullopt},
        {"another application's count", {.desktopFileId = QStringLiteral("org.telegram.desktop.desktop"), .count = 1, .isCountVisible = true},
            std::nullopt},
        {"the count shown again", {.desktopFileId = thunderbird, .isCountVisible = true}, QStringLiteral("12")},
    };
    // The badge after the previous step. Both processes are expected in the result only if the
    // step changes it: progress alone leaves 12 at 12, so the set is empty.
    Label shown;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        store.updateLauncherEntry(step.update);
        const std::set<std::int32_t> expected = step.badge == shown ? std::set<std::int32_t> {} : std::set<std::int32_t> {first, second};
        EXPECT_EQ(store.refreshBadges({first, second, mail}), expected);
        EXPECT_EQ(store.badge(first), step.badge);
        EXPECT_EQ(store.badge(second), step.badge);
        EXPECT_EQ(store.badge(mail), std::nullopt);
        EXPECT_FALSE(store.refresh(first)) << "the same count is no change";
        shown = step.badge;
    }

    store.updateLauncherEntry({.desktopFileId = thunderbird, .count = 0, .isCountVisible = false});
    // Updates the first process only, so the full refresh that follows has just the second left to
    // report.
    EXPECT_TRUE(store.refresh(first));
    EXPECT_EQ(store.refreshAll({first, second}), std::set<std::int32_t> {second});
    EXPECT_EQ(world.callsTo(dock.pid()), 0);
}

TEST_F(DockBadgeStoreTest, APollReadsTheLaterOfTwoApplicationsWithOneName)
{
    const auto secondMail = world.launch(QStringLiteral("Mail"));
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("7")}});
    store.setBadge(mail, QStringLiteral("1"));
    store.setBadge(secondMail, QStringLiteral("2"));

    // Only one process is read for each name. Here it is the one launched and listed last, which
    // gets the "7"; the other keeps its "1" and is not reported, so its badge is neither updated
    // nor removed.
    EXPECT_EQ(store.refreshBadges({mail, secondMail}), std::set<std::int32_t> {secondMail});
    EXPECT_EQ(store.badge(mail), QStringLiteral("1"));
    EXPECT_EQ(store.badge(secondMail), QStringLiteral("7"));
}

TEST_F(DockBadgeStoreTest, APollRebuildsOnlyAnEmptyCacheAndDropsTheBadgesOfApplicationsMissingFromIt)
{
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}});
    store.setBadge(notes, QStringLiteral("5"));

    // The cache is empty, so the poll rebuilds it once. Mail goes from none to "3" and Notes from
    // "5" to none, so both are reported.
    EXPECT_EQ(store.refreshBadges({mail, notes}), (std::set<std::int32_t> {mail, notes}));
    EXPECT_EQ(store.badge(mail), QStringLiteral("3"));
    EXPECT_EQ(store.badge(notes), std::nullopt);
    EXPECT_EQ(itemListReads(), 1);

    // Notes now has an item, but the cache is not empty, so the poll does not look again.
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}, {QStringLiteral("Notes"), QStringLiteral("6")}});
    // Far more than the two-second wait, so the limit is not what stops a rebuild here.
    world.executor.advance(Seconds(60));
    EXPECT_TRUE(store.refreshBadges({mail, notes}).empty());
    EXPECT_EQ(store.badge(notes), std::nullopt);
    EXPECT_EQ(itemListReads(), 1);
}

TEST_F(DockBadgeStoreTest, AFullRefreshReadsEveryApplicationWithOneRebuild)
{
    const auto gone = world.launch(QStringLiteral("Gone"));
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}, {QStringLiteral("Notes"), std::nullopt}});
    const auto calendar = world.launch(QStringLiteral("Calendar"));
    store.setBadge(notes, QStringLiteral("1"));
    store.setBadge(calendar, QStringLiteral("2"));
    store.setBadge(gone, QStringLiteral("9"));
    // Quitting leaves a pid without a name to look up, so its "9" stays. Calendar still runs but
    // has no item, so its "2" is removed.
    world.desktop.quitApp(gone);

    store.refreshAll({mail, notes, calendar, gone});

    EXPECT_EQ(store.badge(mail), QStringLiteral("3"));
    EXPECT_EQ(store.badge(notes), std::nullopt);
    EXPECT_EQ(store.badge(calendar), std::nullopt);
    EXPECT_EQ(store.badge(gone), QStringLiteral("9"));
    // Calendar missing from the new cache does not lead to a second read of the list.
    EXPECT_EQ(itemListReads(), 1);
}

TEST_F(DockBadgeStoreTest, NoAccessibilityCallIsMadeWhileTheLockIsHeld)
{
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}, {QStringLiteral("Notes"), std::nullopt}});
    int callsWithLockHeld = 0;
    int callsSeen = 0;
    // Runs during each accessibility call, the moment at which a lock still held by the store
    // would show. Calls to other processes are left out of the count.
    world.sim().setCallHook([&](const lumenfly::SimWindowSystem::AXCall& call) {
        if (call.element.pid != dock.pid())
            return;
        ++callsSeen;
        callsWithLockHeld += !store.isLockFreeForTesting();
    });

    store.refresh(mail);
    store.refreshBadges({mail, notes});
    // Empties the cache, so that the full refresh has to read the item list again under the hook
    // as well as the labels.
    store.invalidate();
    store.refreshAll({mail, notes});
    // The hook refers to the local counters, so it must be removed before they go out of scope.
    world.sim().setCallHook({});

    // Without any call seen, the zero below would prove nothing.
    EXPECT_GT(callsSeen, 0);
    EXPECT_EQ(callsWithLockHeld, 0);
}

} // namespace
