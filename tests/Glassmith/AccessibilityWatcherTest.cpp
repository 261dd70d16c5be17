/*
 * Drives a simulated desktop on a clock that the tests advance by hand, and checks which
 * accessibility events reach subscribers, when and in what order. WatcherScene supplies two
 * applications, moves their windows, records each event with its time and counts observer calls in
 * the simulator's log. The timings rest on a quiet period of 100 ms: a repeated notification for
 * the same element starts the wait again, and only the last one is delivered. Most of the other
 * tests stop, remove or destroy a watcher during that wait and expect its pending events to
 * vanish.
 */
#include "GlassmithWorld.h"

#include "Glassmith/tracking/AccessibilityWatcherManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <ostream>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::AXElement;
using lumenfly::Seconds;
using Kind = AccessibilityEvent::Kind;

namespace {

// One event as it reached a subscriber: when (milliseconds into the test), from which process,
// which case and which element.
struct Delivery {
    long atMilliseconds;
    std::int32_t pid;
    Kind kind;
    // Empty for an event about the application as a whole, such as applicationHidden.
    std::optional<AXElement> element;

    bool operator==(const Delivery&) const = default;
};

// GoogleTest finds this overload by the argument's type and uses it when a comparison fails, so a
// mismatch reads as times and events and not as raw bytes. The element is wrapped without a window
// system, since it is only described here and never queried.
void PrintTo(const Delivery& delivery, std::ostream* out)
{
    AccessibilityEvent event {delivery.kind, std::nullopt};
    if (delivery.element)
        event.element = AXUIElement(nullptr, *delivery.element);
    *out << delivery.atMilliseconds << " ms, pid " << delivery.pid << ": " << event.description().toStdString();
}

// Two applications, the first with two windows and the second with one, watched by nothing yet.
struct WatcherScene {
    WatcherScene()
    {
        editor = world.launch(QStringLiteral("Editor"));
        first = world.window(editor, QStringLiteral("One"));
        second = world.window(editor, QStringLiteral("Two"));
        viewer = world.launch(QStringLiteral("Viewer"));
        other = world.window(viewer, QStringLiteral("Three"));
        // Read last, so that recorded times count from the finished scene and leave out any time
        // its setup took.
        start = world.executor.clock().uptime();
    }

    // The window has to exist: the optional is dereferenced unchecked.
    AXElement element(std::uint32_t window) { return *world.sim().windowElement(window); }

    void nudge(std::uint32_t window, double dx = 10, double dwidth = 0)
    {
        // try_emplace() sets the starting frame only on a window's first nudge, so moves add up: x
        // goes from 100 to 110, then 120. Each call therefore asks for a frame that differs from
        // the last one.
        auto& frame = frames.try_emplace(window, lumenfly::RectF {100, 100, 800, 600}).first->second;
        frame.origin.x += dx;
        frame.size.width += dwidth;
        world.desktop.move(window, frame);
    }

    Delivery delivery(std::int32_t pid, const AccessibilityEvent& event)
    {
        const double elapsed = (world.executor.clock().uptime() - start).count();
        std::optional<AXElement> handle;
        if (event.element)
            handle = event.element->handle();
        // Steps such as 0.05 s do not add up exactly in floating point. Rounding to whole
        // milliseconds lets the tests compare times for equality.
        return {std::lround(elapsed * 1000), pid, event.kind, handle};
    }

    // The subscription has to be kept for as long as events are wanted, and must not outlive the
    // scene or `into`, which the callback uses by reference. A watcher's events do not carry a
    // process, so its pid is captured here.
    [[nodiscard]] lumenfly::Subscription record(AccessibilityWatcher& watcher, std::vector<Delivery>& into)
    {
        return watcher.events().subscribe([this, &into, pid = watcher.targetPID()](const AccessibilityEvent& event) {
            into.push_back(delivery(pid, event));
        });
    }
    // The manager's events come as pairs with the pid first, so one recording can tell several
    // processes apart.
    [[nodiscard]] lumenfly::Subscription record(AccessibilityWatcherManager& manager, std::vector<Delivery>& into)
    {
        return manager.events().subscribe([this, &into](const AccessibilityWatcherManager::ProcessEvent& event) {
            into.push_back(delivery(event.first, event.second));
        });
    }

