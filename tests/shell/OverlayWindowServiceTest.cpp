/*
 * Drives OverlayWindowService through choosing a screen, placing the panel, saving its position,
 * showing, hiding and dimming, with fakes in place of windows, input and the application. A
 * factory given to show makes the fake panel; the fake then reports moves and resizes through
 * onMove and onResize, and the service answers with setFrameOrigin or a save in the preferences.
 * Time passes only when a test advances the ManualExecutor, which also runs the delayed saves and
 * the destruction of hidden windows. References returned by open therefore stay usable after hide
 * until the executor next runs. Coordinates have y growing upward, and a frame's origin is its
 * bottom-left corner.
 */
#include "shell/OverlayWindowService.h"

#include "model/Preferences.h"
#include "platform/ApplicationObject.h"
#include "platform/EventMonitors.h"
#include "platform/sim/SimScreens.h"
#include "runtime/ManualExecutor.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;

namespace {

using MonitorMode = Preferences::MonitorMode;

// Places itself as a window system does. With `reportsLate`, a move the service makes is
// reported only when the test delivers it, as an X11 window manager confirms it; each report sets
// the frame to the reported origin first, as the confirmation does.
class FakePanelWindow final : public PanelWindow {
public:
    // Holds the screens by reference, so they must outlive the window; the fixture and the tests
    // declare them before any window is made.
    FakePanelWindow(RectF frame, const Screens& screens) : current(frame), screens(screens) {}

    RectF frame() const override { return current; }
    std::optional<Screen> screen() const override
    {
        // Stands for a window that is on no screen, whatever its frame says, so a test can reach
        // the service's fallback without moving the screens.
        if (reportsNoScreen)
            return std::nullopt;
        return screenHolding(current, screens.screens());
    }
    void setFrameOrigin(PointF origin) override
    {
        // The frame changes at once even when the report is held back. The service can therefore
        // read its new place while the matching onMove is still to come, and must not take that
        // late report for a user's move.
        current.origin = origin;
        ++serviceMoves;
        report(origin);
    }
    bool isVisible() const override { return visible; }
    void fitToContent() override { fitContent(); }
    // A window's first showing lays its content out, if nothing did before, and reports where it
    // stands just before it becomes visible, as Qt does.
    void orderFront() override
    {
        // Only the first call lays out and reports; later calls just make the window visible. The
        // report comes while visible is still false, so the service hears a move it did not ask
        // for during its own opening.
        if (frontOrders++ == 0) {
            fitContent();
            report(current.origin);
        }
        visible = true;
    }
    void orderOut() override { visible = false; }
    void setHasShadow(bool value) override { hasShadow = value; }
    void resetDragBlocking() override { ++dragResets; }

    void deliverLateReports()
    {
        // The list is emptied before the loop. If onMove makes the service move the window again,
        // the new report joins a fresh list for the next delivery instead of changing the one
        // being walked.
        for (const PointF origin : std::exchange(lateReports, {})) {
            current.origin = origin;
            if (onMove)
                onMove();
        }
    }
    // The user drags the window by its background, the button held.
    void drag(PointF origin)
    {
        current.origin = origin;
        // The button is down only while onMove runs, which is when the service can read it. That
        // is what sets a drag apart from placeByWindowManager, which makes the same report with no
        // button down.
        if (heldButtons)
            *heldButtons = 1;
        if (onMove)
            onMove();
        if (heldButtons)
            *heldButtons = 0;
    }
    // The window manager puts the window somewhere of its own, with no button held.
    void placeByWindowManager(PointF origin)
    {
        current.origin = origin;
        if (onMove)
            onMove();
    }
    // The content asks for another height; the window keeps its bottom-left origin.
    void setHeight(double height)
    {
        // Unlike fitContent, this leaves the origin alone, so the top edge moves until the service
        // corrects it from onResize.
        current.size.height = height;
        if (onResize)
            onResize();
    }

    // Qt keeps the top-left corner: in the application's coordinates the top edge stays.
    void fitContent()
    {
        // Without a content size, or when the frame already has it, nothing is resized and nothing
        // is reported, so a second fit is silent.
        if (!contentSize || current.size == *contentSize)
            return;
        // For a frame at (0, 0) of 640 by 480 and content of 900 by 348, the top stays at 480 and
        // the origin's y becomes 480 - 348 = 132.
        const double top = current.origin.y + current.size.height;
        current.size = *contentSize;
        current.origin.y = top - current.size.height;
        if (onResize)
            onResize();
    }

    void report(PointF origin)
    {
        // A late report keeps the origin as it was at the time of the move, so a delivered one may
        // name a place the window has since left.
        if (reportsLate)
            lateReports.push_back(origin);
        else if (onMove)
            onMove();
    }

