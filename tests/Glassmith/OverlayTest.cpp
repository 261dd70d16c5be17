/*
 * Checks that an overlay window follows the lock state, the chosen visibility and its anchor on a
 * simulated desktop. Broadcasts go to the desktop, the executor runs until idle, and the checks
 * then read the manager's observable state and the window records kept by the simulated host. The
 * fixture shares one context between the lock observer, the space operator and the manager, so log
 * lines and created windows add up over a whole test. A fake SkyLight, registered symbol by
 * symbol, shows how windows are moved into a space and how a failed creation is tried again. The
 * frame arithmetic is also tested alone, without a window.
 */
#include "GlassmithWorld.h"

#include "Glassmith/discovery/SkyLight.h"
#include "Glassmith/overlay/OverlayManager.h"
#include "Glassmith/overlay/ScreenLockObserver.h"
#include "Glassmith/overlay/SkyLightSpaceOperator.h"
#include "platform/sim/SimTopmostWindows.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::PValue;
using lumenfly::RectF;
using lumenfly::Screen;
using lumenfly::SimTopmostWindows;
using lumenfly::SizeF;

namespace {

// Its size never changes, so expected frames can be worked out by hand: 200 x 100 centred on 1440
// x 900 starts at x = (1440 - 200) / 2 = 620 and y = (900 - 100) / 2 = 400.
class FixedContent final : public lumenfly::OverlayContent {
public:
    explicit FixedContent(SizeF size) : size(size) {}
    SizeF fittingSize() const override { return size; }

private:
    SizeF size;
};

// Every call makes a new object, so a test can tell one overlay's content from another's by
// comparing pointers.
std::shared_ptr<lumenfly::OverlayContent> content(double width = 200, double height = 100)
{
    return std::make_shared<FixedContent>(SizeF {width, height});
}

enum class Broadcast { lock, unlock, saverStart, saverStop };

// Delivers the broadcast without running an executor; tests that need queued work done go through
// post() instead.
void send(lumenfly::SimDesktop& desktop, Broadcast broadcast)
{
    switch (broadcast) {
    case Broadcast::lock:
        desktop.lockScreen();
        break;
    case Broadcast::unlock:
        desktop.unlockScreen();
        break;
    case Broadcast::saverStart:
        desktop.startScreenSaver();
        break;
    case Broadcast::saverStop:
        desktop.stopScreenSaver();
        break;
    }
}

// The module's overlay on a simulated desktop (one 1440 x 900 screen), with the lock broadcasts
// delivered and handled as the main loop would.
class OverlayTest : public testing::Test {
protected:
    // Drains the executor after the broadcast, so that work queued in response has finished before
    // the caller checks anything.
    void post(Broadcast broadcast)
    {
        send(world.desktop, broadcast);
        world.executor.runUntilIdle();
    }

    // Returns copies of the records and leaves out windows that are open but not on screen. The
    // vector is a temporary at the call sites, so a record needed later has to be copied out of
    // it, as the tests do with front().
    std::vector<SimTopmostWindows::Record> onScreen() const
    {
        std::vector<SimTopmostWindows::Record> shown;
        for (const auto& record : windows.openWindows())
            if (record.isOnScreen)
                shown.push_back(record);
        return shown;
    }

