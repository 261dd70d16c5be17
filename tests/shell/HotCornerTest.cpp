/*
 * Tests opening the panel by resting the pointer in a screen corner, layer by layer. HotCornerGate
 * is checked as plain state: it decides from frames, panel state and pointer when a dwell starts
 * or is cancelled. HotCornerController is run with a fake installer that hands its sample handler
 * to the test, and SystemHotCornerMonitor with fake event monitors and a fake application, where
 * samples come from mouse moves or a timer. The last test puts the controller on top of that
 * monitor. Time is virtual, so the dwell of a quarter second passes when a test advances the
 * executor.
 */
#include "shell/HotCornerController.h"
#include "shell/HotCornerGate.h"
#include "shell/HotCornerMonitorInstalling.h"
#include "shell/HotCornerPointerWatcher.h"
#include "shell/SystemHotCornerMonitor.h"

#include "platform/ApplicationObject.h"
#include "platform/EventMonitors.h"
#include "platform/sim/SimScreens.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/ManualExecutor.h"

#include <gtest/gtest.h>

#include <map>

namespace lumenfly {
namespace {

// The y axis points upwards: the top left corner is (0, 900) and the bottom left is (0, 0).
const RectF mainDisplay(0, 0, 1440, 900);

Screen display(const RectF& frame)
{
    return Screen {.identifier = "sim", .localizedName = "Sim", .frame = frame, .visibleFrame = frame};
}

TEST(HotCornerTest, ZonesAreTwoPointSquaresWithTheirEdges)
{
    struct Case {
        HotCorner corner;
        PointF pointer;
        bool inCorner;
    };
    // A zone reaches two points inwards along both axes and includes its edges. On this display
    // topLeft covers x from 0 to 2 and y from 898 to 900, so (2, 900) is inside while (2.5, 899)
    // and (0, 897.9) are not.
    const Case cases[] = {
        {HotCorner::topLeft, {0, 898}, true},
        {HotCorner::topLeft, {2, 900}, true},
        {HotCorner::topLeft, {1, 899}, true},
        {HotCorner::topLeft, {2.5, 899}, false},
        {HotCorner::topLeft, {0, 897.9}, false},
        {HotCorner::topRight, {1438, 898}, true},
        {HotCorner::topRight, {1437.9, 899}, false},
        {HotCorner::bottomLeft, {0, 0}, true},
        {HotCorner::bottomLeft, {2, 2.1}, false},
        {HotCorner::bottomRight, {1440, 0}, true},
        {HotCorner::bottomRight, {1440, 899}, false},
        {HotCorner::off, {0, 900}, false},
        {HotCorner::off, {0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.corner).toStdString() << " (" << c.pointer.x << ", " << c.pointer.y << ")");
        EXPECT_EQ(HotCornerGate::isInCorner(c.corner, {mainDisplay}, c.pointer), c.inCorner);
    }
    // Without a display there is no corner to be in.
    EXPECT_FALSE(HotCornerGate::isInCorner(HotCorner::topLeft, {}, {0, 900}));
}

TEST(HotCornerTest, GateStartsOneDwellPerVisitAndCancelsItOnLeaving)
{
    // The token goes up when a dwell starts and again when it is cancelled, so a delayed task that
    // kept its number can tell that it is out of date: 1 for the first dwell, 2 after leaving.
    HotCornerGate gate {.corner = HotCorner::topLeft};
    const std::vector<RectF> frames {mainDisplay};
    const PointF corner {0, 900};
    const PointF away {500, 500};

    EXPECT_EQ(gate.update(frames, false, away), (HotCornerGate::Decision {.token = 0}));
    EXPECT_EQ(gate.update(frames, false, corner), (HotCornerGate::Decision {.startDwell = true, .token = 1}));
    EXPECT_EQ(gate.update(frames, false, corner), (HotCornerGate::Decision {.token = 1}));
    EXPECT_EQ(gate.update(frames, false, away), (HotCornerGate::Decision {.cancelDwell = true, .token = 2}));
    // Entering the corner with the panel open uses up the visit: no dwell starts, the token stays
    // at 2 and the gate is disarmed.
    EXPECT_EQ(gate.update(frames, true, corner), (HotCornerGate::Decision {.token = 2}));
    EXPECT_FALSE(gate.armed);
    // The panel closed but the pointer never left: still nothing.
    EXPECT_EQ(gate.update(frames, false, corner), (HotCornerGate::Decision {.token = 2}));
    // No display at all counts as outside.
    EXPECT_EQ(gate.update({}, false, corner), (HotCornerGate::Decision {.token = 2}));
    // The update without displays counted as leaving and armed the gate again, so the same pointer
    // position now starts dwell 3.
    EXPECT_EQ(gate.update(frames, false, corner), (HotCornerGate::Decision {.startDwell = true, .token = 3}));
}

// Hands the controller's sample handler to the test instead of the desktop.
class FakeInstaller final : public HotCornerMonitorInstalling {
public:
    // The token is the running number of the attempt. A refused attempt is counted too, which lets
    // a test tell a retry from no attempt at all.
    std::optional<std::any> install(std::function<void()> onMove) override
    {
        ++installs;
        if (failNext) {
            failNext = false;
            return std::nullopt;
        }
        sample = std::move(onMove);
        return std::any(installs);
    }
    void uninstall(const std::any& token) override
    {
        uninstalled.push_back(std::any_cast<int>(token));
        // With the handler gone, a later moveTo fails its assertion instead of calling into a
        // monitor that was removed.
        sample = nullptr;
    }