    RectF current;
    const Screens& screens;
    // What the content asks for, once laid out; nothing: the size it was made at.
    std::optional<SizeF> contentSize;
    bool reportsLate = false;
    bool reportsNoScreen = false;
    // The pointer's buttons as the service reads them.
    unsigned* heldButtons = nullptr;
    std::vector<PointF> lateReports;
    bool visible = false;
    int frontOrders = 0;
    int serviceMoves = 0;
    int dragResets = 0;
    std::optional<bool> hasShadow;
    // Owned by this window alone. A test keeps a weak pointer to it, and that pointer expires
    // exactly when the window is destroyed, which can be checked without touching the window.
    std::shared_ptr<int> lifetime = std::make_shared<int>();
};

class FakeBackdrop final : public Backdrop {
public:
    RectF frame() const override { return current; }
    void setFrame(RectF frame) override { current = frame; }
    double dimAlpha() const override { return dim; }
    void setDimAlpha(double alpha) override { dim = alpha; }
    bool isVisible() const override { return visible; }
    void orderBelow(PanelWindow& window, Seconds fadeIn) override
    {
        visible = true;
        // Kept only to compare identities; it may outlive the window it points to and is not to be
        // followed.
        below = &window;
        // One entry for each ordering, in seconds. The length shows whether the service ordered
        // the backdrop again, and the last value whether it asked for a fade.
        fades.push_back(fadeIn.count());
    }
    void orderOut() override { visible = false; }

    RectF current;
    double dim = 0;
    bool visible = false;
    PanelWindow* below = nullptr;
    std::vector<double> fades;
};

class FakeEventMonitors final : public EventMonitors {
public:
    std::optional<MonitorToken> addGlobalMonitor(InputEventMask, std::function<void(const InputEvent&)>) override { return {}; }
    std::optional<MonitorToken> addLocalMonitor(InputEventMask, std::function<std::optional<InputEvent>(const InputEvent&)>) override
    {
        return {};
    }
    void removeMonitor(MonitorToken) override {}
    ModifierFlags modifierFlags() const override { return 0; }
    // Read by the service when a window reports a move or a resize. The fixture's windows write to
    // the same variable through heldButtons.
    unsigned pressedMouseButtons() const override { return buttons; }

    unsigned buttons = 0;
};

class FakeApplication final : public ApplicationObject {
public:
    void setActivationPolicy(ActivationPolicy) override {}
    void activate() override { ++activations; }
    bool isActive() const override { return activations > 0; }
    Subscription onActiveChanged(std::function<void(bool)>) override { return {}; }
    bool hasModalWindow() const override { return false; }
    void showAboutPanel() override {}
    void terminate() override {}

    int activations = 0;
};

Screen makeScreen(const char* identifier, const char* name, RectF frame, RectF visibleFrame)
{
    return {.identifier = QString::fromLatin1(identifier), .localizedName = QString::fromLatin1(name), .frame = frame,
        .visibleFrame = visibleFrame};
}

// A laptop display with a 25-point bar at its top, and a larger display to its right.
const Screen laptop = makeScreen("left", "Built-in Display", RectF(0, 0, 1440, 900), RectF(0, 0, 1440, 875));
// Starts at x 1440, where the laptop ends, and shares its bottom edge. Its visible frame is its
// whole frame, so the two screens need different arithmetic for the same fractions.
const Screen studio = makeScreen("right", "Studio Display", RectF(1440, 0, 1920, 1080), RectF(1440, 0, 1920, 1080));

class OverlayWindowServiceTest : public testing::Test {
protected:
    OverlayWindowServiceTest()
    {
        screens.setScreens({laptop, studio});
        screens.setCompositing(true);
        screens.setPointerLocation({100, 100});
        // Counts the notices that a position was written, so a test can tell a repeated save from
        // a single one even when the values are equal.
        service.onPositionChanged = [this] { ++saves; };
    }

    // Opens a panel of this size, made where a new window appears before it is placed.
    FakePanelWindow& open(SizeF size = {900, 200}, bool reportsLate = false, PointF madeAt = {0, 0})
    {
        // The service takes ownership of the window, so a plain pointer is kept from inside the
        // factory. It stays valid until the window is hidden or replaced and the executor has then
        // run.
        FakePanelWindow* made = nullptr;
        service.show([&] {
            auto window = std::make_unique<FakePanelWindow>(RectF(madeAt, size), screens);
            window->reportsLate = reportsLate;
            window->heldButtons = &monitors.buttons;
            made = window.get();
            return window;
        });
        return *made;
    }

    // The cast holds because the fixture's service gets its backdrops from a factory that makes
    // FakeBackdrop. The result is null until a backdrop has been made.
    FakeBackdrop* backdrop() const { return static_cast<FakeBackdrop*>(service.backdrop()); }

    void saveFractions(double x, double y)
    {
        prefs.overlayFractionX.set(x);
        prefs.overlayFractionY.set(y);
    }
    std::optional<PointF> savedFractions() const
    {
        // A position counts as saved only when both fractions are there; one alone reads as none.
        if (!prefs.overlayFractionX.get() || !prefs.overlayFractionY.get())
            return std::nullopt;
        return PointF {*prefs.overlayFractionX.get(), *prefs.overlayFractionY.get()};
    }

