/*
 * Checks that AppWindowState answers for one application out of two shared stores: windows merged
 * into a WindowRepository and badge texts held by a DockBadgeStore. Tests write to a store under
 * the pid of a launched Mail application and then ask the state object, which must show the new
 * content without any version being bumped. The fixture builds a new world, stores and state for
 * each test, so data carries over only between the cases of one loop. The last test leaves the
 * stores alone and drives the two version counters directly.
 */
#include "GlassmithWorld.h"

#include "Glassmith/badges/AppWindowState.h"
#include "Glassmith/badges/DockBadgeStore.h"
#include "Glassmith/discovery/WindowRepository.h"
#include "platform/sim/SimDock.h"

#include <gtest/gtest.h>

#include <limits>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::Seconds;

namespace {

// Filled by position in the cases below, minimised first and owner-hidden second, so reordering
// the fields would silently swap their meaning.
struct Flags {
    bool isMinimized = false;
    bool isOwnerHidden = false;
};

class AppWindowStateTest : public testing::Test {
protected:
    // The age is taken off the world's clock, so a larger age means an older window; both
    // timestamps of the window get the same value.
    CapturedWindow value(std::uint32_t id, std::int32_t owner, Flags flags = {}, Seconds age = Seconds(0))
    {
        // The cast drops fractions, so ages have to differ by whole seconds to give different
        // times.
        const auto time = world.executor.clock().now() - std::chrono::duration_cast<std::chrono::seconds>(age);
        return CapturedWindow(id, QStringLiteral("Window"), QStringLiteral("com.example.Mail"), owner,
            {0, 0, 800, 600}, flags.isMinimized, false, flags.isOwnerHidden, true, 1, 1, time, time, {}, {},
            std::nullopt, QStringLiteral("AXStandardWindow"));
    }