    int installs = 0;
    bool failNext = false;
    std::vector<int> uninstalled;
    std::function<void()> sample;
};

class HotCornerControllerTest : public testing::Test {
protected:
    HotCornerControllerTest()
    {
        controller.panelVisible = [this] { return isPanelOpen; };
        // Marks the panel as open, as the real one would be. A test that wants another opening has
        // to close it again by hand.
        controller.onOpen = [this] {
            ++opened;
            isPanelOpen = true;
        };
    }

    // The pointer moves and the monitor reports it.
    void moveTo(PointF point)
    {
        // The sample carries no position; the controller reads it from the screens, so the
        // location has to be set before the handler runs.
        screens.setPointerLocation(point);
        ASSERT_TRUE(installer.sample) << "no monitor installed";
        installer.sample();
    }
    void wait(double seconds) { executor.advance(Seconds(seconds)); }

    const PointF topLeft {1, 899};
    const PointF middle {700, 450};
    LogCaptureSink logs;
    ScopedLogSink scopedSink {logs};
    ManualExecutor executor;
    SimScreens screens;
    FakeInstaller installer;
    // Declared after the installer, executor and screens it is built from, so it is destroyed
    // while they still exist.
    HotCornerController controller {installer, executor, screens};
    bool isPanelOpen = false;
    int opened = 0;
};

TEST_F(HotCornerControllerTest, RestingAQuarterSecondOpensOncePerVisit)
{
    controller.apply(HotCorner::topLeft);
    moveTo(topLeft);
    // 0.24 seconds is just short of the dwell; the further 0.01 completes the quarter second.
    wait(0.24);
    EXPECT_EQ(opened, 0);
    wait(0.01);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(logs.withFormat("hotCorner fired").size(), 1u);
    EXPECT_TRUE(logs.contains("hotkey", LogType::info, "hotCorner fired"));

    // The user closes the panel with the pointer still in the corner.
    isPanelOpen = false;
    // Closing the panel does not arm the corner again; the pointer has to leave first, as it does
    // below.
    moveTo(topLeft);
    wait(1);
    EXPECT_EQ(opened, 1);

    moveTo(middle);
    moveTo(topLeft);
    wait(0.25);
    EXPECT_EQ(opened, 2);
}

TEST_F(HotCornerControllerTest, LeavingDuringTheDwellCancelsItAndComingBackStartsAnother)
{
    controller.apply(HotCorner::topLeft);
    moveTo(topLeft);
    // The first dwell is cancelled at 0.2 seconds. The second starts at 0.3 and is due at 0.55, so
    // nothing has opened at 0.5 although the pointer has spent 0.4 seconds in the corner
    // altogether.
    wait(0.2);
    moveTo(middle);
    wait(0.1);
    moveTo(topLeft);
    wait(0.2);
    EXPECT_EQ(opened, 0);
    wait(0.05);
    EXPECT_EQ(opened, 1);
}

TEST_F(HotCornerControllerTest, APointerGoneWithoutASampleIsCaughtWhenTheDwellEnds)
{
    controller.apply(HotCorner::topLeft);
    moveTo(topLeft);
    // Moved without a sample, so the gate still believes the pointer is in the corner. The
    // controller has to look at the position again when the dwell ends.
    screens.setPointerLocation(middle);
    wait(0.3);
    EXPECT_EQ(opened, 0);

    // Re-armed by the check itself, so the next visit opens.
    moveTo(topLeft);
    wait(0.25);
    EXPECT_EQ(opened, 1);
}

TEST_F(HotCornerControllerTest, AnOpenPanelDisarmsTheCornerUntilThePointerLeaves)
{
    controller.apply(HotCorner::topLeft);
    // The panel is open before the pointer arrives, so this visit is spent and closing the panel
    // does not revive it.
    isPanelOpen = true;
    moveTo(topLeft);
    wait(1);
    isPanelOpen = false;
    moveTo(topLeft);
    wait(1);
    EXPECT_EQ(opened, 0);

    moveTo(middle);
    moveTo(topLeft);
    wait(0.25);
    EXPECT_EQ(opened, 1);
}

TEST_F(HotCornerControllerTest, ThePanelOpenedOtherwiseDuringTheDwellIsNotToggled)
{
    controller.apply(HotCorner::topLeft);
    moveTo(topLeft);
    wait(0.1);
    // The dwell began at 0 and ends at 0.25, inside the next wait. By then the panel is visible,
    // so onOpen must not be called.
    isPanelOpen = true;
    wait(0.2);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(logs.withFormat("hotCorner fired").empty());
}

TEST_F(HotCornerControllerTest, EveryDisplaysCornerCounts)
{
    // The second display stands to the right of the first and is taller: its right edge is at 1440
    // + 1920 = 3360 and its top at 1080, which puts (3359, 1079) in its top right zone.
    screens.setScreens({display(mainDisplay), display(RectF(1440, 0, 1920, 1080))});
    controller.apply(HotCorner::topRight);
    const PointF corners[] = {{1439, 899}, {3359, 1079}};
    for (const auto& corner : corners) {
        SCOPED_TRACE(corner.x);
        isPanelOpen = false;
        const int before = opened;
        moveTo(middle);
        moveTo(corner);
        wait(0.25);
        EXPECT_EQ(opened, before + 1);
    }
    // The first display's top-right corner is not at the second display's height.
    isPanelOpen = false;
    moveTo(middle);
    // The x fits the first display's right edge, but 1079 is far above its top at 900, and the
    // second display's right corner is at 3360. The count stays at 2.
    moveTo({1439, 1079});
    wait(0.25);
    EXPECT_EQ(opened, 2);
}

TEST_F(HotCornerControllerTest, SwitchingCornersMidDwellCancelsItAndOffUninstalls)
{
    controller.apply(HotCorner::topLeft);
    moveTo(topLeft);
    wait(0.1);
    // Another corner means a new installation: monitor 1 is removed, monitor 2 added, and the
    // dwell begun for the old corner is dropped.
    controller.apply(HotCorner::bottomRight);
    EXPECT_EQ(installer.installs, 2);
    EXPECT_EQ(installer.uninstalled, std::vector<int>({1}));
    wait(1);
    EXPECT_EQ(opened, 0);

    moveTo({1440, 0});
    wait(0.25);
    EXPECT_EQ(opened, 1);

    controller.apply(HotCorner::off);
    EXPECT_EQ(installer.uninstalled, std::vector<int>({1, 2}));
    EXPECT_FALSE(controller.isInstalled());
    // Turning it off twice neither installs nor removes anything more.
    controller.apply(HotCorner::off);
    EXPECT_EQ(installer.installs, 2);
}

TEST_F(HotCornerControllerTest, AFailedInstallIsRetriedByApplyingTheSameCornerAgain)
{
    installer.failNext = true;
    controller.apply(HotCorner::topLeft);
    EXPECT_FALSE(controller.isInstalled());
    // The corner is remembered although nothing is installed, so the controller cannot skip the
    // next call just because the corner is unchanged.
    EXPECT_EQ(controller.applied(), HotCorner::topLeft);

    controller.apply(HotCorner::topLeft);
    EXPECT_TRUE(controller.isInstalled());
    controller.apply(HotCorner::topLeft);
    // One failed and one successful attempt. The third call finds the monitor in place and leaves
    // it alone.
    EXPECT_EQ(installer.installs, 2);
    EXPECT_TRUE(installer.uninstalled.empty());
}

TEST_F(HotCornerControllerTest, ADwellEndingAfterTheControllerIsGoneDoesNothing)
{
    {
        FakeInstaller ownInstaller;
        // Declared after its installer, so it goes first at the end of the block. The executor
        // outlives both and still has the dwell's time to reach.
        HotCornerController shortLived(ownInstaller, executor, screens);
        shortLived.onOpen = [this] { ++opened; };
        shortLived.apply(HotCorner::topLeft);
        screens.setPointerLocation(topLeft);
        ownInstaller.sample();
    }
    wait(1);
    EXPECT_EQ(opened, 0);
}

class FakeEventMonitors final : public EventMonitors {
public:
    std::optional<MonitorToken> addGlobalMonitor(InputEventMask mask, std::function<void(const InputEvent&)> handler) override
    {
        if (!isAvailable)
            return std::nullopt;
        // Tokens start at 1 and are not reused, so removing an old one cannot hit a later monitor.
        globalMonitors[++lastToken] = {mask, std::move(handler)};
        return lastToken;
    }
    std::optional<MonitorToken> addLocalMonitor(InputEventMask, std::function<std::optional<InputEvent>(const InputEvent&)>) override
    {
        return std::nullopt;
    }
    void removeMonitor(MonitorToken token) override { globalMonitors.erase(token); }
    ModifierFlags modifierFlags() const override { return 0; }
    unsigned pressedMouseButtons() const override { return 0; }