    // The manager is built from the four members above it, so it must stay last: members are
    // constructed from top to bottom and destroyed in reverse, which lets the manager go before
    // what it was given.
    GlassmithWorld world;
    SimTopmostWindows windows;
    ScreenLockObserver lockObserver {world.context};
    SkyLightSpaceOperator spaceOperator {world.context};
    OverlayManager manager {world.context, windows, lockObserver, spaceOperator};
};

// The two result lists differ in length: isLocked has an entry for each broadcast, while events
// has one for each change of state.
struct LockSequenceCase {
    const char* name;
    std::vector<Broadcast> broadcasts;
    // After each broadcast.
    std::vector<bool> isLocked;
    // Repeats add nothing here: lock, lock, unlock, unlock is expected to give just true, false.
    std::vector<bool> events;
};

// The screen counts as locked while the lock screen or the saver is up, and becomes unlocked when
// neither is left. An unlock under a running saver therefore changes nothing yet: saverStart,
// lock, unlock, saverStop reads true, true, true, false and sends a single pair of events.
TEST(ScreenLockObserverTest, TheScreenStaysLockedUntilTheUnlockWhateverTheSaverDoes)
{
    using enum Broadcast;
    const LockSequenceCase cases[] = {
        {"lock and unlock", {lock, unlock}, {true, false}, {true, false}},
        {"saver alone", {saverStart, saverStop}, {true, false}, {true, false}},
        {"saver ends before the lock screen", {saverStart, lock, saverStop, unlock}, {true, true, true, false}, {true, false}},
        {"saver over the lock screen", {lock, saverStart, saverStop, unlock}, {true, true, true, false}, {true, false}},
        {"unlocked while the saver runs", {saverStart, lock, unlock, saverStop}, {true, true, true, false}, {true, false}},
        {"repeated broadcasts", {lock, lock, unlock, unlock}, {true, true, false, false}, {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world and observer for each case keep the lock state of one sequence from leaking
        // into the next.
        GlassmithWorld world;
        ScreenLockObserver observer(world.context);
        std::vector<bool> events;
        const auto subscription = observer.events().subscribe([&events](const bool& isLocked) { events.push_back(isLocked); });
        std::vector<bool> states;
        for (const auto broadcast : c.broadcasts) {
            send(world.desktop, broadcast);
            // Read straight after the broadcast with no executor run between, so the observer has
            // to update its state while the broadcast is being delivered.
            states.push_back(observer.isLocked());
        }
        EXPECT_EQ(states, c.isLocked);
        EXPECT_EQ(events, c.events);
    }
}

// The whole log is compared, order included. With no overlay enabled, the manager and the space
// operator must stay silent on these broadcasts, or their lines would appear here as well.
TEST_F(OverlayTest, EachBroadcastIsLoggedAtItsLevel)
{
    std::vector<std::pair<Logger::Level, QString>> logged;
    world.context.logger.setHandler([&logged](Logger::Level level, const QString& message, const std::optional<QString>&) {
        logged.emplace_back(level, message);
    });
    post(Broadcast::lock);
    post(Broadcast::unlock);
    post(Broadcast::saverStart);
    post(Broadcast::saverStop);
    const std::vector<std::pair<Logger::Level, QString>> expected = {
        {Logger::Level::info, QStringLiteral("ScreenLock: screen locked")},
        {Logger::Level::info, QStringLiteral("ScreenLock: screen unlocked")},
        {Logger::Level::debug, QStringLiteral("ScreenLock: screensaver started")},
        {Logger::Level::debug, QStringLiteral("ScreenLock: screensaver stopped")},
    };
    EXPECT_EQ(logged, expected);
}

TEST_F(OverlayTest, LockScreenOverlayShowsOnlyWhileLockedAndCannotBeDragged)
{
    std::vector<bool> showing;
    // The final list is {true, false}, so observing must not report the value held at the start,
    // which would put an extra false in front.
    const auto subscription = manager.isShowing.observe([&showing](const bool& isShowing) { showing.push_back(isShowing); });

    manager.enable(content(), OverlayAnchor::center(), OverlayVisibility::lockScreenOnly);
    EXPECT_TRUE(manager.isEnabled.get());
    // Enabling while unlocked stores the overlay but makes no window; that waits until the
    // visibility rule first allows a show.
    EXPECT_TRUE(windows.created().empty());
    EXPECT_EQ(world.linesWith(QStringLiteral("Overlay: enabled (lockScreenOnly)")).size(), 1u);

    post(Broadcast::lock);
    ASSERT_EQ(onScreen().size(), 1u);
    const auto shown = onScreen().front();
    EXPECT_FALSE(shown.isMovable);
    EXPECT_EQ(shown.configuration.level, 0x7FFFFFFD);
    EXPECT_TRUE(shown.configuration.joinsAllSpaces);
    EXPECT_TRUE(shown.configuration.canBecomeVisibleWithoutLogin);
    // The drag is tried on a window that is not movable, so the frame must still be the centred
    // one, not one starting at (5, 5).
    windows.dragWindow(shown.windowNumber, {5, 5});
    EXPECT_EQ(windows.window(shown.windowNumber)->frame, RectF(620, 400, 200, 100));
    EXPECT_EQ(world.linesWith(QStringLiteral("Overlay: window shown")).size(), 1u);

    post(Broadcast::unlock);
    EXPECT_TRUE(onScreen().empty());
    // Hiding closes the window rather than leaving it open off screen. Its record can still be
    // looked up by number, which is how the single order-out is checked.
    EXPECT_TRUE(windows.openWindows().empty());
    EXPECT_EQ(windows.window(shown.windowNumber)->orderOutCount, 1);
    // Enabled and showing are separate states: the unlock ends the showing, while the overlay
    // stays enabled for the next lock.
    EXPECT_TRUE(manager.isEnabled.get());
    EXPECT_EQ(showing, (std::vector<bool> {true, false}));
}

// Holds the state expected once the saver has stopped over the lock screen; what follows the
// unlock is worked out from the visibility in the test.
struct SaverOverLockCase {
    OverlayVisibility visibility;
    bool isShownWhileLocked;
};

// The saver stopping while the lock screen is up must not count as an unlock.
TEST_F(OverlayTest, SaverStoppingOverTheLockScreenChangesNothing)
{
    const SaverOverLockCase cases[] = {
        {OverlayVisibility::lockScreenOnly, true},
        {OverlayVisibility::unlockedOnly, false},
        {OverlayVisibility::always, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lumenfly::rawValue(c.visibility).toStdString());
        manager.enable(content(), OverlayAnchor::center(), c.visibility);
        // The saver starts first and the lock screen joins it, so when the saver stops, the lock
        // screen alone must keep the state locked.
        post(Broadcast::saverStart);
        post(Broadcast::lock);
        post(Broadcast::saverStop);
        EXPECT_EQ(manager.isShowing.get(), c.isShownWhileLocked);
        EXPECT_EQ(onScreen().size(), c.isShownWhileLocked ? 1u : 0u);
        post(Broadcast::unlock);
        // After the unlock, unlockedOnly and always are both showing; lockScreenOnly is the one
        // visibility that hides.
        EXPECT_EQ(manager.isShowing.get(), c.visibility != OverlayVisibility::lockScreenOnly);
        // The cases share the fixture's manager, so each one ends with the overlay disabled.
        manager.disable();
    }
}

// Pairs a broadcast that hides an unlockedOnly overlay with the one that brings it back.
struct ComingBackCase {
    const char* name;
    Broadcast away;
    Broadcast back;
};

TEST_F(OverlayTest, UnlockedOverlayComesBackWhereTheUserLeftIt)
{
    const ComingBackCase cases[] = {
        {"lock screen", Broadcast::lock, Broadcast::unlock},
        {"screen saver", Broadcast::saverStart, Broadcast::saverStop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.enable(content(), OverlayAnchor::center(), OverlayVisibility::unlockedOnly);
        ASSERT_EQ(onScreen().size(), 1u);
        EXPECT_TRUE(onScreen().front().isMovable);
        // Moves the window away from its centred place at (620, 400), so that a return to the
        // anchor could not be mistaken for a return to the user's place.
        windows.dragWindow(onScreen().front().windowNumber, {50, 60});

        post(c.away);
        EXPECT_TRUE(onScreen().empty());
        EXPECT_FALSE(manager.isShowing.get());
        // The frame outlives the window: it can be read while nothing is on screen, and the next
        // show uses it instead of the anchor.
        EXPECT_EQ(manager.lastWindowFrame(), RectF(50, 60, 200, 100));

        post(c.back);
        ASSERT_EQ(onScreen().size(), 1u);
        EXPECT_EQ(onScreen().front().contentRect, RectF(50, 60, 200, 100));
        EXPECT_TRUE(manager.isShowing.get());

        manager.disable();
        EXPECT_FALSE(manager.isEnabled.get());
        // Disabling drops the remembered frame, so the next case does not start from the place
        // where this one was left.
        EXPECT_EQ(manager.lastWindowFrame(), std::nullopt);
        EXPECT_TRUE(windows.openWindows().empty());
    }
    // One line for each of the two cases, since the log belongs to the world they share.
    EXPECT_EQ(world.linesWith(QStringLiteral("Overlay: disabled")).size(), 2u);
}

TEST_F(OverlayTest, EnablingAgainReplacesTheOverlayAndForgetsWhereItWas)
{
    const auto first = content();
    const auto second = content(300, 200);
    manager.enable(first, OverlayAnchor::center(), OverlayVisibility::always);
    // With the first window at (10, 10), a frame wrongly carried over to the second overlay would
    // show, because its own anchor gives (0, 0).
    windows.dragWindow(onScreen().front().windowNumber, {10, 10});

    manager.enable(second, OverlayAnchor::origin(0, 0), OverlayVisibility::always);
    // created() also counts windows that have since been closed, hence two created but one open.
    EXPECT_EQ(windows.created().size(), 2u);
    ASSERT_EQ(windows.openWindows().size(), 1u);
    const auto open = windows.openWindows().front();
    EXPECT_TRUE(open.isOnScreen);
    EXPECT_EQ(open.content, second);
    EXPECT_EQ(open.contentRect, RectF(0, 0, 300, 200));

    // A show while shown makes no second window.
    manager.show();
    manager.applyVisibility();
    EXPECT_EQ(windows.created().size(), 2u);
}

// Gives the frame expected on the fixture's 1440 x 900 screen.
struct ShownFrameCase {
    const char* name;
    OverlayAnchor anchor;
    SizeF contentSize;
    RectF frame;
};

TEST_F(OverlayTest, WindowSizeComesFromTheContentUnlessTheAnchorGivesOne)
{
    // A content size below 1 is raised to 1 on each axis separately, so {0, 40} becomes 1 x 40.
    // Content asking for nothing is centred as 1 x 1, at x = (1440 - 1) / 2 = 719.5 and y = (900 -
    // 1) / 2 = 449.5. A frame anchor brings its own size, and the content's 50 x 50 is ignored.
    const ShownFrameCase cases[] = {
        {"content's size", OverlayAnchor::center(), {200, 100}, RectF(620, 400, 200, 100)},
        {"content asking for nothing", OverlayAnchor::center(), {0, 0}, RectF(719.5, 449.5, 1, 1)},
        {"content flat on one axis", OverlayAnchor::origin(0, 0), {0, 40}, RectF(0, 0, 1, 40)},
        {"frame anchor", OverlayAnchor::frame(RectF(10, 20, 300, 200)), {50, 50}, RectF(10, 20, 300, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No disable is needed between cases, because enabling again replaces the overlay; the
        // check for exactly one window on screen relies on that.
        manager.enable(content(c.contentSize.width, c.contentSize.height), c.anchor, OverlayVisibility::always);
        ASSERT_EQ(onScreen().size(), 1u);
        EXPECT_EQ(onScreen().front().contentRect, c.frame);
    }
}

// Gives the frame expected for a 200 x 100 window on the screen built in the test.
struct AnchorCase {
    const char* name;
    OverlayAnchor anchor;
    RectF frame;
};

TEST(OverlayFrameTest, AnchorsPlaceTheWindowOnTheScreensFullFrame)
{
    using enum HorizontalAlignment;
    // The origin is not zero and the visible frame is shorter than the full one, so using the
    // wrong frame or forgetting the offset shows up. Measured on the visible frame, the top case
    // would give y = 820 - 100 - 16 = 704 instead of 734.
    const Screen screen {
        .identifier = QStringLiteral("side"),
        .localizedName = QStringLiteral("Side"),
        .frame = RectF(100, 50, 1000, 800),
        .visibleFrame = RectF(100, 80, 1000, 740),
    };
    // Y grows upwards. Leading is 100 + 16 = 116, trailing is 1100 - 200 - 16 = 884, top is 850 -
    // 100 - 16 = 734 and bottom is 50 + 16 = 66. An origin anchor is relative to the screen, so
    // (10, 20) lands on (110, 70), while a frame anchor is absolute and comes back unchanged.
    // Padding has no effect on a centred axis.
    const AnchorCase cases[] = {
        {"center", OverlayAnchor::center(), RectF(500, 400, 200, 100)},
        {"above center", OverlayAnchor::aboveCenter(30), RectF(500, 430, 200, 100)},
        {"origin", OverlayAnchor::origin(10, 20), RectF(110, 70, 200, 100)},
        {"leading top", OverlayAnchor::aligned(leading, VerticalAlignment::top, 16), RectF(116, 734, 200, 100)},
        {"trailing bottom", OverlayAnchor::aligned(trailing, VerticalAlignment::bottom, 16), RectF(884, 66, 200, 100)},
        {"centre ignores padding", OverlayAnchor::aligned(center, VerticalAlignment::center, 16), RectF(500, 400, 200, 100)},
        {"leading centre", OverlayAnchor::aligned(leading, VerticalAlignment::center, 16), RectF(116, 400, 200, 100)},
        {"centre top", OverlayAnchor::aligned(center, VerticalAlignment::top, 16), RectF(500, 734, 200, 100)},
        {"frame", OverlayAnchor::frame(RectF(5, 6, 7, 8)), RectF(5, 6, 7, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OverlayManager::frameForAnchor(c.anchor, screen, 200, 100), c.frame);
    }
}

TEST_F(OverlayTest, WithoutAScreenGivenTheMainScreenIsPinned)
{
    const Screen left {.identifier = QStringLiteral("left"), .localizedName = QStringLiteral("Left"), .frame = RectF(0, 0, 1440, 900), .visibleFrame = RectF(0, 0, 1440, 875)};
    const Screen right {.identifier = QStringLiteral("right"), .localizedName = QStringLiteral("Right"), .frame = RectF(1440, 0, 1000, 800), .visibleFrame = RectF(1440, 0, 1000, 800)};
    world.desktop.setScreens({left, right});
    // The index refers to the list just set, so 1 makes the right-hand screen the main one; the
    // order of these two calls matters.
    world.desktop.screens().setMainScreen(1);

    manager.enable(content(), OverlayAnchor::origin(0, 0), OverlayVisibility::always);
    EXPECT_EQ(manager.pinnedScreen(), right);
    ASSERT_EQ(onScreen().size(), 1u);
    // The origin (0, 0) is taken relative to the pinned screen, whose frame starts at x = 1440.
    EXPECT_EQ(onScreen().front().contentRect, RectF(1440, 0, 200, 100));

    // A screen passed in wins over the main screen, which is still the right-hand one.
    manager.enable(content(), OverlayAnchor::origin(0, 0), OverlayVisibility::always, left);
    EXPECT_EQ(manager.pinnedScreen(), left);
}

TEST_F(OverlayTest, WithoutAnyScreenNothingIsShown)
{
    world.desktop.setScreens({});
    manager.enable(content(), OverlayAnchor::center(), OverlayVisibility::always);
    // Having no screen does not make enabling fail: the overlay counts as enabled and is just not
    // showing.
    EXPECT_TRUE(manager.isEnabled.get());
    EXPECT_FALSE(manager.isShowing.get());
    EXPECT_TRUE(windows.created().empty());
    EXPECT_TRUE(world.linesWith(QStringLiteral("Overlay: window shown")).empty());
    // No SkyLight is registered here, so a show that got as far as the space operator would log
    // this line. Its absence means the show stopped earlier.
    EXPECT_TRUE(world.linesWith(QStringLiteral("SkyLightSpace: failed to create space")).empty());
}

TEST_F(OverlayTest, ShowWithoutContentDoesNothing)
{
    // Nothing has been enabled yet, so there is no content and no window may be made.
    manager.show();
    manager.enable(content(), OverlayAnchor::center(), OverlayVisibility::always);
    // Resetting drops the content and the pinned screen, so the show below has nothing to put up
    // and the one window created stays the one made by enable.
    manager.reset();
    EXPECT_EQ(manager.pinnedScreen(), std::nullopt);
    manager.show();
    EXPECT_EQ(windows.created().size(), 1u);
    EXPECT_FALSE(manager.isShowing.get());
}

// SkyLight whose space creation fails as often as the test says.
class SkyLightSpaces {
public:
    // The registered functions capture this object's address, so it must not be copied or moved in
    // their place and has to outlive every call made through the libraries.
    explicit SkyLightSpaces(lumenfly::SimPrivateLibraries& libraries)
    {
        libraries.addSymbol(SkyLight::path, QStringLiteral("SLSSpaceCreate"),
            SkyLight::SpaceCreate([this](std::int32_t connection, std::int32_t, std::int32_t) -> std::uint64_t {
                ++createCalls;
                connections.push_back(connection);
                // A space number of 0 stands for failure. With failuresLeft at 1, the first call
                // returns 0 and the second 77; the counter then goes on below zero, which still
                // means success.
                return failuresLeft-- > 0 ? 0 : 77;
            }));
        libraries.addSymbol(SkyLight::path, QStringLiteral("SLSSpaceSetAbsoluteLevel"),
            SkyLight::SpaceSetAbsoluteLevel([this](std::int32_t, std::uint64_t space, std::int32_t level) {
                levels.emplace_back(space, level);
                return 0;
            }));
        libraries.addSymbol(SkyLight::path, QStringLiteral("SLSShowSpaces"),
            SkyLight::ShowSpaces([this](std::int32_t, const PValue& spaces) {
                shown.push_back(numbers(spaces));
                return 0;
            }));
        libraries.addSymbol(SkyLight::path, QStringLiteral("SLSSpaceAddWindowsAndRemoveFromSpaces"),
            SkyLight::SpaceAddWindowsAndRemoveFromSpaces([this](std::int32_t, std::uint64_t space, const PValue& windows, std::int32_t mask) {
                moves.push_back({space, numbers(windows), mask});
                return 0;
            }));
    }

    // The defaulted comparison lets a test compare a whole list of moves in one expectation.
    struct Move {
        std::uint64_t space;
        std::vector<std::uint64_t> windows;
        std::int32_t mask;
        bool operator==(const Move&) const = default;
    };

    int failuresLeft = 0;
    int createCalls = 0;
    std::vector<std::int32_t> connections;
    std::vector<std::pair<std::uint64_t, std::int32_t>> levels;
    std::vector<std::vector<std::uint64_t>> shown;
    std::vector<Move> moves;

private:
    // A value that is not a list gives an empty result. An entry that is not an integer becomes
    // -1, which wraps to the largest 64-bit number, so it shows up in a comparison instead of
    // being dropped.
    static std::vector<std::uint64_t> numbers(const PValue& list)
    {
        std::vector<std::uint64_t> result;
        if (list.array())
            for (const auto& entry : *list.array())
                result.push_back(std::uint64_t(entry.toInt().value_or(-1)));
        return result;
    }
};

TEST_F(OverlayTest, ASpaceThatFailsAtTheFirstShowIsTriedAgainAtTheNext)
{
    SkyLightSpaces skyLight(world.desktop.privateLibraries());
    skyLight.failuresLeft = 1;

    manager.enable(content(), OverlayAnchor::center(), OverlayVisibility::unlockedOnly);
    // Shown all the same, at its own level.
    EXPECT_EQ(onScreen().size(), 1u);
    EXPECT_EQ(world.linesWith(QStringLiteral("SkyLightSpace: failed to create space")).size(), 1u);
    // With no space to move to, the window must not be handed to the move function at all.
    EXPECT_TRUE(skyLight.moves.empty());
    EXPECT_EQ(spaceOperator.spaceID(), std::nullopt);

    // The overlay is unlockedOnly, so the lock closes the first window and the unlock makes a
    // second one. That second show is what asks for the space again.
    post(Broadcast::lock);
    post(Broadcast::unlock);
    ASSERT_EQ(onScreen().size(), 1u);
    const auto secondWindow = onScreen().front().windowNumber;
    EXPECT_EQ(spaceOperator.spaceID(), 77u);
    EXPECT_EQ(skyLight.levels, (std::vector<std::pair<std::uint64_t, std::int32_t>> {{77, 400}}));
    EXPECT_EQ(skyLight.shown, (std::vector<std::vector<std::uint64_t>> {{77}}));
    // The one move names the second window; the first was closed before a space existed.
    EXPECT_EQ(skyLight.moves, (std::vector<SkyLightSpaces::Move> {{77, {secondWindow}, 7}}));
    EXPECT_EQ(world.linesWith(QStringLiteral("SkyLightSpace: created space 77 at level 400")).size(), 1u);
    EXPECT_EQ(world.linesWith(QStringLiteral("SkyLightSpace: moved window %1 to space 77").arg(secondWindow)).size(), 1u);

    // The space serves every later window.
    post(Broadcast::lock);
    post(Broadcast::unlock);
    // One failed call and one successful one. The third show reuses space 77, so it adds a move
    // but no further creation.
    EXPECT_EQ(skyLight.createCalls, 2);
    EXPECT_EQ(skyLight.moves.size(), 2u);
    // The connection is recorded for failed calls too, which is why there are two entries.
    EXPECT_EQ(skyLight.connections, (std::vector<std::int32_t> {0x5e55, 0x5e55}));
}

TEST_F(OverlayTest, WithoutSkyLightEveryShowLogsTheFailureAndStillShows)
{
    manager.enable(content(), OverlayAnchor::center(), OverlayVisibility::lockScreenOnly);
    post(Broadcast::lock);
    post(Broadcast::unlock);
    post(Broadcast::lock);
    EXPECT_EQ(onScreen().size(), 1u);
    // Enabling while unlocked shows nothing and so logs nothing; each of the two locks shows the
    // window and tries for a space once.
    EXPECT_EQ(world.linesWith(QStringLiteral("SkyLightSpace: failed to create space")).size(), 2u);
}

} // namespace