    // Members are built from top to bottom: the stores need the world's context, and the state
    // needs the pid and both stores. Keep this order.
    GlassmithWorld world;
    std::shared_ptr<WindowRepository> repository = std::make_shared<WindowRepository>(world.context);
    std::shared_ptr<DockBadgeStore> store = std::make_shared<DockBadgeStore>(world.context);
    std::int32_t pid = world.launch(QStringLiteral("Mail"));
    AppWindowState state {pid, repository, store};
};

TEST_F(AppWindowStateTest, WindowReadersCountOnlyThisApplicationsWindows)
{
    struct Case {
        const char* name;
        std::vector<Flags> windows;
        std::size_t count;
        bool allMinimized;
        bool allOwnerHidden;
        std::size_t visible;
    };
    const Flags normal;
    const Flags minimized {true, false};
    const Flags hidden {false, true};
    const Flags minimizedAndHidden {true, true};
    // Visible means neither minimised nor owner-hidden, so one minimised and one normal window
    // give a count of 2 and 1 visible. Without windows both "all" readers are false, although a
    // plain all-of test over an empty list would be true.
    const Case cases[] = {
        {"none", {}, 0, false, false, 0},
        {"one minimised, one normal", {minimized, normal}, 2, false, false, 1},
        {"all minimised", {minimized, minimized}, 2, true, false, 0},
        {"all hidden", {hidden, hidden}, 2, false, true, 0},
        {"hidden, one also minimised", {minimizedAndHidden, hidden}, 2, false, true, 0},
        {"one both", {minimizedAndHidden}, 1, true, true, 0},
        {"normal and hidden", {normal, hidden}, 2, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one repository and number their windows from 1 again, so the windows of
        // the case before must go first.
        repository->removeAll();
        // Another application's normal window must not count.
        repository->merge(pid + 1, {value(900, pid + 1)});
        WindowSet windows;
        std::uint32_t id = 1;
        // A distinct id keeps windows with the same flags apart, since a WindowSet refuses a
        // window equal to one it holds.
        for (const auto& flags : c.windows)
            windows.insert(value(id++, pid, flags));
        repository->merge(pid, windows);

        EXPECT_EQ(state.windowCount(), c.count);
        EXPECT_EQ(state.hasWindows(), c.count > 0);
        EXPECT_EQ(state.allMinimized(), c.allMinimized);
        EXPECT_EQ(state.allOwnerHidden(), c.allOwnerHidden);
        EXPECT_EQ(state.visibleWindowCount(), c.visible);
        EXPECT_EQ(state.windows().size(), c.count);
    }
}

TEST_F(AppWindowStateTest, WindowsComeNewestFirst)
{
    // Ages of 30, 0 and 60 seconds must come out as 2, 1, 3, which is neither the order of the ids
    // nor its reverse.
    repository->merge(pid, {value(1, pid, {}, Seconds(30)), value(2, pid, {}, Seconds(0)), value(3, pid, {}, Seconds(60))});
    std::vector<std::uint32_t> ids;
    for (const auto& window : state.windows())
        ids.push_back(window.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t> {2, 1, 3}));
}

TEST_F(AppWindowStateTest, BadgeReadersReadTheStoredTextAsAStrictDecimal)
{
    struct Case {
        std::optional<QString> text;
        std::optional<std::int64_t> count;
    };
    // A count is an optional single sign followed by ASCII digits and nothing else, within the
    // signed 64-bit range. One past either limit gives no count; it is neither clamped nor
    // wrapped.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("3"), 3},
        {QStringLiteral("12"), 12},
        {QStringLiteral("007"), 7},
        {QStringLiteral("+7"), 7},
        {QStringLiteral("-5"), -5},
        {QStringLiteral("0"), 0},
        {QStringLiteral("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
        {QStringLiteral("-9223372036854775808"), std::numeric_limits<std::int64_t>::min()},
        {QStringLiteral("9223372036854775808"), std::nullopt},
        {QStringLiteral("-9223372036854775809"), std::nullopt},
        {QStringLiteral("99999999999999999999"), std::nullopt},
        {QStringLiteral("99+"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("+"), std::nullopt},
        {QStringLiteral("-"), std::nullopt},
        {QStringLiteral("+-1"), std::nullopt},
        {QStringLiteral(" 3"), std::nullopt},
        {QStringLiteral("3 "), std::nullopt},
        {QStringLiteral("1e3"), std::nullopt},
        {QStringLiteral("0x10"), std::nullopt},
        {QStringLiteral("•"), std::nullopt},
        // Digits of other scripts are not ASCII digits.
        {QString::fromUtf8("\u0663"), std::nullopt},
        {QString::fromUtf8("\uff11"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
        store->setBadge(pid, c.text);
        // Having a badge depends on a text being stored, not on its being a number: "99+" and the
        // empty string are badges without a count.
        EXPECT_EQ(state.badgeText(), c.text);
        EXPECT_EQ(state.hasBadge(), c.text.has_value());
        EXPECT_EQ(state.badgeCount(), c.count);
    }
}

TEST_F(AppWindowStateTest, ABadgeReadFromTheDockShowsInTheState)
{
    lumenfly::SimDock dock(world.desktop);
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}});

    EXPECT_TRUE(store->refresh(pid));
    // The label is still "3", so the second read reports no change.
    EXPECT_FALSE(store->refresh(pid));
    EXPECT_EQ(state.badgeText(), QStringLiteral("3"));
    EXPECT_TRUE(state.hasBadge());
    EXPECT_EQ(state.badgeCount(), 3);

    dock.setStatusLabel(0, QStringLiteral("99+"));
    EXPECT_TRUE(store->refresh(pid));
    EXPECT_TRUE(state.hasBadge());
    EXPECT_EQ(state.badgeCount(), std::nullopt);
}

TEST_F(AppWindowStateTest, EachVersionTellsOnlyItsOwnObservers)
{
    int windowChanges = 0;
    int badgeChanges = 0;
    // Observing does not itself call back: two bumps later the counter is 2, not 3.
    const auto windowObservation = state.windowVersion.observe([&](std::uint64_t) { ++windowChanges; });
    const auto badgeObservation = state.badgeVersion.observe([&](std::uint64_t) { ++badgeChanges; });

    state.bumpWindowVersion();
    state.bumpWindowVersion();
    // Versions start at 0 and each bump adds one.
    EXPECT_EQ(state.windowVersion.get(), 2u);
    EXPECT_EQ(state.badgeVersion.get(), 0u);
    EXPECT_EQ(windowChanges, 2);
    EXPECT_EQ(badgeChanges, 0);

    state.bumpBadgeVersion();
    EXPECT_EQ(state.windowVersion.get(), 2u);
    EXPECT_EQ(state.badgeVersion.get(), 1u);
    EXPECT_EQ(windowChanges, 2);
    EXPECT_EQ(badgeChanges, 1);
}

} // namespace