    int calls(const char* name, std::int32_t pid)
    {
        int count = 0;
        // Each comparison yields 0 or 1, so this counts the log entries that match both the call's
        // name and the process.
        for (const auto& call : world.sim().callLog())
            count += call.call == QLatin1String(name) && call.element.pid == pid;
        return count;
    }

    GlassmithWorld world;
    std::int32_t editor = 0;
    std::int32_t viewer = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t other = 0;
    std::map<std::uint32_t, lumenfly::RectF> frames;
    Seconds start {0};
};

TEST(AccessibilityWatcherTest, BurstsOfOneNotificationComeOutAsTheirLastOne)
{
    enum class Action { move, moveAndResize, minimize, restore, retitle, makeMain, close, hide, show };
    struct Step {
        Action action;
        // 0 is the first window, 1 the second; -1 the application.
        int window;
        // In seconds, before the next step. With 0 the next step happens at the same instant.
        double waitAfter;
    };
    struct Expected {
        long atMilliseconds;
        Kind kind;
        // Counted as in Step; -1 expects an event without an element.
        int window;
    };
    struct CoalescingCase {
        const char* name;
        std::vector<Step> steps;
        std::vector<Expected> expected;
    };
    // The moves fall at 0, 50, and so on up to 450 ms. Each gap is shorter than the quiet period,
    // so only the last move is delivered, at 450 + 100 = 550 ms.
    const std::vector<Step> tenMoves(10, Step {Action::move, 0, 0.05});
    // Waits are kept apart by window and by kind. With window 0 moved at 0 and 80 ms and window 1
    // at 50 ms, window 1 is delivered first, at 150 ms, and window 0 at 180 ms. Minimising and
    // restoring are different kinds, so neither swallows the other. Making a window main is one
    // action that yields two events.
    const CoalescingCase cases[] = {
        {"ten moves 50 ms apart", tenMoves, {{550, Kind::windowMoved, 0}}},
        {"a pause longer than the quiet period", {{Action::move, 0, 0.2}, {Action::move, 0, 0}},
            {{100, Kind::windowMoved, 0}, {300, Kind::windowMoved, 0}}},
        {"moved and resized at once", {{Action::moveAndResize, 0, 0}},
            {{100, Kind::windowMoved, 0}, {100, Kind::windowResized, 0}}},
        {"two windows of one process", {{Action::move, 0, 0.05}, {Action::move, 1, 0}},
            {{100, Kind::windowMoved, 0}, {150, Kind::windowMoved, 1}}},
        {"one window moved twice while another moves", {{Action::move, 0, 0.05}, {Action::move, 1, 0.03}, {Action::move, 0, 0}},
            {{150, Kind::windowMoved, 1}, {180, Kind::windowMoved, 0}}},
        {"minimised and restored at once", {{Action::minimize, 0, 0}, {Action::restore, 0, 0}},
            {{100, Kind::windowMinimized, 0}, {100, Kind::windowRestored, 0}}},
        {"retitled, then another window made main", {{Action::retitle, 0, 0}, {Action::makeMain, 1, 0}},
            {{100, Kind::titleChanged, 0}, {100, Kind::mainWindowChanged, 1}, {100, Kind::windowFocused, 1}}},
        {"a window closed", {{Action::close, 1, 0}}, {{100, Kind::windowDestroyed, 1}}},
        {"hidden and shown at once", {{Action::hide, -1, 0}, {Action::show, -1, 0}},
            {{100, Kind::applicationHidden, -1}, {100, Kind::applicationRevealed, -1}}},
    };

    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Made anew for each case, so every case counts its times from zero.
        WatcherScene scene;
        auto& world = scene.world;
        const auto watcher = AccessibilityWatcher::create(world.context, scene.editor);
        ASSERT_TRUE(watcher);
        std::vector<Delivery> delivered;
        const auto subscription = scene.record(*watcher, delivered);
        const std::uint32_t windows[] = {scene.first, scene.second};
        // Taken before the steps run, because the closing case still expects an event for a window
        // that is gone by the time results are compared.
        const AXElement elements[] = {scene.element(scene.first), scene.element(scene.second)};

        for (const auto& step : testCase.steps) {
            // Hiding and showing act on the application and do not use this value; the 0 only
            // avoids indexing with -1.
            const auto window = step.window < 0 ? 0 : windows[step.window];
            switch (step.action) {
            case Action::move:
                scene.nudge(window);
                break;
            case Action::moveAndResize:
                // One call changes both position and width, which has to come out as two events.
                scene.nudge(window, 10, 10);
                break;
            case Action::minimize:
                world.desktop.minimize(window, true);
                break;
            case Action::restore:
                world.desktop.minimize(window, false);
                break;
            case Action::retitle:
                world.desktop.retitle(window, QStringLiteral("Renamed"));
                break;
            case Action::makeMain:
                world.sim().setMain(window);
                break;
            case Action::close:
                world.desktop.closeWindow(window);
                break;
            case Action::hide:
                world.desktop.hideApp(scene.editor);
                break;
            case Action::show:
                world.desktop.unhideApp(scene.editor);
                break;
            }
            world.executor.advance(Seconds(step.waitAfter));
        }
        // Long enough for the last quiet period to run out, and for an unwanted extra event to
        // show up.
        world.executor.advance(Seconds(1));

        std::vector<Delivery> expected;
        for (const auto& event : testCase.expected)
            expected.push_back({event.atMilliseconds, scene.editor, event.kind,
                event.window < 0 ? std::optional<AXElement>() : elements[event.window]});
        // Compares the order too, so events due at the same millisecond must arrive in the order
        // listed.
        EXPECT_EQ(delivered, expected);
    }
}

