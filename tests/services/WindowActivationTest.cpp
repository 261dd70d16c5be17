/*
 * Drives WindowActivation on a simulated desktop and checks which accessibility writes, workspace
 * activations and front-process calls come out, and when. A test makes windows in an
 * ActivationWorld, edits a WindowInfo to choose the road to one of them, starts the activation and
 * settles the world before it compares the records. Time stands still until the executor is
 * advanced, so delayed steps can be checked just before and just after they are due. The table
 * tests build a new world for each row, so no record carries over.
 */
#include "services/WindowActivation.h"

#include "ActivationWorld.h"

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

using Steps = std::vector<QString>;

// Just short of a delay, and just past it.
constexpr Seconds shortOf(Seconds delay) { return delay - Seconds(0.001); }
// Added after shortOf, this crosses the delay: 0.001 s before it plus 0.002 s lands 0.001 s past
// it.
constexpr Seconds margin {0.002};

SimDesktop::WindowSpec titled(std::optional<QString> title, bool isMinimized = false, RectF frame = {100, 100, 800, 600})
{
    SimDesktop::WindowSpec spec;
    spec.title = std::move(title);
    spec.isMinimized = isMinimized;
    spec.frame = frame;
    return spec;
}

// On the current Space the window gets three writes at once, AXMain, AXRaise and AXFocusedWindow,
// beside one activation of the application. After secondRaiseDelay the same three writes come
// again, but the application is not activated a second time.
TEST(WindowActivationTest, CurrentSpaceRaisesFocusesActivatesAndRaisesOnceMore)
{
    ActivationWorld world;
    world.window(QStringLiteral("B"));
    world.window(QStringLiteral("A"), titled(QStringLiteral("Report"), false, {300, 200, 640, 480}));
    auto info = world.info(QStringLiteral("A"));
    info.title = QStringLiteral("Report");
    const Steps raise {QStringLiteral("set AXMain A"), QStringLiteral("press AXRaise A"), QStringLiteral("set AXFocusedWindow app")};

    world.activation->activateWindow(info, world.app());
    world.settle();

    EXPECT_EQ(world.steps(), raise);
    EXPECT_EQ(world.activations(), 1u);
    EXPECT_TRUE(world.activationsHaveNoOptions());

    world.executor.advance(shortOf(WindowActivation::secondRaiseDelay));
    EXPECT_EQ(world.steps(), raise);

    world.executor.advance(margin);
    EXPECT_EQ(world.steps(), (Steps {raise[0], raise[1], raise[2], raise[0], raise[1], raise[2]}));
    EXPECT_EQ(world.activations(), 1u);
    EXPECT_TRUE(world.frontProcessCalls.empty());
}