    ManualExecutor executor;
    SimScreens screens;
    FakeApplication application;
    FakeEventMonitors monitors;
    Preferences prefs;
    bool hasPrefs = true;
    int backdropsMade = 0;
    int saves = 0;
    // Declared last, so it is built after everything it refers to and destroyed before any of it.
    // The preferences are asked for through a function, which lets a test take them away by
    // clearing hasPrefs while the service lives.
    OverlayWindowService service {executor, screens, application, monitors, [this] { return hasPrefs ? &prefs : nullptr; },
        [this] {
            ++backdropsMade;
            return std::make_unique<FakeBackdrop>();
        }};
};

TEST_F(OverlayWindowServiceTest, TargetScreenFollowsTheModeAndFallsBackToTheMainScreen)
{
    struct Case {
        const char* name;
        bool hasPrefs;
        MonitorMode mode;
        std::optional<QString> specificName;
        PointF pointer;
        std::optional<std::size_t> mainIndex;
        const char* expected; // identifier, or null for none
    };
    // Screens include their minimum edges and exclude their maximum ones: x 1440 is on the right
    // screen, x 3360 on none, and (100, 900) just above the laptop. Where a fallback is expected,
    // the main screen is chosen so that a wrong rule would give another answer. The first case
    // stores the primary mode, which would pick the left screen, to show that it is not read
    // without preferences.
    const Case cases[] = {
        {"no preferences: the pointer's screen", false, MonitorMode::primary, {}, {1500, 10}, 0, "right"},
        {"min edge included", true, MonitorMode::activeScreen, {}, {1440, 0}, 0, "right"},
        {"just left of the border", true, MonitorMode::activeScreen, {}, {1439.5, 10}, 1, "left"},
        {"max y excluded: the main screen", true, MonitorMode::activeScreen, {}, {100, 900}, 1, "right"},
        {"max x excluded: the main screen", true, MonitorMode::activeScreen, {}, {3360, 10}, 0, "left"},
        {"primary ignores the pointer", true, MonitorMode::primary, {}, {100, 100}, 1, "right"},
        {"primary without a main screen: the first", true, MonitorMode::primary, {}, {1500, 10}, std::nullopt, "left"},
        {"specific by name", true, MonitorMode::specific, QStringLiteral("Built-in Display"), {1500, 10}, 1, "left"},
        {"specific, name gone: main", true, MonitorMode::specific, QStringLiteral("Projector"), {100, 100}, 1, "right"},
        {"specific without a name: main", true, MonitorMode::specific, std::nullopt, {100, 100}, 1, "right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens.setScreens({laptop, studio});
        screens.setMainScreen(c.mainIndex);
        screens.setPointerLocation(c.pointer);
        hasPrefs = c.hasPrefs;
        prefs.monitorMode.set(c.mode);
        prefs.specificScreenID.set(c.specificName);
        const std::optional<Screen> target = service.targetScreen();
        ASSERT_TRUE(target);
        EXPECT_EQ(target->identifier.toStdString(), c.expected);
    }

    // With no screens at all there is nothing left to fall back on, and the target is empty.
    screens.setScreens({});
    screens.setMainScreen(std::nullopt);
    EXPECT_FALSE(service.targetScreen());
}

// Each look at the pointer waits on the display server, and the panel's layout asks for its
// screen many times while it opens.
class PointerCountingScreens final : public Screens {
public:
    std::vector<Screen> screens() const override { return sim.screens(); }
    std::optional<Screen> mainScreen() const override { return sim.mainScreen(); }
    PointF pointerLocation() const override
    {
        // The method is const in the interface, so the count has to be mutable.
        ++pointerLooks;
        return sim.pointerLocation();
    }
    bool isCompositing() const override { return sim.isCompositing(); }

    SimScreens sim;
    mutable int pointerLooks = 0;
};

TEST_F(OverlayWindowServiceTest, TheOnlyScreenIsTheTargetWithoutLookingAtThePointer)
{
    PointerCountingScreens counting;
    // A service of its own, because the fixture's one reads the plain SimScreens and its looks at
    // the pointer could not be counted.
    OverlayWindowService alone {executor, counting, application, monitors, [this] { return &prefs; },
        [] { return std::make_unique<FakeBackdrop>(); }};
    struct Case {
        const char* name;
        std::vector<Screen> list;
        PointF pointer;
        const char* expected;
        int pointerLooks;
    };
    // The pointer at (100, 900) lies outside the laptop, yet the laptop is still the answer: with
    // a single screen no test of the pointer is made. With two screens one call costs exactly one
    // look.
    const Case cases[] = {
        {"one screen", {studio}, {1500, 10}, "right", 0},
        {"one screen, the pointer on its excluded edge", {laptop}, {100, 900}, "left", 0},
        {"two screens: the pointer's", {laptop, studio}, {1500, 10}, "right", 1},
    };
    prefs.monitorMode.set(MonitorMode::activeScreen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        counting.sim.setScreens(c.list);
        counting.sim.setPointerLocation(c.pointer);
        counting.pointerLooks = 0;
        const std::optional<Screen> target = alone.targetScreen();
        ASSERT_TRUE(target);
        EXPECT_EQ(target->identifier.toStdString(), c.expected);
        EXPECT_EQ(counting.pointerLooks, c.pointerLooks);
    }

    // A whole opening on the one screen, content laid out and placed, never looks at it either.
    counting.sim.setScreens({laptop});
    counting.pointerLooks = 0;
    alone.show([&] { return std::make_unique<FakePanelWindow>(RectF(0, 0, 900, 200), counting); });
    ASSERT_TRUE(alone.window());
    // The centre of the 1440 by 875 visible frame is (720, 437.5). Half of 900 by 200 taken from
    // it gives (270, 337.5), and the y is rounded to 338.
    EXPECT_EQ(alone.window()->frame().origin, (PointF {270, 338}));
    EXPECT_EQ(counting.pointerLooks, 0);
    alone.hide();

    // With two, an opening looks once, however often its layout asks for its screen, and the
    // shown panel keeps its screen, as that screen is now, wherever the pointer goes.
    counting.sim.setScreens({laptop, studio});
    counting.sim.setPointerLocation({1500, 10});
    counting.pointerLooks = 0;
    alone.show([&] {
        // Asked from inside the factory, before a window exists, as a panel's layout would. All
        // three answers and the placement that follows must share one look at the pointer.
        for (int ask = 0; ask < 3; ++ask)
            EXPECT_EQ(alone.targetScreen()->identifier, "right");
        return std::make_unique<FakePanelWindow>(RectF(0, 0, 900, 200), counting);
    });
    ASSERT_TRUE(alone.window());
    EXPECT_EQ(alone.window()->screen()->identifier, "right");
    counting.sim.setPointerLocation({100, 100});
    Screen shorter = studio;
    // The changed screen keeps its identifier but is 40 shorter, 1040 instead of 1080. Expecting
    // the changed value shows that the service looks the screen up again and does not return a
    // copy from the opening.
    shorter.visibleFrame.size.height -= 40;
    counting.sim.setScreens({laptop, shorter});
    EXPECT_EQ(alone.targetScreen(), shorter);
    EXPECT_EQ(counting.pointerLooks, 1);
    alone.hide();
    // Hiding must drop the screen held for the open panel. The pointer was moved to (100, 100)
    // earlier, so the answer changes to the laptop now.
    EXPECT_EQ(alone.targetScreen()->identifier, "left") << "closed, the pointer's screen again";
}

TEST_F(OverlayWindowServiceTest, PlaceAnchorsTheTopCentreAndClampsIntoTheVisibleFrame)
{
    struct Case {
        const char* name;
        std::optional<PointF> fractions;
        SizeF size;
        PointF anchor;
        PointF origin;
    };
    // The anchor is the top centre before any clamping. For (0.95, 0.8) it is (1368, 700): a width
    // of 900 would start at 918 and end at 1818, so the origin is pushed back to 1440 - 900 = 540.
    // For a y fraction of 0.1 the origin would be 87.5 - 200 = -112.5, raised to 0. A side longer
    // than the visible frame is not clamped: 720 - 800 = -80 across, 700 - 1000 = -300 down.
    const Case cases[] = {
        {"centred", std::nullopt, {900, 200}, {720, 537.5}, {270, 338}},
        {"saved fractions", PointF {0.5, 0.8}, {900, 200}, {720, 700}, {270, 500}},
        {"right edge pushed back", PointF {0.95, 0.8}, {900, 200}, {1368, 700}, {540, 500}},
        {"bottom edge pushed up", PointF {0.5, 0.1}, {900, 200}, {720, 87.5}, {270, 0}},
        {"wider than the frame: only centred", PointF {0.5, 0.8}, {1600, 200}, {720, 700}, {-80, 500}},
        {"taller than the frame: top at the anchor", PointF {0.95, 0.8}, {900, 1000}, {1368, 700}, {540, -300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.overlayFractionX.set(c.fractions ? std::optional(c.fractions->x) : std::nullopt);
        prefs.overlayFractionY.set(c.fractions ? std::optional(c.fractions->y) : std::nullopt);
        FakePanelWindow window(RectF({0, 0}, c.size), screens);
        // The window is placed directly, without show, so the arithmetic is tested apart from
        // reports and saves.
        service.place(window, laptop);
        EXPECT_EQ(service.anchor(), c.anchor);
        EXPECT_EQ(window.frame().origin, c.origin);
    }
    // Placing and clamping never touch what was saved.
    EXPECT_EQ(savedFractions(), (PointF {0.95, 0.8}));
    EXPECT_EQ(saves, 0);
}

TEST_F(OverlayWindowServiceTest, OnlyOneSavedFractionCentresThePanel)
{
    // The y fraction stays empty. The x of 0.1 must not be used alone, or the panel would stand
    // against the left edge.
    prefs.overlayFractionX.set(0.1);
    FakePanelWindow window(RectF(0, 0, 900, 200), screens);
    service.place(window, laptop);
    EXPECT_EQ(window.frame().origin, (PointF {270, 338}));
}

TEST_F(OverlayWindowServiceTest, RelativePositionIsTheTopCentreInFractionsOfTheVisibleFrame)
{
    struct Case {
        const char* name;
        RectF frame;
        RectF visibleFrame;
        std::optional<PointF> expected;
    };
    // For the first frame the top centre is (270 + 450, 500 + 200) = (720, 700), or 0.5 and 0.8 of
    // 1440 by 875. On the offset frame the visible origin is taken off first: (2400 - 1440) / 1920
    // = 0.5. Values outside 0 to 1 are kept, and a side of zero length gives no position, since it
    // cannot be divided by.
    const Case cases[] = {
        {"inside", RectF(270, 500, 900, 200), RectF(0, 0, 1440, 875), PointF {0.5, 0.8}},
        {"offset frame", RectF(1920, 540, 960, 270), RectF(1440, 0, 1920, 1080), PointF {0.5, 0.75}},
        {"beyond the edges, not limited", RectF(-900, 900, 900, 200), RectF(0, 0, 1440, 875), PointF {-450.0 / 1440, 1100.0 / 875}},
        {"zero width", RectF(0, 0, 900, 200), RectF(0, 0, 0, 875), std::nullopt},
        {"zero height", RectF(0, 0, 900, 200), RectF(0, 0, 1440, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FakePanelWindow window(c.frame, screens);
        const Screen screen = makeScreen("s", "S", c.visibleFrame, c.visibleFrame);
        EXPECT_EQ(OverlayWindowService::relativePosition(window, screen), c.expected);
    }
}

TEST_F(OverlayWindowServiceTest, ShowPlacesOrdersFrontAndActivates)
{
    FakePanelWindow& window = open();
    EXPECT_EQ(service.window(), &window);
    EXPECT_EQ(window.frame().origin, (PointF {270, 338}));
    EXPECT_TRUE(window.isVisible());
    // Exactly one activation for an opening; showExisting adds its own.
    EXPECT_EQ(application.activations, 1);
    EXPECT_EQ(window.hasShadow, true);
}

TEST_F(OverlayWindowServiceTest, WithoutAnyScreenShowOnlyShows)
{
    screens.setScreens({});
    screens.setMainScreen(std::nullopt);
    FakePanelWindow& window = open();
    // There is no visible frame to place against, so the window must be left where it was made and
    // still become visible.
    EXPECT_EQ(window.serviceMoves, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(service.backdrop(), nullptr);
}

TEST_F(OverlayWindowServiceTest, ADragIsSavedHalfASecondAfterItsLastMove)
{
    FakePanelWindow& window = open();
    window.drag({100, 300});
    // After both waits 0.8 seconds have passed since the first move but 0.4 since the second.
    // Nothing being saved yet shows that the second drag started the half second again; the last
    // 0.1 completes it.
    executor.advance(Seconds(0.4));
    window.drag({200, 300});
    executor.advance(Seconds(0.4));
    EXPECT_EQ(saves, 0);
    // The waiting position is already known in fractions: the top centre is (200 + 450, 300 + 200)
    // = (650, 500) on the 1440 by 875 visible frame.
    EXPECT_EQ(service.pendingPosition(), (PointF {650.0 / 1440, 500.0 / 875}));
    executor.advance(Seconds(0.1));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(savedFractions(), (PointF {650.0 / 1440, 500.0 / 875}));
    EXPECT_EQ(service.anchor(), (PointF {650, 500}));
    executor.advance(Seconds(5));
    EXPECT_EQ(saves, 1);
}

TEST_F(OverlayWindowServiceTest, HidingRightAfterADragSavesAtOnce)
{
    FakePanelWindow& window = open();
    window.drag({100, 300});
    // The wait is cut short because the window that was measured is about to go. The second later
    // on shows that the delayed save was dropped and does not write again.
    service.hide();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(savedFractions(), (PointF {550.0 / 1440, 500.0 / 875}));
    executor.advance(Seconds(1));
    EXPECT_EQ(saves, 1);
}

TEST_F(OverlayWindowServiceTest, DroppingExactlyWhereSavedWritesNothing)
{
    saveFractions(0.5, 0.8);
    int fractionChanges = 0;
    // Watches the preference itself besides the save count, so that a write of an equal value
    // followed by no notice would still be seen if it reached the observers. The subscription has
    // to be kept for as long as the watching lasts.
    const Subscription watching = prefs.overlayFractionX.observe([&](const auto&) { ++fractionChanges; });
    FakePanelWindow& window = open();
    ASSERT_EQ(window.frame().origin, (PointF {270, 500}));
    window.drag({300, 450});
    // The first drag leaves a different position waiting; this one brings the top centre back to
    // (720, 700), which is 0.5 and 0.8 again.
    window.drag({270, 500});
    executor.advance(Seconds(1));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(fractionChanges, 0);
}

TEST_F(OverlayWindowServiceTest, TheServicesOwnMovesAreNotSaved)
{
    for (const bool reportsLate : {false, true}) {
        SCOPED_TRACE(reportsLate ? "reported late" : "reported at once");
        // Fractions near the right edge make the clamped place differ from the saved one. If the
        // service took its own move for a drag, it would save 990 / 1440 in place of 0.95.
        saveFractions(0.95, 0.8);
        saves = 0;
        FakePanelWindow& window = open({900, 200}, reportsLate);
        // The content grows while the window manager has not yet confirmed the placement, so
        // the first report is of an origin the service has already left.
        window.setHeight(300);
        EXPECT_EQ(window.frame().origin, (PointF {540, 400}));
        // Three are waiting: the placement at (540, 500), the first showing at the same place, and
        // the move to (540, 400) that kept the top edge at 700 when the content grew.
        EXPECT_EQ(window.lateReports.size(), reportsLate ? 3u : 0u);
        window.deliverLateReports();
        executor.advance(Seconds(1));
        EXPECT_EQ(saves, 0);
        EXPECT_EQ(savedFractions(), (PointF {0.95, 0.8}));
        EXPECT_EQ(service.anchor(), (PointF {1368, 700}));

        // The user's move afterwards still counts, and so does a return to the service's place.
        window.drag({500, 400});
        window.drag({540, 400});
        // The top centre is now (540 + 450, 400 + 300) = (990, 700). The place is the same as the
        // service's own, but a user's move makes it the saved one, so x becomes 990 / 1440.
        executor.advance(Seconds(1));
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(savedFractions(), (PointF {990.0 / 1440, 700.0 / 875}));
        service.hide();
    }
}

// Some window managers report where they mapped the window first, then the place the service asked
// for or nothing more, while the window stands where the service put it: nothing of that is the
// user's, and the panel is asked back to its place once, to be heard there. A place the window
// manager insists on after that is its last word.
TEST_F(OverlayWindowServiceTest, WhereTheWindowManagerFirstMapsTheWindowIsNotSaved)
{
    for (const bool confirms : {true, false})
        for (const bool hidesAtOnce : {false, true}) {
            SCOPED_TRACE(std::string(confirms ? "confirmed" : "never confirmed") + (hidesAtOnce ? ", hidden at once" : ", left open"));
            saves = 0;
            FakePanelWindow& window = open();
            const PointF placed = window.frame().origin;
            const int movesBefore = window.serviceMoves;
            // A panel 200 high at y 675 touches the top of the visible frame, 675 + 200 = 875, in
            // its left corner. No button is held, so the service has to put it back.
            window.placeByWindowManager({0, 675});
            if (confirms)
                window.placeByWindowManager(placed);
            EXPECT_EQ(window.frame().origin, placed);
            // One more move and no further: the confirmation that follows in some rounds must not
            // be answered with another, or the service and the window manager could go on in
            // turns.
            EXPECT_EQ(window.serviceMoves, movesBefore + 1);
            if (!hidesAtOnce)
                executor.advance(Seconds(1));
            service.hide();
            EXPECT_EQ(saves, 0);
            EXPECT_EQ(savedFractions(), std::nullopt);
        }

    FakePanelWindow& window = open();
    window.placeByWindowManager({0, 675});
    // The same place reported a second time is accepted. The service does not ask again, and
    // hiding then saves it like any other position.
    window.placeByWindowManager({0, 675});
    EXPECT_EQ(window.frame().origin, (PointF {0, 675}));
    service.hide();
    EXPECT_EQ(saves, 1);
}

TEST_F(OverlayWindowServiceTest, AWindowMadeWhereItBelongsIsNotSavedWhenItFirstShows)
{
    for (const bool reportsLate : {false, true}) {
        SCOPED_TRACE(reportsLate ? "reported late" : "reported at once");
        // The window is made at the very place a centred panel gets, so no move is needed. Its
        // first showing still sends a report, and that alone must not be saved.
        FakePanelWindow& window = open({900, 200}, reportsLate, {270, 338});
        window.deliverLateReports();
        EXPECT_EQ(window.serviceMoves, 0);
        executor.advance(Seconds(1));
        EXPECT_EQ(saves, 0);
        EXPECT_EQ(savedFractions(), std::nullopt);
        service.hide();
    }
}

TEST_F(OverlayWindowServiceTest, AWindowMadeAtQtsDefaultSizeIsCentredAtItsContentsSizeAndNothingIsSaved)
{
    // Opened repeatedly because a wrong save in one opening would show up as a shifted panel in
    // the next.
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        FakePanelWindow* made = nullptr;
        service.show([&] {
            auto window = std::make_unique<FakePanelWindow>(RectF(0, 0, 640, 480), screens);
            // The size must be known before placing. With the content fitted first, the origin's y
            // is 437.5 - 174 = 263.5, rounded to 264; placed at 480 high, the panel would be off
            // centre once its content was laid out.
            window->contentSize = SizeF {900, 348};
            made = window.get();
            return window;
        });
        EXPECT_EQ(made->frame(), RectF(270, 264, 900, 348)) << "centred in the visible frame";
        executor.advance(Seconds(1));
        service.hide();
        // Lets the hidden window be destroyed before the next opening.
        executor.runUntilIdle();
    }
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(savedFractions(), std::nullopt);
}

TEST_F(OverlayWindowServiceTest, GrowingKeepsTheTopEdgeAndCentreUnlessAButtonIsHeld)
{
    saveFractions(0.5, 0.8);
    FakePanelWindow& window = open();
    ASSERT_EQ(window.frame(), RectF(270, 500, 900, 200));
    // The top edge is at 500 + 200 = 700, so a height of 300 puts the origin at 400, and 150 puts
    // it at 550.
    window.setHeight(300);
    EXPECT_EQ(window.frame(), RectF(270, 400, 900, 300));
    window.setHeight(150);
    EXPECT_EQ(window.frame(), RectF(270, 550, 900, 150));

    // While a button is held the user may be dragging, and the service leaves the origin alone: it
    // stays at 550 and the top rises to 800.
    monitors.buttons = 1;
    window.setHeight(250);
    EXPECT_EQ(window.frame(), RectF(270, 550, 900, 250));
    executor.advance(Seconds(1));
    EXPECT_EQ(saves, 0);
}

TEST_F(OverlayWindowServiceTest, AMoveOnNoScreenIsMeasuredOnTheScreenItWasShownOn)
{
    FakePanelWindow& window = open();
    window.reportsNoScreen = true;
    // With no screen reported, the fractions are taken on the laptop, where the panel opened:
    // (-2000 + 450) / 1440 across. They fall below 0 and are saved that way.
    window.drag({-2000, 300});
    service.hide();
    EXPECT_EQ(savedFractions(), (PointF {-1550.0 / 1440, 500.0 / 875}));
}

TEST_F(OverlayWindowServiceTest, ShowExistingFollowsThePointerToAnotherScreenOnlyInActiveScreenMode)
{
    struct Case {
        MonitorMode mode;
        PointF origin;
    };
    // On the second screen the top centre is 1440 + 1920 * 550 / 1440, about 2173.3, and 1080 *
    // 500 / 875, about 617.1. Less half the width and the full height, rounded, that is (1723,
    // 417). In the other modes the panel stays where it was dragged.
    const Case cases[] = {
        // At the fractions of the drag below, on the second screen's visible frame.
        {MonitorMode::activeScreen,
            {std::round(1440 + 1920 * (550.0 / 1440) - 450), std::round(1080 * (500.0 / 875) - 200)}},
        {MonitorMode::primary, {100, 300}},
        {MonitorMode::specific, {100, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        prefs.monitorMode.set(c.mode);
        prefs.specificScreenID.set(QStringLiteral("Built-in Display"));
        // Each round starts without a saved place, since the hide at the end of the round before
        // has saved its drag.
        prefs.overlayFractionX.set(std::nullopt);
        prefs.overlayFractionY.set(std::nullopt);
        saves = 0;
        screens.setPointerLocation({100, 100});
        FakePanelWindow& window = open();
        window.drag({100, 300});
        const int activationsBefore = application.activations;

        screens.setPointerLocation({2000, 500});
        service.showExisting();
        EXPECT_EQ(window.frame().origin, c.origin);
        EXPECT_EQ(window.dragResets, 1);
        // The opening ordered the window front once and showExisting once more; it is the same
        // window and not a new one.
        EXPECT_EQ(window.frontOrders, 2);
        EXPECT_EQ(application.activations, activationsBefore + 1);
        if (c.mode == MonitorMode::activeScreen) {
            // The drag on the first screen was saved before the panel moved, and its fractions
            // place it on the second.
            EXPECT_EQ(saves, 1);
            EXPECT_EQ(savedFractions(), (PointF {550.0 / 1440, 500.0 / 875}));
        }
        service.hide();
    }
}

TEST_F(OverlayWindowServiceTest, HideTakesThePanelOffScreenAndDestroysItOnTheNextTurn)
{
    // A dim above 0 is needed for a backdrop to exist, because its visibility is checked after
    // hiding.
    prefs.backgroundDim.set(0.3);
    FakePanelWindow& window = open();
    const std::weak_ptr<int> lifetime = window.lifetime;
    const int resetsBefore = window.dragResets;
    service.hide();
    EXPECT_EQ(service.window(), nullptr);
    EXPECT_EQ(service.anchor(), std::nullopt);
    // The window must outlive the call to hide, so that code still running inside it can return.
    // The checks below read it on the strength of this.
    ASSERT_FALSE(lifetime.expired());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.dragResets, resetsBefore + 1);
    EXPECT_FALSE(backdrop()->isVisible());
    // What the window still reports no longer reaches the service.
    window.drag({0, 0});
    // This turn destroys the window, after which the reference must not be used; only the weak
    // pointer is read.
    executor.runUntilIdle();
    EXPECT_TRUE(lifetime.expired());
    EXPECT_EQ(saves, 0);
}

// The hidden window's views hold the rows' providers: when the service goes before the next turn
// (the application quitting with the panel open), the window goes with it rather than on a turn
// after what the providers use is gone.
TEST_F(OverlayWindowServiceTest, AWindowHiddenAsTheServiceGoesGoesWithIt)
{
    std::weak_ptr<int> lifetime;
    {
        // Built in an inner scope, so that it is destroyed while the executor, which still has the
        // next turn to run, lives on.
        OverlayWindowService going {executor, screens, application, monitors, [this] { return &prefs; },
            [] { return std::make_unique<FakeBackdrop>(); }};
        going.show([&] {
            auto window = std::make_unique<FakePanelWindow>(RectF({0, 0}, {900, 200}), screens);
            lifetime = window->lifetime;
            return window;
        });
        going.hide();
        ASSERT_FALSE(lifetime.expired());
    }
    EXPECT_TRUE(lifetime.expired());
    // Runs whatever the hidden window left waiting, now that the service is gone; a task that
    // still reached into the service would show here.
    executor.runUntilIdle();
}

TEST_F(OverlayWindowServiceTest, ShowingAgainReplacesTheShownWindow)
{
    FakePanelWindow& first = open();
    const std::weak_ptr<int> lifetime = first.lifetime;
    FakePanelWindow& second = open();
    EXPECT_EQ(service.window(), &second);
    // The first window is off screen as soon as the second is shown, though it is destroyed only
    // on the next turn, so this reference is still good.
    EXPECT_FALSE(first.isVisible());
    executor.runUntilIdle();
    EXPECT_TRUE(lifetime.expired());
}

TEST_F(OverlayWindowServiceTest, TheBackdropFollowsTheDim)
{
    // Dim 0: none at all.
    FakePanelWindow& window = open();
    // With no dim the factory is not even called, so nothing is created for an opening that needs
    // no backdrop.
    EXPECT_EQ(backdropsMade, 0);

    // Raised while open: shown at once, under the panel, over the whole screen.
    prefs.backgroundDim.set(0.3);
    service.updateBackdrop();
    ASSERT_NE(backdrop(), nullptr);
    EXPECT_TRUE(backdrop()->isVisible());
    EXPECT_EQ(backdrop()->below, &window);
    EXPECT_EQ(backdrop()->frame(), laptop.frame);
    EXPECT_DOUBLE_EQ(backdrop()->dimAlpha(), 0.3);
    EXPECT_EQ(backdrop()->fades, std::vector<double> {0.0});

    // Unchanged: left alone.
    service.updateBackdrop();
    // Another entry would mean that the backdrop was ordered again for an unchanged dim.
    EXPECT_EQ(backdrop()->fades.size(), 1u);

    // Back to 0: ordered out.
    prefs.backgroundDim.set(0);
    service.updateBackdrop();
    EXPECT_FALSE(backdrop()->isVisible());

    // An opening fades it in; re-showing does not; one backdrop for the life of the service.
    service.hide();
    prefs.backgroundDim.set(0.5);
    open();
    // Only an opening passes 0.15 seconds. Raising the dim on an open panel, or showing it again,
    // passes 0 and the backdrop appears at once.
    EXPECT_EQ(backdrop()->fades.back(), 0.15);
    EXPECT_DOUBLE_EQ(backdrop()->dimAlpha(), 0.5);
    service.showExisting();
    EXPECT_EQ(backdrop()->fades.back(), 0.0);
    EXPECT_EQ(backdropsMade, 1);
}

TEST_F(OverlayWindowServiceTest, TheBackdropFollowsThePanelToAnotherScreen)
{
    prefs.backgroundDim.set(0.3);
    FakePanelWindow& window = open();
    // The panel now spans x 1800 to 2700, wholly on the second screen, and the backdrop must move
    // there from the move report alone, without a call to updateBackdrop.
    window.drag({1800, 300});
    EXPECT_EQ(backdrop()->frame(), studio.frame);
}

TEST_F(OverlayWindowServiceTest, AClickOnTheBackdropRunsOnBackdropClick)
{
    int clicks = 0;
    service.onBackdropClick = [&] { ++clicks; };
    prefs.backgroundDim.set(0.3);
    open();
    ASSERT_TRUE(backdrop()->onClick);
    // Called directly, as a press on a real backdrop would do through the same callback.
    backdrop()->onClick();
    EXPECT_EQ(clicks, 1);
}

TEST_F(OverlayWindowServiceTest, NoBackdropWithoutACompositorOrPreferences)
{
    prefs.backgroundDim.set(0.3);
    for (const bool compositing : {false, true}) {
        screens.setCompositing(compositing);
        // Each round takes away one condition and keeps the other: first preferences without
        // compositing, then compositing without preferences. The dim of 0.3 would ask for a
        // backdrop in both.
        hasPrefs = compositing ? false : true;
        open();
        service.updateBackdrop();
        EXPECT_EQ(backdropsMade, 0);
        service.hide();
    }
}

TEST_F(OverlayWindowServiceTest, ResetPositionForgetsTheSavedPlaceAndRecentresAnOpenPanel)
{
    saveFractions(0.5, 0.8);
    // Nothing is open yet, so this covers the preferences alone: both fractions are cleared and
    // one save is announced.
    service.resetPosition();
    EXPECT_EQ(prefs.overlayFractionX.get(), std::nullopt);
    EXPECT_EQ(prefs.overlayFractionY.get(), std::nullopt);
    EXPECT_EQ(saves, 1);

    saveFractions(0.5, 0.8);
    FakePanelWindow& window = open();
    // Leaves a position waiting to be saved. If the reset did not drop it, it would be written
    // half a second later and undo the reset.
    window.drag({100, 100});
    service.resetPosition();
    EXPECT_EQ(window.frame().origin, (PointF {270, 338}));
    // One for each reset. Moving the open panel back to the centre is the service's own move and
    // adds none.
    EXPECT_EQ(saves, 2);
    executor.advance(Seconds(1));
    // The drag waiting to be saved went with the reset.
    EXPECT_EQ(savedFractions(), std::nullopt);
    EXPECT_EQ(saves, 2);
}

TEST_F(OverlayWindowServiceTest, ApplyWindowStyleGivesOnlyTheSolidPanelAShadow)
{
    FakePanelWindow& window = open();
    prefs.panelStyle.set(Preferences::PanelStyle::floating);
    service.applyWindowStyle();
    EXPECT_EQ(window.hasShadow, false);
    prefs.panelStyle.set(Preferences::PanelStyle::solid);
    service.applyWindowStyle();
    EXPECT_EQ(window.hasShadow, true);
    prefs.panelStyle.set(Preferences::PanelStyle::floating);
    // The stored style is still floating, but it is not consulted without preferences, and the
    // panel gets its shadow back.
    hasPrefs = false;
    service.applyWindowStyle();
    EXPECT_EQ(window.hasShadow, true);
}

} // namespace