TEST(AccessibilityWatcherTest, AStoppedWatcherDeliversNothingUntilRestarted)
{
    WatcherScene scene;
    const auto watcher = AccessibilityWatcher::create(scene.world.context, scene.editor);
    ASSERT_TRUE(watcher);
    std::vector<Delivery> delivered;
    const auto subscription = scene.record(*watcher, delivered);

    scene.nudge(scene.first);
    // Half of the quiet period: the first move has been heard but not delivered when the watcher
    // stops.
    scene.world.executor.advance(Seconds(0.05));
    watcher->stop();
    EXPECT_FALSE(watcher->isStarted());
    // A second move while stopped. The empty list below thus covers both the cancelled delivery
    // and the one that must not be heard at all.
    scene.nudge(scene.first);
    scene.world.executor.advance(Seconds(1));
    EXPECT_TRUE(delivered.empty());

    EXPECT_TRUE(watcher->restart());
    EXPECT_TRUE(watcher->isStarted());
    scene.nudge(scene.first);
    scene.world.executor.advance(Seconds(1));
    // Exactly one: restarting does not bring back the moves from before. The size is asserted
    // first because the next line indexes the list.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].kind, Kind::windowMoved);
}

// The observer's callbacks, and the work they hand on, may still be queued when the watcher goes.
TEST(AccessibilityWatcherTest, AWatcherDestroyedWithWorkQueuedDeliversNothing)
{
    const struct {
        const char* name;
        // How long the notification has been in flight when the watcher goes.
        double inFlight;
    } cases[] = {
        {"callback queued on main", 0},
        {"delivery waiting for quiet", 0.05},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        WatcherScene scene;
        auto watcher = AccessibilityWatcher::create(scene.world.context, scene.editor);
        ASSERT_TRUE(watcher);
        std::vector<Delivery> delivered;
        const auto subscription = scene.record(*watcher, delivered);

        scene.nudge(scene.first);
        // With 0.05 the watcher goes in the middle of the quiet period.
        scene.world.executor.advance(Seconds(testCase.inFlight));
        watcher.reset();
        scene.world.executor.advance(Seconds(1));

        EXPECT_TRUE(delivered.empty());
        // The pending deliveries belong to the context, which outlives the watcher, so an entry
        // left behind would stay there.
        EXPECT_TRUE(scene.world.context.pendingDeliveries.empty());
    }
}