    // The pointer moves over another application's window.
    void moveElsewhere()
    {
        // Iterates over a copy, because a handler may remove its monitor and so invalidate the
        // iteration.
        const auto monitors = globalMonitors;
        for (const auto& [token, monitor] : monitors)
            if (monitor.first & eventMaskOf(InputEventType::mouseMoved))
                monitor.second(InputEvent {.type = InputEventType::mouseMoved, .location = {}, .modifierFlags = 0});
    }

    bool isAvailable = true;
    MonitorToken lastToken = 0;
    std::map<MonitorToken, std::pair<InputEventMask, std::function<void(const InputEvent&)>>> globalMonitors;
};

class FakeApplication final : public ApplicationObject {
public:
    void setActivationPolicy(ActivationPolicy) override { }
    void activate() override { setActive(true); }
    bool isActive() const override { return active; }
    Subscription onActiveChanged(std::function<void(bool)> handler) override { return observers.add(std::move(handler)); }
    bool hasModalWindow() const override { return false; }
    void showAboutPanel() override { }
    void terminate() override { }

    // Notifies even when the state is unchanged, which lets a test report the same activation
    // twice.
    void setActive(bool isActive)
    {
        active = isActive;
        observers.notify(active);
    }

    bool active = false;
    SubscriberList<bool> observers;
};

class HotCornerWatcherTest : public testing::Test {
protected:
    void wait(double seconds) { executor.advance(Seconds(seconds)); }