// The window to restore is looked for among the minimised ones, by number first and else by title
// in the application's order. Its AXMinimized is written at once, while AXMain, AXRaise and the
// activation wait for restoreDelay, and AXFocusedWindow is not written on this road. When nothing
// matches, the application is activated straight away.
TEST(WindowActivationTest, RestoresTheMinimizedWindowThenActivatesAndRaisesItLater)
{
    struct Window {
        const char* label;
        std::optional<QString> title;
        bool isMinimized;
    };
    struct MinimizedCase {
        const char* name;
        // In the application's "AXWindows" order.
        std::vector<Window> windows;
        // The tile's window; absent: a number no element has.
        std::optional<QString> tile;
        QString title;
        // Absent: none is restored and the application comes forward at once.
        std::optional<QString> restored;
    };
    const QString report = QStringLiteral("Report");
    const QString notes = QStringLiteral("Notes");
    // In the first row both windows carry the same title and A comes first, so a search by title
    // would restore A; the tile's number makes it B. In the fifth row A is on screen and is passed
    // over, so the next one, B, is restored.
    const MinimizedCase cases[] = {
        {"two of one title: the tile's own", {{"A", report, true}, {"B", report, true}}, QStringLiteral("B"), report, QStringLiteral("B")},
        {"the number before the title", {{"A", report, true}, {"B", notes, true}}, QStringLiteral("B"), report, QStringLiteral("B")},
        {"no number: the first of the title", {{"A", notes, true}, {"B", report, true}, {"C", report, true}}, std::nullopt, report,
            QStringLiteral("B")},
        {"an untitled window matches any title", {{"A", std::nullopt, true}, {"B", report, true}}, std::nullopt, report, QStringLiteral("A")},
        {"no title asked: the first minimised", {{"A", report, false}, {"B", notes, true}, {"C", report, true}}, std::nullopt, QString(),
            QStringLiteral("B")},
        {"a window on screen is not restored", {{"A", report, false}}, QStringLiteral("A"), report, std::nullopt},
        {"no title matches", {{"A", notes, true}}, std::nullopt, report, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActivationWorld world;
        // Each new window goes in front, so the list is made back to front.
        for (auto window = c.windows.rbegin(); window != c.windows.rend(); ++window)
            world.window(QString::fromLatin1(window->label), titled(window->title, window->isMinimized));
        WindowInfo info = c.tile ? world.info(*c.tile) : WindowInfo {};
        info.id = c.tile ? info.id : 9999;
        info.title = c.title;
        // Set even for the row whose window is on screen: the listing may be out of date, and the
        // window's own state decides whether it is restored.
        info.isMinimized = true;

        world.activation->activateWindow(info, world.app());
        world.settle();

        if (!c.restored) {
            EXPECT_EQ(world.steps(), Steps {});
            EXPECT_EQ(world.activations(), 1u);
            world.executor.advance(Seconds(1));
            EXPECT_EQ(world.steps(), Steps {});
            EXPECT_EQ(world.activations(), 1u);
            continue;
        }
        const Steps restore {QStringLiteral("set AXMinimized ") + *c.restored};
        EXPECT_EQ(world.steps(), restore);
        EXPECT_EQ(world.activations(), 0u);

        world.executor.advance(shortOf(WindowActivation::restoreDelay));
        EXPECT_EQ(world.steps(), restore);
        EXPECT_EQ(world.activations(), 0u);

        world.executor.advance(margin);
        EXPECT_EQ(world.steps(), (Steps {restore[0], QStringLiteral("set AXMain ") + *c.restored, QStringLiteral("press AXRaise ") + *c.restored}));
        EXPECT_EQ(world.activations(), 1u);
        EXPECT_TRUE(world.activationsHaveNoOptions());
    }
}

// A window on another Space gets AXMain and AXRaise on an element found through remote tokens, and
// a front-process call that names it. That call takes the place of the workspace activation, and
// there is neither an AXFocusedWindow write nor a second raise.
TEST(WindowActivationTest, AnotherSpaceIsReachedThroughRemoteTokensAndTheFrontProcessCall)
{
    ActivationWorld world;
    const auto elsewhere = world.desktop.addSpace();
    SimDesktop::WindowSpec spec;
    spec.space = elsewhere;
    const auto number = world.window(QStringLiteral("A"), spec);
    auto info = world.info(QStringLiteral("A"));
    info.isOnAnotherSpace = true;

    world.activation->activateWindow(info, world.app());
    world.settle();

    EXPECT_EQ(world.steps(), (Steps {QStringLiteral("set AXMain A"), QStringLiteral("press AXRaise A")}));
    ASSERT_EQ(world.frontProcessCalls.size(), 1u);
    EXPECT_EQ(world.frontProcessCalls.front(),
        (FrontProcessCall {world.windowServer.getProcessForPID(world.pid).second, number, WindowActivation::frontProcessOptions}));
    EXPECT_EQ(world.activations(), 0u);
    EXPECT_EQ(world.windowListReads(), 0);

    world.executor.advance(Seconds(1));
    EXPECT_EQ(world.steps().size(), 2u);
}

// When a step of the other-Space road is not available or fails, the activation starts over on the
// current-Space road. Writes already made are not undone, so they show twice, and the second raise
// that road has otherwise is left out.
TEST(WindowActivationTest, AnotherSpaceFallsBackToTheCurrentSpaceWithoutTheSecondRaise)
{
    struct FallbackCase {
        const char* name;
        ActivationWorld::Options options;
        Steps steps;
        std::size_t frontProcessCalls;
    };
    const QString main = QStringLiteral("set AXMain A");
    const QString raise = QStringLiteral("press AXRaise A");
    const QString focus = QStringLiteral("set AXFocusedWindow app");
    ActivationWorld::Options withoutTokens;
    withoutTokens.symbols.remoteToken = false;
    ActivationWorld::Options withoutFrontProcess;
    withoutFrontProcess.symbols.frontProcess = false;
    ActivationWorld::Options refused;
    refused.frontProcessResult = -1;
    // Without tokens there is no element, so just the fallback's three steps appear. In the other
    // rows AXMain and AXRaise were already written when the front-process step failed, which gives
    // 2 + 3 = 5 steps. A missing symbol leaves no call on record, a refused one leaves 1.
    const FallbackCase cases[] = {
        {"no element from remote tokens", withoutTokens, {main, raise, focus}, 0},
        {"no front-process call", withoutFrontProcess, {main, raise, main, raise, focus}, 0},
        {"the front-process call fails", refused, {main, raise, main, raise, focus}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActivationWorld world(c.options);
        // The listing thought it elsewhere, so the current Space's road still finds it.
        world.window(QStringLiteral("A"));
        auto info = world.info(QStringLiteral("A"));
        info.isOnAnotherSpace = true;

        world.activation->activateWindowViaAccessibility(info, world.app());
        world.settle();

        EXPECT_EQ(world.steps(), c.steps);
        EXPECT_EQ(world.activations(), 1u);
        EXPECT_EQ(world.frontProcessCalls.size(), c.frontProcessCalls);

        world.executor.advance(Seconds(1));
        EXPECT_EQ(world.steps(), c.steps);
    }
}

// A WindowInfo with a captured window is focused through that window instead of a search: AXRaise
// comes before AXMain, the reverse of the other roads, and the front-process call goes with one
// workspace activation. The application's window list is not read and no raise follows.
TEST(WindowActivationTest, FocusGoesThroughTheWindowModule)
{
    ActivationWorld world;
    const auto number = world.window(QStringLiteral("A"));
    auto info = world.info(QStringLiteral("A"));
    info.capturedWindow = world.captured(QStringLiteral("A"));

    world.activation->activateWindow(info, world.app());
    world.settle();

    // Off the main thread, beside the queue of the other window actions.
    const QString queue = QStringLiteral(" on blocking");
    EXPECT_EQ(world.steps(true), (Steps {QStringLiteral("press AXRaise A") + queue, QStringLiteral("set AXMain A") + queue}));
    EXPECT_EQ(world.activations(), 1u);
    ASSERT_EQ(world.frontProcessCalls.size(), 1u);
    EXPECT_EQ(world.frontProcessCalls.front().window, number);
    EXPECT_EQ(world.windowListReads(), 0);

    world.executor.advance(Seconds(1));
    EXPECT_EQ(world.steps().size(), 2u);
}

// Asked for another window before the first came forward, the activation goes there alone: the
// first neither reaches its window nor falls back to another road to it.
TEST(WindowActivationTest, TheLatestActivationWins)
{
    ActivationWorld world;
    world.window(QStringLiteral("A"));
    const auto newer = world.window(QStringLiteral("B"));
    auto first = world.info(QStringLiteral("A"));
    first.capturedWindow = world.captured(QStringLiteral("A"));
    auto second = world.info(QStringLiteral("B"));
    second.capturedWindow = world.captured(QStringLiteral("B"));

    world.activation->activateWindow(first, world.app());
    // Asked for before the world settles, so the first activation is still under way when the
    // second replaces it.
    world.activation->activateWindow(second, world.app());
    world.settle();
    world.executor.advance(Seconds(1));

    EXPECT_EQ(world.steps(), (Steps {QStringLiteral("press AXRaise B"), QStringLiteral("set AXMain B")}));
    ASSERT_EQ(world.frontProcessCalls.size(), 1u);
    EXPECT_EQ(world.frontProcessCalls.front().window, newer);
}

// The captured window is of no use once the application has quit, so the activation goes on to ask
// for the application's windows, finds none and still asks the workspace to activate the pid.
TEST(WindowActivationTest, FocusOfAQuitApplicationFallsBackToActivatingIt)
{
    ActivationWorld world;
    world.window(QStringLiteral("A"));
    auto info = world.info(QStringLiteral("A"));
    info.capturedWindow = world.captured(QStringLiteral("A"));
    const auto app = world.app();
    world.desktop.quitApp(world.pid);
    world.sim().clearCallLog();

    world.activation->activateWindow(info, app);
    world.settle();
    world.executor.advance(Seconds(1));

    // The fallback asked for the application's windows and got none.
    EXPECT_GE(world.windowListReads(), 1);
    EXPECT_EQ(world.steps(), Steps {});
    EXPECT_EQ(world.desktop.workspace().activationRequests(),
        (std::vector<SimWorkspace::ActivationRequest> {{world.pid, {}}}));
    EXPECT_TRUE(world.frontProcessCalls.empty());
}

// With no matching number, an element matches when x, y, width and height are each less than 4
// points off and its title does not contradict the one asked for. A missing or empty title
// contradicts nothing.
TEST(WindowActivationTest, FindsTheElementByNumberElseByFrameAndTitle)
{
    struct FrameCase {
        const char* name;
        double dx, dy, dw, dh;
        // The element's title; absent: it has none.
        std::optional<QString> title;
        bool isFound;
    };
    const QString report = QStringLiteral("Report");
    const FrameCase cases[] = {
        {"3.9 points up in every value", 3.9, 3.9, 3.9, 3.9, report, true},
        {"3.9 points down in every value", -3.9, -3.9, -3.9, -3.9, report, true},
        {"4 points in x", 4, 0, 0, 0, report, false},
        {"4 points in y", 0, -4, 0, 0, report, false},
        {"4 points in the width", 0, 0, 4, 0, report, false},
        {"4 points in the height", 0, 0, 0, -4, report, false},
        {"untitled", 3.9, 3.9, 3.9, 3.9, std::nullopt, true},
        {"empty title", 0, 0, 0, 0, QString(), true},
        {"another title", 0, 0, 0, 0, QStringLiteral("Notes"), false},
    };
    const RectF frame {300, 200, 640, 480};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActivationWorld world;
        // For the first row A sits at 303.9, 203.9 and measures 643.9 by 483.9, against the 300,
        // 200, 640, 480 asked for.
        world.window(QStringLiteral("A"),
            titled(c.title, false, {frame.origin.x + c.dx, frame.origin.y + c.dy, frame.size.width + c.dw, frame.size.height + c.dh}));
        WindowInfo info;
        info.id = 9999;
        info.title = report;
        info.frame = frame;
        const auto windows = glassmith::AXUIElement::application(world.context.platform.accessibility, world.pid).windows();
        // Both layers have to hold a value, the answer and the list inside it, before the double
        // dereference below.
        ASSERT_TRUE(windows && *windows);

        const auto found = WindowActivation::findAXWindowElement(**windows, info);

        EXPECT_EQ(found.has_value(), c.isFound);
    }
}

TEST(WindowActivationTest, TheNumberComesBeforeTheFrameAndAnUnreadableTitleMatches)
{
    ActivationWorld world;
    const RectF frame {300, 200, 640, 480};
    world.window(QStringLiteral("B"), titled(QStringLiteral("Elsewhere"), false, {0, 0, 200, 200}));
    world.window(QStringLiteral("A"), titled(QStringLiteral("Report"), false, frame));
    const auto application = glassmith::AXUIElement::application(world.context.platform.accessibility, world.pid);
    const auto windows = **application.windows();
    ASSERT_EQ(windows.size(), 2u);
    WindowInfo info;
    info.title = QStringLiteral("Report");
    info.frame = frame;

    // The number is B's while title and frame are A's, so a search that looked at the frame first
    // would answer A.
    info.id = world.number(QStringLiteral("B"));
    auto found = WindowActivation::findAXWindowElement(windows, info);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->handle(), *world.sim().windowElement(world.number(QStringLiteral("B"))));

    // An application too busy to tell its title: the frame alone decides.
    info.id = 9999;
    info.title = QStringLiteral("Notes");
    // The title on A is Report, so a readable title would rule A out against Notes. A failed read
    // counts as unknown, like a missing title, and the equal frame makes the match.
    world.sim().injectError(*world.sim().windowElement(world.number(QStringLiteral("A"))), QStringLiteral("AXTitle"),
        AXErrorCode::cannotComplete);
    found = WindowActivation::findAXWindowElement(windows, info);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->handle(), *world.sim().windowElement(world.number(QStringLiteral("A"))));
}