TEST(AccessibilityWatcherTest, AddingWatchesEachProcessOnceAndRetriesAfterAFailure)
{
    WatcherScene scene;
    AccessibilityWatcherManager manager(scene.world.context);
    std::vector<Delivery> delivered;
    const auto subscription = scene.record(manager, delivered);

    // Pids count up, so the next launch gets the one that nothing runs under yet.
    const auto next = scene.viewer + 1;
    // A failed attempt must leave nothing behind, or the retry below would take the process for
    // one already watched.
    EXPECT_FALSE(manager.addWatcher(next));
    EXPECT_FALSE(manager.isWatching(next));
    ASSERT_EQ(scene.world.launch(QStringLiteral("Latecomer")), next);
    const auto window = scene.world.window(next, QStringLiteral("Late"));
    scene.world.executor.runUntilIdle();

    EXPECT_TRUE(manager.addWatcher(next));
    EXPECT_TRUE(manager.addWatcher(next));
    EXPECT_TRUE(manager.isWatching(next));
    // Three calls to addWatcher() but two observers asked for: the failed attempt and the first
    // successful one. The repeat finds the process already watched.
    EXPECT_EQ(scene.calls("createObserver", next), 2);

    scene.nudge(window);
    scene.world.executor.advance(Seconds(1));
    // The move comes before any advance of the clock, so it is due at 100 ms.
    const std::vector<Delivery> expected {{100, next, Kind::windowMoved, scene.element(window)}};
    EXPECT_EQ(delivered, expected);
}

TEST(AccessibilityWatcherTest, RemovingAWatcherCancelsOnlyItsPendingEvents)
{
    WatcherScene scene;
    AccessibilityWatcherManager manager(scene.world.context);
    ASSERT_TRUE(manager.addWatcher(scene.editor));
    ASSERT_TRUE(manager.addWatcher(scene.viewer));
    std::vector<Delivery> delivered;
    const auto subscription = scene.record(manager, delivered);

    scene.nudge(scene.first);
    scene.nudge(scene.other);
    // Both applications now have a move waiting, so the removal has one to cancel and one to leave
    // alone.
    scene.world.executor.advance(Seconds(0.05));
    manager.removeWatcher(scene.editor);
    EXPECT_FALSE(manager.isWatching(scene.editor));
    // Nobody listens to this application any more, so this move must not be delivered either.
    scene.nudge(scene.first);
    scene.world.executor.advance(Seconds(1));

    // The remaining event keeps its original time: removing the other watcher does not start its
    // wait again.
    const std::vector<Delivery> expected {{100, scene.viewer, Kind::windowMoved, scene.element(scene.other)}};
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(scene.calls("destroyObserver", scene.editor), 1);
}

TEST(AccessibilityWatcherTest, ResettingDropsAQuitApplicationAndRenewsTheOthers)
{
    WatcherScene scene;
    AccessibilityWatcherManager manager(scene.world.context);
    ASSERT_TRUE(manager.addWatcher(scene.editor));
    ASSERT_TRUE(manager.addWatcher(scene.viewer));
    std::vector<Delivery> delivered;
    const auto subscription = scene.record(manager, delivered);

    scene.world.desktop.quitApp(scene.editor);
    // The editor has quit by now, so it is dropped, while the viewer gets a new observer in place
    // of its old one.
    manager.resetWatchers();

    EXPECT_FALSE(manager.isWatching(scene.editor));
    EXPECT_TRUE(manager.isWatching(scene.viewer));
    // One observer from adding the watcher and one from the reset; the next line checks that the
    // first was given back.
    EXPECT_EQ(scene.calls("createObserver", scene.viewer), 2);
    EXPECT_EQ(scene.calls("destroyObserver", scene.viewer), 1);
    scene.nudge(scene.other);
    scene.world.executor.advance(Seconds(1));
    const std::vector<Delivery> expected {{100, scene.viewer, Kind::windowMoved, scene.element(scene.other)}};
    EXPECT_EQ(delivered, expected);
}