    ManualExecutor executor;
    FakeEventMonitors eventMonitors;
    FakeApplication application;
    SystemHotCornerMonitor monitor {eventMonitors, application, executor};
    int samples = 0;
};

TEST_F(HotCornerWatcherTest, TheTimerSamplesOnlyWhileTheApplicationIsActive)
{
    auto token = monitor.install([this] { ++samples; });
    ASSERT_TRUE(token);
    // One monitor, asking for mouse moves and nothing else.
    ASSERT_EQ(eventMonitors.globalMonitors.size(), 1u);
    EXPECT_EQ(eventMonitors.globalMonitors.begin()->second.first, eventMaskOf(InputEventType::mouseMoved));
    // While the application is inactive no timer runs; samples come from moves reported by the
    // global monitor.
    wait(1);
    EXPECT_EQ(samples, 0);
    eventMonitors.moveElsewhere();
    EXPECT_EQ(samples, 1);

    application.setActive(true);
    // Activation samples at once, then every tenth of a second: 0.35 seconds add the ticks at 0.1,
    // 0.2 and 0.3, taking the count from 2 to 5.
    EXPECT_EQ(samples, 2);
    wait(0.35);
    EXPECT_EQ(samples, 5);
    // Becoming active twice does not start a second timer.
    application.setActive(true);
    wait(0.1);
    // Only the tick at 0.4 is added. A second timer or another immediate sample would make it more
    // than 6.
    EXPECT_EQ(samples, 6);

    application.setActive(false);
    wait(1);
    EXPECT_EQ(samples, 6);

    monitor.uninstall(*token);
    EXPECT_TRUE(eventMonitors.globalMonitors.empty());
    // Both sources have to go: a leftover observer would start the timer again at the activation
    // below.
    EXPECT_TRUE(application.observers.isEmpty());
    application.setActive(true);
    wait(1);
    EXPECT_EQ(samples, 6);
}

TEST_F(HotCornerWatcherTest, InstalledWhileActiveSamplesAtOnceAndEveryTenthOfASecond)
{
    // Set directly and not through setActive, as nobody is listening yet; the monitor has to ask
    // for the state when it is installed.
    application.active = true;
    auto token = monitor.install([this] { ++samples; });
    ASSERT_TRUE(token);
    EXPECT_EQ(samples, 1);
    wait(0.2);
    // One sample at installation and the ticks at 0.1 and 0.2.
    EXPECT_EQ(samples, 3);

    // Dropping the token stops the watcher as uninstalling does.
    token.reset();
    EXPECT_TRUE(eventMonitors.globalMonitors.empty());
    wait(1);
    EXPECT_EQ(samples, 3);
}

TEST_F(HotCornerWatcherTest, WithoutAGlobalMonitorNothingIsInstalled)
{
    eventMonitors.isAvailable = false;
    // Active on purpose: if the failed installation had left a timer behind, the wait below would
    // produce samples.
    application.active = true;
    EXPECT_FALSE(monitor.install([this] { ++samples; }));
    EXPECT_TRUE(application.observers.isEmpty());
    wait(1);
    EXPECT_EQ(samples, 0);

    // Unknown tokens are ignored.
    monitor.uninstall(std::any(42));
}

TEST_F(HotCornerWatcherTest, TheControllerOverTheDesktopOpensThePanelAndOffRemovesEverything)
{
    SimScreens screens;
    HotCornerController controller(monitor, executor, screens);
    int opened = 0;
    // panelVisible is left unset, and the corner still opens.
    controller.onOpen = [&] { ++opened; };
    application.active = true;
    // The pointer rests in the corner before anything is installed. As the application is active,
    // installation takes a sample at once and the dwell starts without a mouse move.
    screens.setPointerLocation({1, 899});

    controller.apply(HotCorner::topLeft);
    wait(0.3);
    EXPECT_EQ(opened, 1);

    controller.apply(HotCorner::off);
    EXPECT_TRUE(eventMonitors.globalMonitors.empty());
    EXPECT_TRUE(application.observers.isEmpty());
    // Leaves the corner and returns, with enough time for ticks in both places. A timer still
    // running would arm the corner again and open a second time.
    screens.setPointerLocation({500, 500});
    wait(0.2);
    screens.setPointerLocation({1, 899});
    wait(1);
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace lumenfly