// Destroying the activation has to cancel its delayed raise, the steps after its restore and its
// search by remote tokens. Callbacks that outlived it would show as further steps, activations or
// front-process calls.
TEST(WindowActivationTest, NothingIsLeftToRunOnceTheActivationIsGone)
{
    struct PendingCase {
        const char* name;
        bool isMinimized;
        bool isOnAnotherSpace;
        // The writes made before the activation goes.
        Steps before;
    };
    const PendingCase cases[] = {
        {"the second raise", false, false, {"set AXMain A", "press AXRaise A", "set AXFocusedWindow app"}},
        {"the restore", true, false, {"set AXMinimized A"}},
        {"the search by remote tokens", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActivationWorld world;
        world.window(QStringLiteral("A"), titled(QStringLiteral("Untitled"), c.isMinimized));
        auto info = world.info(QStringLiteral("A"));
        info.isMinimized = c.isMinimized;
        info.isOnAnotherSpace = c.isOnAnotherSpace;
        // The world is not settled here, so that the remote-token search is still pending when the
        // activation goes; the steps expected in the other rows are already written by the call
        // itself.
        world.activation->activateWindowViaAccessibility(info, world.app());
        const auto activations = world.activations();

        world.activation.reset();
        world.executor.advance(Seconds(1));

        EXPECT_EQ(world.steps(), c.before);
        EXPECT_EQ(world.activations(), activations);
        EXPECT_TRUE(world.frontProcessCalls.empty());
    }
}

} // namespace
} // namespace lumenfly::test