TEST(AccessibilityWatcherTest, RemovingAllOrDestroyingTheManagerCancelsEveryPendingEvent)
{
    const struct {
        const char* name;
        // Takes the optional itself, so that one case can empty the manager and the other can
        // destroy it.
        std::function<void(std::optional<AccessibilityWatcherManager>&)> end;
    } cases[] = {
        {"remove all", [](auto& manager) { manager->removeAllWatchers(); }},
        {"destroy", [](auto& manager) { manager.reset(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        WatcherScene scene;
        // Built in place, so the manager needs to be neither copied nor moved.
        std::optional<AccessibilityWatcherManager> manager(std::in_place, scene.world.context);
        ASSERT_TRUE(manager->addWatcher(scene.editor));
        ASSERT_TRUE(manager->addWatcher(scene.viewer));
        std::vector<Delivery> delivered;
        // In the "destroy" case this subscription outlives the manager it was made from.
        const auto subscription = scene.record(*manager, delivered);

        scene.nudge(scene.first);
        scene.nudge(scene.other);
        scene.world.executor.advance(Seconds(0.05));
        testCase.end(manager);
        // Moved again after the end, to show that no observer is still listening.
        scene.nudge(scene.first);
        scene.world.executor.advance(Seconds(1));

        EXPECT_TRUE(delivered.empty());
        // Either way of ending has to give back each observer exactly once.
        EXPECT_EQ(scene.calls("destroyObserver", scene.editor), 1);
        EXPECT_EQ(scene.calls("destroyObserver", scene.viewer), 1);
        // Only "remove all" leaves a manager that can still be asked.
        if (manager) {
            EXPECT_FALSE(manager->isWatching(scene.editor));
            EXPECT_FALSE(manager->isWatching(scene.viewer));
        }
    }
}

// The tracker keeps a watcher of its own beside the manager's; both coalesce under the same keys.
TEST(AccessibilityWatcherTest, TwoWatchersOfOneProcessShareTheirPendingDeliveries)
{
    WatcherScene scene;
    AccessibilityWatcherManager manager(scene.world.context);
    ASSERT_TRUE(manager.addWatcher(scene.editor));
    // Has to come after addWatcher(): the expectations below depend on this watcher being the one
    // registered last.
    const auto separate = AccessibilityWatcher::create(scene.world.context, scene.editor);
    ASSERT_TRUE(separate);
    std::vector<Delivery> fromManager;
    std::vector<Delivery> fromSeparate;
    const auto managerSubscription = scene.record(manager, fromManager);
    const auto separateSubscription = scene.record(*separate, fromSeparate);

    // Both hear every move; the separate watcher, registered last, hears the last one.
    for (int move = 0; move < 3; ++move) {
        // Moves at 0, 50 and 100 ms, so the one delivery is due at 100 + 100 = 200 ms.
        scene.nudge(scene.first);
        scene.world.executor.advance(Seconds(0.05));
    }
    scene.world.executor.advance(Seconds(1));
    // The manager's watcher heard the moves as well, but under the shared key its pending delivery
    // was replaced each time by that of the separate watcher.
    EXPECT_TRUE(fromManager.empty());
    EXPECT_EQ(fromSeparate, (std::vector<Delivery> {{200, scene.editor, Kind::windowMoved, scene.element(scene.first)}}));

    // Stopping one cancels what either has pending.
    fromSeparate.clear();
    scene.nudge(scene.first);
    scene.world.executor.advance(Seconds(0.05));
    separate->stop();
    scene.world.executor.advance(Seconds(1));
    // Empty although the manager's own watcher was never stopped: the stop cancelled the shared
    // entry.
    EXPECT_TRUE(fromManager.empty());
    EXPECT_TRUE(fromSeparate.empty());

    scene.nudge(scene.first);
    scene.world.executor.advance(Seconds(1));
    // With the separate watcher stopped, nothing replaces the manager's delivery any more, so this
    // move gets through.
    EXPECT_EQ(fromManager.size(), 1u);
    EXPECT_TRUE(fromSeparate.empty());
}

TEST(AccessibilityEventTest, DescriptionNamesTheCaseAndItsElement)
{
    const struct {
        AccessibilityEvent event;
        const char* expected;
    } cases[] = {
        {{Kind::windowMoved, AXUIElement(nullptr, {1001, 3})}, "windowMoved(element: 1001/3)"},
        {{Kind::applicationHidden, std::nullopt}, "applicationHidden"},
    };
    // An event with an element adds its two numbers in brackets, as in "1001/3"; one without is
    // just the name of its kind. No window system is needed for either.
    for (const auto& testCase : cases)
        EXPECT_EQ(testCase.event.description(), QLatin1String(testCase.expected));
}

} // namespace
