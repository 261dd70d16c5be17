/*
 * Drives the window module against a real X server and window manager, with separate client
 * processes supplying the windows. The fixture puts desktop, platform, executor, context and
 * facade together in that order, and each test calls facade->start() itself once its first clients
 * have their windows. Actions and services are coroutines, which act and await run to their end
 * while the event loop turns on the test's thread. Results are then compared on two sides: the
 * module's stored records, and the facts the window manager publishes. Since both change some time
 * after a request, most checks poll with spinUntil and give up after patience.
 */
#include "DesktopTest.h"
#include "TestClient.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "Glassmith/tracking/AccessibilityWatcher.h"
#include "platform/Accessibility.h"
#include "platform/UnavailablePrivateLibraries.h"
#include "platform/sim/SimDesktop.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "rowviews/TileView.h"
#include "runtime/QtExecutor.h"
#include "runtime/TaskGroup.h"
#include "services/AccessibilityService.h"
#include "services/CaptureLimiter.h"
#include "services/SkyLightLoader.h"
#include "services/SkyLightWindowService.h"
#include "services/ThumbnailGenerator.h"
#include "services/WindowActivation.h"
#include "services/WindowActivationRegistry.h"

#include "support/EventLoop.h"
#include "support/StoredResult.h"

#include <QColor>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;
using glassmith::ActionResult;
using glassmith::CapturedWindow;
using glassmith::Glassmith;
using glassmith::ModuleContext;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 20s;

using Action = std::function<QCoro::Task<ActionResult<>>(CapturedWindow&, ModuleContext&)>;

// The task holds its window: a test that stops waiting leaves nothing dangling behind.
QCoro::Task<ActionResult<>> perform(std::shared_ptr<CapturedWindow> window, Action action, ModuleContext* context)
{
    // The action is a by-value parameter too, so it lives in the coroutine frame as long as the
    // window does. The context is a bare pointer: it has to outlive the task, which is why
    // TearDown ends the work before it destroys the context.
    auto task = action(*window, *context);
    auto result = co_await std::move(task);
    co_return result;
}

// Gives a task without a result a value to deliver: await keeps its result in an optional, and
// there is no optional of void. The true arrives only after the inner task has ended.
QCoro::Task<bool> finished(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// The set drops both order and duplicates. Tests that care about order read allWindows() directly,
// and the burst test compares sizes to find a window stored twice. The sorted order is what
// std::ranges::includes needs in waitForStored.
std::set<std::uint32_t> idsOf(const std::vector<CapturedWindow>& windows)
{
    std::set<std::uint32_t> ids;
    for (const auto& window : windows)
        ids.insert(window.id);
    return ids;
}

// Allows each channel to be off by 2 and ignores alpha. For the colour #d02030, which is 208, 32,
// 48, a pixel of 206, 34, 48 passes and one of 205, 32, 48 does not.
bool isNear(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) <= 2 && std::abs(qGreen(pixel) - colour.green()) <= 2
        && std::abs(qBlue(pixel) - colour.blue()) <= 2;
}

// The window module on the production executor, over the X11 desktop of the suite's server as
// the application puts it together: the X11 seams over a plain base, without private libraries.
// What the module does is read back on the test's own connection.
class GlassmithDesktopTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skip or a failed assertion in the base returns only from the base's function, so it
        // has to be looked for here. Going on would dereference a server that is not there.
        if (IsSkipped() || HasFatalFailure())
            return;
        windows.emplace(server().connection());
        commands.emplace(server().connection());
        // Tests switch desktops; each starts on the first.
        commands->setCurrentDesktop(0);
        // The switch is a request that the window manager carries out later. Without the wait, a
        // test could open its windows while the desktop of the previous test is still the current
        // one.
        ASSERT_TRUE(spinUntil([&] { return windows->currentDesktop() == 0u; }, patience));

        base = std::make_unique<SimDesktop>();
        // The desktop is opened by display name, not handed the test's connection, so what a test
        // reads through windows does not come from the module's own objects.
        auto opened = X11Desktop::open(base->workspace(), server().displayName());
        ASSERT_TRUE(opened) << opened.error().toStdString();
        desktop = std::move(*opened);
        const Platform& sim = base->platform();
        // The listed seams come from the simulation, except for the private libraries, for which
        // the fixture has its own object. The simulation and that object must outlive the
        // platform, so base is built first and released last.
        platform = std::make_unique<Platform>(desktop->over(Platform {
            .workspace = sim.workspace,
            .pasteboard = sim.pasteboard,
            .keyStrokes = sim.keyStrokes,
            .screens = sim.screens,
            .fileWatcher = sim.fileWatcher,
            .defaults = sim.defaults,
            .locale = sim.locale,
            .accessibility = sim.accessibility,
            .windowServer = sim.windowServer,
            .privateLibraries = noPrivateLibraries,
            .screenCapture = sim.screenCapture,
            .processLauncher = sim.processLauncher,
            .distributedNotifications = sim.distributedNotifications,
            .fileThumbnailer = sim.fileThumbnailer,
            .pinnedApplications = sim.pinnedApplications,
            .launcherEntries = sim.launcherEntries,
        }));
        // The context is made from the platform and the executor, and the facade from the context,
        // so each has to exist before the next one is created.
        executor = std::make_unique<QtExecutor>();
        context = std::make_unique<ModuleContext>(*platform, *executor);
        facade = Glassmith::create(*context);
    }

    // Stops, lets the queues run dry and ends everything in order: the module, then the executor
    // and its threads, then the desktop they reached.
    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp skipped or failed, so the facade can be null
        // here. The resets further down do nothing on members that were never filled.
        if (facade) {
            facade->stop();
            drain();
            // Weak pointers watch the two objects without keeping them alive. Once the fixture
            // lets go of its own reference, they expire only if no queued work, callback or
            // suspended task still holds a strong one. The check polls, because the last holder
            // may need another turn of the event loop to let go.
            const std::weak_ptr<Glassmith> weakFacade = facade;
            const std::weak_ptr<glassmith::WindowTracker> weakTracker = facade->tracker;
            facade.reset();
            EXPECT_TRUE(spinUntil([&] { return weakFacade.expired() && weakTracker.expired(); }, patience))
                << "work still holds the facade or the tracker after tracking stopped";
        }
        // The executor goes first, while the context, platform and desktop still exist, because
        // work that is still running on its threads may reach them.
        executor.reset();
        context.reset();
        platform.reset();
        desktop.reset();
        base.reset();
        DesktopTest::TearDown();
    }

    // Every queue of the module runs what it was given so far, twice over, since work hops between them.
    void drain()
    {
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<Queue*> queues {&executor->main(), &executor->serialQueue(glassmith::WindowTracker::laneLabel),
                &executor->serialQueue(glassmith::WindowTracker::axQueueLabel),
                &executor->serialQueue(glassmith::AccessibilityWatcher::observerQueueLabel),
                &executor->serialQueue(Glassmith::badgeQueueLabel), &executor->pool(), &executor->blockingPool()};
            // The count is set before the first marker is posted, so a fast queue cannot bring it
            // to zero early. It starts at 7, one for each queue listed above, and each marker
            // takes one off. The markers share ownership of the count because one that runs after
            // the wait has timed out would otherwise write to a dead local.
            auto remaining = std::make_shared<std::atomic<int>>(int(queues.size()));
            for (auto* queue : queues)
                queue->post([remaining] { --*remaining; });
            EXPECT_TRUE(spinUntil([&] { return remaining->load() == 0; }, patience)) << "a queue never ran dry";
        }
    }

    // A client process with its windows open and mapped.
    std::unique_ptr<TestClient> clientWith(const std::vector<std::pair<QString, QString>>& opened)
    {
        // Opens the windows in the order given, so the last one is the newest. Failures are
        // recorded with EXPECT, since ASSERT returns without a value and cannot be used in a
        // function that returns one. The caller has to keep the client for as long as it needs the
        // windows: in the burst test, destroying a client takes its windows off the server.
        auto client = std::make_unique<TestClient>();
        EXPECT_TRUE(client->isRunning());
        for (const auto& [name, options] : opened) {
            const auto window = client->open(name, options);
            EXPECT_TRUE(window.has_value()) << name.toStdString();
        }
        return client;
    }

    // The window manager's client list as a set, to compare with idsOf. A list that cannot be read
    // comes back empty, so a caller cannot tell it from a server without windows.
    std::set<std::uint32_t> serverClients() const
    {
        const auto clients = windows->clientsFrontToBack();
        return clients ? std::set<std::uint32_t>(clients->begin(), clients->end()) : std::set<std::uint32_t> {};
    }

    // Passes once every id asked for is stored; further stored windows do not matter. Waiting for
    // 5 and 9 while 5 and 7 are stored fails with "not stored: 9". The message reads the store
    // again after the time-out, so it names nothing if the last window arrived just then.
    testing::AssertionResult waitForStored(const std::set<std::uint32_t>& ids) const
    {
        if (spinUntil([&] { return std::ranges::includes(idsOf(facade->allWindows()), ids); }, patience))
            return testing::AssertionSuccess();
        auto failure = testing::AssertionFailure() << "not stored:";
        const auto stored = idsOf(facade->allWindows());
        for (const auto id : ids) {
            if (!stored.contains(id))
                failure << " " << id;
        }
        return failure;
    }

    // Polls the window manager's facts until the predicate accepts them; a window that is gone
    // counts as not done yet. The failure message takes a fresh reading and reports the frame and
    // three states only, so a predicate about the desktop or the active window has to be
    // understood from the test's trace.
    testing::AssertionResult waitForFacts(xcb_window_t window, const std::function<bool(const XWindowFacts&)>& isDone) const
    {
        if (spinUntil(
                [&] {
                    const auto facts = windows->facts(window);
                    return facts && isDone(*facts);
                },
                patience))
            return testing::AssertionSuccess();
        const auto facts = windows->facts(window);
        if (!facts)
            return testing::AssertionFailure() << "window " << window << " is gone";
        const XGeometry frame = facts->frameGeometry();
        auto failure = testing::AssertionFailure() << "window " << window << " has the frame " << frame.x << "," << frame.y << " "
                                                   << frame.width << "x" << frame.height << " and the states";
        const XAtoms& known = atoms();
        const std::pair<xcb_atom_t, const char*> names[] = {{known.netWmStateHidden, "hidden"},
            {known.netWmStateFullscreen, "full-screen"}, {known.netWmStateMaximizedVert, "maximised"}};
        for (const auto& [atom, name] : names) {
            if (facts->hasState(atom))
                failure << " " << name;
        }
        return failure;
    }

    // Runs a task to its end from ordinary test code by turning the event loop until the stored
    // result is filled. On a time-out it records a failure and returns an empty optional, so
    // callers check the optional before they use the value.
    template <typename T>
    std::optional<T> await(QCoro::Task<T> task)
    {
        const auto result = store(std::move(task));
        EXPECT_TRUE(spinUntil([&] { return result->has_value(); }, patience)) << "the task never ended";
        return *result;
    }

    // Runs an action on a copy of the stored record, as it stands at the time of the call. What
    // the action changes in that copy is not seen by the test, so effects are read back through
    // windowWithID or the server's facts. The error returned for a missing window or a task that
    // never ended is only a filler: in both cases a failed EXPECT has already been recorded.
    ActionResult<> act(std::uint32_t id, const Action& action)
    {
        const auto stored = facade->windowWithID(id);
        EXPECT_TRUE(stored) << "window " << id << " is not stored";
        if (!stored)
            return std::unexpected(glassmith::WindowManipulationError::applicationNotFound);
        const auto result = await(perform(std::make_shared<CapturedWindow>(*stored), action, context.get()));
        return result.value_or(std::unexpected(glassmith::WindowManipulationError::applicationNotFound));
    }

    // Returns only when the scan's task has ended. The check is on the optional from await, which
    // is empty just when the wait timed out.
    void fullScan() { EXPECT_TRUE(await(finished(facade->performFullScan()))); }

    // Off the main thread, as the module calls; the main thread keeps pumping events meanwhile.
    template <typename Call>
    auto onWorker(Call call)
    {
        // The launch policy matters: a deferred call would never report ready and would then run
        // inside get(), on this very thread. After a time-out get() still blocks until the call
        // returns, so the references it captured stay valid.
        auto result = std::async(std::launch::async, call);
        EXPECT_TRUE(spinUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, patience));
        return result.get();
    }

    const XAtoms& atoms() const { return server().connection().atoms(); }

    // Optional because both need the server's connection, and the fixture object is constructed
    // before SetUp has found out whether there is a server.
    std::optional<XWindows> windows;
    std::optional<XWindowCommands> commands;
    std::unique_ptr<SimDesktop> base;
    UnavailablePrivateLibraries noPrivateLibraries;
    std::unique_ptr<X11Desktop> desktop;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<QtExecutor> executor;
    std::unique_ptr<ModuleContext> context;
    // Services in the tests are given this pointer as well. They are locals of the test body and
    // so are gone before TearDown checks that nothing holds the facade any more.
    std::shared_ptr<Glassmith> facade;
};

// Two clients own four windows, one of them on the second desktop. The test checks in turn that
// the module finds them, orders them by latest focus, follows a focus to the other desktop, and
// records for each window what the window manager says of it.
TEST_F(GlassmithDesktopTest, FindsWindowsWithTitlesDesktopsAndRecentInteractionFirst)
{
    const auto notes = clientWith({
        {QStringLiteral("draft"), QStringLiteral("title=Notes – draft class=notes,Notes width=420 height=300")},
        {QStringLiteral("list"), QStringLiteral("title=All notes class=notes,Notes width=300 height=260")},
        {QStringLiteral("away"), QStringLiteral("title=Archive class=notes,Notes width=300 height=260")},
    });
    const auto mail = clientWith({{QStringLiteral("inbox"), QStringLiteral("title=Inbox (3) class=mail,Mail width=500 height=320")}});
    const xcb_window_t away = *notes->window(QStringLiteral("away"));
    commands->moveToDesktop(away, 1);
    // The window has to be on its desktop before the module starts, so that the module meets it as
    // a window already out of sight.
    ASSERT_TRUE(waitForFacts(away, [](const XWindowFacts& facts) { return facts.desktop == 1u; }));

    facade->start();
    struct WindowCase {
        const char* name;
        const TestClient* client;
        const char* title;
        // Counted from one, while the window manager counts from zero: the window moved to desktop
        // 1 is expected at 2, and those left on desktop 0 at 1.
        std::int64_t desktopSpace;
    };
    const WindowCase cases[] = {
        {"draft", notes.get(), "Notes – draft", 1},
        {"list", notes.get(), "All notes", 1},
        {"away", notes.get(), "Archive", 2},
        {"inbox", mail.get(), "Inbox (3)", 1},
    };
    // The window manager knows the windows of every desktop: those of one never shown are there too.
    std::set<std::uint32_t> ids;
    for (const auto& c : cases)
        ids.insert(*c.client->window(QString::fromLatin1(c.name)));
    ASSERT_TRUE(waitForStored(ids));

    // Each focus, through the module, makes its window the newest interaction.
    const std::pair<const TestClient*, const char*> focusOrder[] = {
        {mail.get(), "inbox"}, {notes.get(), "list"}, {notes.get(), "draft"}, {mail.get(), "inbox"}, {notes.get(), "list"}};
    for (const auto& [client, name] : focusOrder) {
        SCOPED_TRACE(name);
        const xcb_window_t id = *client->window(QString::fromLatin1(name));
        EXPECT_TRUE(act(id, [](CapturedWindow& window, ModuleContext& context) { return window.focus(context); }));
        EXPECT_TRUE(spinUntil([&] { return windows->activeWindow() == id; }, patience));
        // The next focus waits until the module has put this window first, so the interactions are
        // recorded one by one in the order of the list.
        EXPECT_TRUE(spinUntil([&] { return facade->allWindows().front().id == id; }, patience));
    }
    std::vector<std::uint32_t> order;
    for (const auto& window : facade->allWindows())
        order.push_back(window.id);
    // The focus order was inbox, list, draft, inbox, list. Counting only the latest focus of each
    // gives list, inbox, draft, and the window that was never focused comes last. An order that
    // kept the first focus instead would begin with draft, so the repeated entries tell the two
    // apart.
    EXPECT_EQ(order, (std::vector<std::uint32_t> {*notes->window(QStringLiteral("list")), *mail->window(QStringLiteral("inbox")),
                         *notes->window(QStringLiteral("draft")), away}));

    // Focusing the window on the other desktop goes there, and says so once it is active.
    EXPECT_TRUE(act(away, [](CapturedWindow& window, ModuleContext& context) { return window.focus(context); }));
    // Nothing is polled here on purpose: a successful result must already mean that the desktop
    // has changed and the window is active.
    EXPECT_EQ(windows->currentDesktop(), 1u);
    EXPECT_EQ(windows->activeWindow(), away);
    // The scan runs while the second desktop is shown, so this time the other three windows are
    // the ones out of sight. The comparison after it is for equality, which fails for a dropped
    // window as well as for a surplus one.
    fullScan();
    commands->setCurrentDesktop(0);
    ASSERT_TRUE(spinUntil([&] { return windows->currentDesktop() == 0u; }, patience));
    EXPECT_EQ(idsOf(facade->allWindows()), ids) << "only the clients' windows";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const xcb_window_t id = *c.client->window(QString::fromLatin1(c.name));
        const auto window = facade->windowWithID(id);
        ASSERT_TRUE(window);
        const auto facts = windows->facts(id);
        ASSERT_TRUE(facts);
        // The expected bounds are the frame the window manager reports, not the width and height
        // given in the client's options.
        const XGeometry frame = facts->frameGeometry();
        EXPECT_EQ(window->title, QString::fromUtf8(c.title));
        EXPECT_EQ(window->ownerPID, std::int32_t(c.client->pid()));
        EXPECT_EQ(window->desktopSpace, c.desktopSpace);
        EXPECT_EQ(window->bounds, RectF(frame.x, frame.y, frame.width, frame.height));
        EXPECT_FALSE(window->isMinimized);
        EXPECT_EQ(window->subrole, QStringLiteral("AXStandardWindow"));
    }
    // The other client's three windows must not show up under this process.
    EXPECT_EQ(idsOf(facade->windowsForPID(std::int32_t(mail->pid()))), std::set<std::uint32_t> {*mail->window(QStringLiteral("inbox"))});

}

// Runs one window through a chain of actions and checks each of them three times over: the result
// of the action, the state on the server and the module's own record. A second window of the same
// client stands by to show that closing the first leaves it alone.
TEST_F(GlassmithDesktopTest, WindowActionsReachTheServer)
{
    const auto client = clientWith({
        {QStringLiteral("other"), QStringLiteral("title=Other width=300 height=200")},
        {QStringLiteral("main"), QStringLiteral("title=Main width=320 height=220")},
    });
    const xcb_window_t main = *client->window(QStringLiteral("main"));
    const xcb_window_t other = *client->window(QStringLiteral("other"));
    facade->start();
    ASSERT_TRUE(waitForStored({main, other}));

    // Builds a predicate that wants a state atom set or cleared. The returned lambda copies both
    // arguments, since it is called long after this one has returned.
    const auto state = [&](xcb_atom_t atom, bool isSet) {
        return [atom, isSet](const XWindowFacts& facts) { return facts.hasState(atom) == isSet; };
    };
    struct ActionCase {
        const char* name;
        Action action;
        std::function<bool(const XWindowFacts&)> isDone;
        // What the module's record says once the window manager has done it.
        std::function<bool(const CapturedWindow&)> isStored;
    };
    // The cases build on each other and cannot be reordered freely. Restore needs the window
    // minimised before it, resize expects the origin 150, 120 left by move, leaving full screen
    // needs it entered, and the last focus needs the second minimise.
    const ActionCase cases[] = {
        {"minimise", [](CapturedWindow& window, ModuleContext& context) { return window.minimize(context); },
            state(atoms().netWmStateHidden, true), [](const CapturedWindow& window) { return window.isMinimized; }},
        {"restore", [](CapturedWindow& window, ModuleContext& context) { return window.restore(context); },
            state(atoms().netWmStateHidden, false), [](const CapturedWindow& window) { return !window.isMinimized; }},
        {"move", [](CapturedWindow& window, ModuleContext& context) { return window.move(context, PointF {150, 120}); },
            [](const XWindowFacts& facts) { return facts.frameGeometry().x == 150 && facts.frameGeometry().y == 120; },
            [](const CapturedWindow& window) { return window.bounds.origin == PointF {150, 120}; }},
        {"resize", [](CapturedWindow& window, ModuleContext& context) { return window.resize(context, SizeF {440, 280}); },
            [](const XWindowFacts& facts) {
                // The size asked for is that of the whole frame, and the origin must stay where
                // the move put it. A resize that shifted the window would have the right size and
                // still fail.
                const XGeometry frame = facts.frameGeometry();
                return frame.width == 440 && frame.height == 280 && frame.x == 150 && frame.y == 120;
            },
            [](const CapturedWindow& window) { return window.bounds == RectF(150, 120, 440, 280); }},
        {"frame", [](CapturedWindow& window, ModuleContext& context) { return window.setFrame(context, RectF(60, 70, 380, 240)); },
            [](const XWindowFacts& facts) { return facts.frameGeometry() == XGeometry {60, 70, 380, 240}; },
            [](const CapturedWindow& window) { return window.bounds == RectF(60, 70, 380, 240); }},
        {"full screen", [](CapturedWindow& window, ModuleContext& context) { return window.enterFullScreen(context); },
            state(atoms().netWmStateFullscreen, true), [](const CapturedWindow& window) { return window.isFullscreen; }},
        {"leave full screen", [](CapturedWindow& window, ModuleContext& context) { return window.exitFullScreen(context); },
            state(atoms().netWmStateFullscreen, false), [](const CapturedWindow& window) { return !window.isFullscreen; }},
        {"minimise again", [](CapturedWindow& window, ModuleContext& context) { return window.minimize(context); },
            state(atoms().netWmStateHidden, true), [](const CapturedWindow& window) { return window.isMinimized; }},
        {"focus a minimised window",
            [](CapturedWindow& window, ModuleContext& context) { return window.focus(context); },
            [&](const XWindowFacts& facts) { return !facts.hasState(atoms().netWmStateHidden) && windows->activeWindow() == main; },
            [](const CapturedWindow& window) { return !window.isMinimized; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = act(main, c.action);
        EXPECT_TRUE(result.has_value());
        EXPECT_TRUE(waitForFacts(main, c.isDone));
        // The module learns of the change separately from the server's state, so its record gets
        // its own wait. It also prepares the next case: act copies the stored record, and a stale
        // one would start the next action from the wrong state.
        EXPECT_TRUE(spinUntil(
            [&] {
                const auto stored = facade->windowWithID(main);
                return stored && c.isStored(*stored);
            },
            patience));
    }

    // The window manager asks the client, which closes the window; the module then forgets it.
    EXPECT_TRUE(act(main, [](CapturedWindow& window, ModuleContext& context) { return window.close(context); }));
    EXPECT_EQ(client->waitForLine(QStringLiteral("deleted main")), QStringLiteral("deleted main"));
    // The window leaves the server's list and the module's store at different moments, in no order
    // the test relies on, so one poll waits until both are true.
    EXPECT_TRUE(spinUntil([&] { return !serverClients().contains(main) && !facade->windowWithID(main); }, patience));
    EXPECT_TRUE(facade->windowWithID(other)) << "the other window stays";
}

// Gives two windows of one client different plain colours and expects each preview to show its
// own, so previews swapped between windows fail as surely as empty ones.
TEST_F(GlassmithDesktopTest, PreviewsHoldTheWindowsColours)
{
    const auto client = clientWith({
        {QStringLiteral("red"), QStringLiteral("title=Red width=300 height=220 colour=#d02030")},
        {QStringLiteral("teal"), QStringLiteral("title=Teal width=260 height=300 colour=#20a0a0")},
    });
    const std::map<xcb_window_t, QColor> colours {
        {*client->window(QStringLiteral("red")), QColor(0xd0, 0x20, 0x30)},
        {*client->window(QStringLiteral("teal")), QColor(0x20, 0xa0, 0xa0)},
    };
    facade->start();
    // The map is sorted by window id, and with two entries its first and last are both windows,
    // whichever got the lower id.
    ASSERT_TRUE(waitForStored({colours.begin()->first, colours.rbegin()->first}));

    // Previews are refreshed for a whole application, so the client's process id is first turned
    // into the application that the platform knows.
    const auto application = platform->workspace.runningApplication(std::int32_t(client->pid()));
    ASSERT_TRUE(application);
    const auto refreshed = await(facade->refreshPreviews(*application));
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(idsOf(*refreshed), (std::set<std::uint32_t> {colours.begin()->first, colours.rbegin()->first}));
    for (const auto& window : *refreshed) {
        SCOPED_TRACE(window.id);
        ASSERT_TRUE(window.cachedPreview);
        const QImage& preview = *window.cachedPreview;
        ASSERT_FALSE(preview.isNull());
        // The middle is worked out from the preview's own size, so the check holds at whatever
        // scale the preview was made, and it stays clear of the window's edges.
        EXPECT_TRUE(isNear(preview.pixel(preview.width() / 2, preview.height() / 2), colours.at(window.id)));
        // The pictures above belong to the returned copies; this reads the stored record again.
        EXPECT_TRUE(facade->windowWithID(window.id)->cachedPreview) << "the repository keeps it";
    }
}

// A client that stops answering must not look like one whose windows are gone. The test silences
// one client, shows that actions on it fail without effect, lets the module scan and handle
// another client's closing window, and at last has the client answer again.
TEST_F(GlassmithDesktopTest, ABusyClientKeepsItsWindows)
{
    const auto busy = clientWith({
        {QStringLiteral("main"), QStringLiteral("title=Main width=300 height=220")},
        {QStringLiteral("side"), QStringLiteral("title=Side width=300 height=220")},
    });
    const auto calm = clientWith({{QStringLiteral("solo"), QStringLiteral("title=Solo width=300 height=220")}});
    const xcb_window_t main = *busy->window(QStringLiteral("main"));
    const xcb_window_t side = *busy->window(QStringLiteral("side"));
    const xcb_window_t solo = *calm->window(QStringLiteral("solo"));
    facade->start();
    ASSERT_TRUE(waitForStored({main, side, solo}));
    const auto stored = *facade->windowWithID(main);

    ASSERT_TRUE(busy->request(QStringLiteral("pings off"), QStringLiteral("pings off")).has_value());
    // The module's own element stops answering once the last answer of the client has aged.
    EXPECT_TRUE(spinUntil(
        [&] {
            // Waits for the error itself, because an element that still passes for responsive
            // would let the minimise below go through, and the test would expect its failure too
            // early.
            return onWorker([&] { return platform->accessibility.copyAttributeValue(stored.axElement.handle(), QStringLiteral("AXTitle")).error; })
                == AXErrorCode::cannotComplete;
        },
        patience));
    const auto minimised = act(main, [](CapturedWindow& window, ModuleContext& context) { return window.minimize(context); });
    EXPECT_FALSE(minimised.has_value()) << "a busy client cannot be asked";
    // The failure must also be true on the server: an error returned after the request had gone
    // out would leave the window hidden.
    EXPECT_FALSE(windows->facts(main)->hasState(atoms().netWmStateHidden));

    // A scan, and another application's window closing, both go over the busy client too.
    fullScan();
    ASSERT_TRUE(calm->close(QStringLiteral("solo")).has_value());
    // The closed window of the client that answers has to disappear, which shows that the module
    // still removes windows while it keeps those of the silent one.
    EXPECT_TRUE(spinUntil([&] { return !facade->windowWithID(solo); }, patience));
    // The second scan comes after the removal, so the two windows are checked after both ways in
    // which the module could have dropped them.
    fullScan();
    EXPECT_TRUE(facade->windowWithID(main));
    EXPECT_TRUE(facade->windowWithID(side));

    ASSERT_TRUE(busy->request(QStringLiteral("pings on"), QStringLiteral("pings on")).has_value());
    // The module need not notice at once that the client answers again, so the action is repeated
    // until it succeeds. Each try runs through act, which turns the event loop itself and copies
    // the latest stored record.
    EXPECT_TRUE(spinUntil(
        [&] {
            return act(main, [](CapturedWindow& window, ModuleContext& context) { return window.minimize(context); }).has_value();
        },
        patience));
    EXPECT_TRUE(waitForFacts(main, [&](const XWindowFacts& facts) { return facts.hasState(atoms().netWmStateHidden); }));
}

// Opens and closes windows faster than the module is given time to follow, then requires its store
// to match the server exactly: the same ids, none twice, and current titles.
TEST_F(GlassmithDesktopTest, TheRepositoryFollowsBurstsOfWindows)
{
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int index = 0; index < 3; ++index)
        clients.push_back(clientWith({{QStringLiteral("first"), QStringLiteral("title=First width=300 height=200")}}));
    facade->start();
    ASSERT_TRUE(waitForStored(serverClients()));

    // Each client opens a run of windows; now and then one of its earlier windows closes in the
    // middle of the run, before the module has caught up with either.
    std::mt19937 random(7);
    // Holds, for each client, the names of its burst windows that are still open; the window
    // called first is not among them. The generator has a fixed seed and its raw output is used,
    // which the C++ standard defines exactly, so every run asks for the same opens and closes.
    std::vector<std::vector<QString>> open(clients.size());
    // Shared by the clients, so no two burst windows have the same name. Four rounds of three
    // clients with four windows each make 48, from w0 to w47.
    int next = 0;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t index = 0; index < clients.size(); ++index) {
            auto& client = *clients[index];
            for (int window = 0; window < 4; ++window) {
                const QString name = QStringLiteral("w%1").arg(next++);
                // The counter has already moved on when the width is worked out: w0 gets 200 + 10
                // * 1 = 210, and w8 gets 200 because 9 % 9 is 0. Widths therefore run from 200 to
                // 280.
                const auto opened = client.open(name, QStringLiteral("title=%1 width=%2 height=200").arg(name).arg(200 + 10 * (next % 9)));
                ASSERT_TRUE(opened.has_value()) << opened.error().toStdString();
                open[index].push_back(name);
                // About one opening in three is followed by a closing. The pick covers the whole
                // list, the window just opened included, and the size check leaves each client at
                // least one burst window. A second number is drawn only when something closes.
                if (random() % 3 == 0 && open[index].size() > 1) {
                    const auto victim = open[index].begin() + std::ptrdiff_t(random() % open[index].size());
                    ASSERT_TRUE(client.close(*victim).has_value());
                    open[index].erase(victim);
                }
            }
        }
    }
    // One client leaves with all its windows.
    std::set<std::uint32_t> leaving {*clients[1]->window(QStringLiteral("first"))};
    // The ids have to be collected while the client still exists, as they are looked up through
    // it. After the erase the indices of clients and open no longer match, and open is not read
    // again.
    for (const auto& name : open[1])
        leaving.insert(*clients[1]->window(name));
    clients.erase(clients.begin() + 1);
    // Waits for the server first. Otherwise the module could agree with a list that still holds
    // the leaving windows, and the comparison would prove nothing about them.
    ASSERT_TRUE(spinUntil(
        [&] { return std::ranges::none_of(serverClients(), [&](std::uint32_t id) { return leaving.contains(id); }); }, patience));

    // Equality catches both kinds of mistake, a window kept after it closed and one that was
    // missed. Both sides are read anew at each poll.
    const auto agrees = [&] { return idsOf(facade->allWindows()) == serverClients(); };
    // Called only when the expectation fails, since GoogleTest evaluates the streamed message just
    // then. It takes its own reading of both sides, so it describes the moment after the time-out.
    const auto difference = [&] {
        std::string said;
        const auto stored = idsOf(facade->allWindows());
        const auto listed = serverClients();
        for (const auto id : stored) {
            if (!listed.contains(id))
                said += " stored but gone: " + std::to_string(id);
        }
        for (const auto id : listed) {
            if (!stored.contains(id))
                said += " listed but not stored: " + std::to_string(id);
        }
        return said;
    };
    // A full scan settles it: the close events alone do not always reach every window closed in
    // the middle of a burst.
    fullScan();
    EXPECT_TRUE(spinUntil(agrees, patience)) << difference();
    const auto stored = facade->allWindows();
    // The set holds each id once: five records with one id repeated would give 5 against 4. The
    // comparison by sets above cannot see that.
    EXPECT_EQ(stored.size(), idsOf(stored).size()) << "a window is stored twice";
    for (const auto& window : stored) {
        const auto facts = windows->facts(window.id);
        ASSERT_TRUE(facts);
        EXPECT_EQ(window.title, facts->title);
    }
}

// The window services over the same module: the listing, thumbnails and activation.
TEST_F(GlassmithDesktopTest, ServicesListPictureAndActivateWindows)
{
    // The opening order counts: the tiny window comes last and so is the one the window manager
    // will focus by itself, which the wait below relies on.
    const auto client = clientWith({
        {QStringLiteral("back"), QStringLiteral("title=Back width=320 height=240 colour=#3060c0")},
        {QStringLiteral("front"), QStringLiteral("title=Front width=300 height=220 colour=#c06030")},
        {QStringLiteral("tiny"), QStringLiteral("title=Tiny width=60 height=40")},
    });
    const xcb_window_t back = *client->window(QStringLiteral("back"));
    const xcb_window_t front = *client->window(QStringLiteral("front"));
    // openbox focuses the newest window a moment after mapping it, which would undo an earlier
    // activation.
    ASSERT_TRUE(spinUntil([&] { return windows->activeWindow() == client->window(QStringLiteral("tiny")); }, patience));
    commands->activate(front);
    ASSERT_TRUE(spinUntil([&] { return windows->activeWindow() == front; }, patience));
    facade->start();
    // Only the two windows that the listing should show are waited for; nothing here depends on
    // whether the module stores the tiny one.
    ASSERT_TRUE(waitForStored({back, front}));

    const SkyLightLoader loader(*context);
    const SkyLightWindowService skyLight(*context, loader);
    AccessibilityService listing(facade, skyLight, loader);
    const auto listed = await(listing.allWindows(true));
    ASSERT_TRUE(listed);
    // The tiny window is no window to show.
    std::map<std::uint32_t, QString> titles;
    for (const auto& info : *listed) {
        SCOPED_TRACE(info.id);
        titles[info.id] = info.title;
        EXPECT_EQ(info.pid, std::int32_t(client->pid()));
        EXPECT_FALSE(info.isOnAnotherSpace) << "both are on the desktop shown";
        EXPECT_TRUE(info.capturedWindow);
    }
    // Comparing the whole map checks the titles and also that nothing else was listed.
    EXPECT_EQ(titles, (std::map<std::uint32_t, QString> {{front, QStringLiteral("Front")}, {back, QStringLiteral("Back")}}));

    {
        ThumbnailGenerator thumbnails(facade, listing);
        struct ThumbnailCase {
            xcb_window_t window;
            QColor colour;
        };
        for (const auto& c : {ThumbnailCase {back, QColor(0x30, 0x60, 0xc0)}, ThumbnailCase {front, QColor(0xc0, 0x60, 0x30)}}) {
            SCOPED_TRACE(c.window);
            // Uses the entry from the listing itself, as an application would, and finds it by
            // window id because the order of the listing is not under test here.
            const auto info = std::ranges::find(*listed, c.window, &WindowInfo::id);
            ASSERT_NE(info, listed->end());
            const auto thumbnail = await(thumbnails.thumbnail(*info));
            // Two levels can be empty: the outer one when the task timed out, the inner one when
            // the generator ended without a picture. Both are checked before the image is reached
            // through the double dereference.
            ASSERT_TRUE(thumbnail && *thumbnail);
            const QImage& image = **thumbnail;
            EXPECT_TRUE(isNear(image.pixel(image.width() / 2, image.height() / 2), c.colour));
        }
    }

    // Minimised first: activation brings it back as well as to the front.
    commands->iconify(back);
    ASSERT_TRUE(waitForFacts(back, [&](const XWindowFacts& facts) { return facts.hasState(atoms().netWmStateHidden); }));
    // The server's state alone is not enough, since the listing below is made from the module's
    // records and would still call the window normal if they lagged behind.
    ASSERT_TRUE(spinUntil([&] { const auto stored = facade->windowWithID(back); return stored && stored->isMinimized; }, patience));
    // The first listing was taken before the window was minimised, so activation is given a fresh
    // entry that says so.
    const auto relisted = await(listing.allWindows(true));
    ASSERT_TRUE(relisted);
    const auto info = std::ranges::find(*relisted, back, &WindowInfo::id);
    ASSERT_NE(info, relisted->end());
    EXPECT_TRUE(info->isMinimized);
    const auto application = platform->workspace.runningApplication(std::int32_t(client->pid()));
    ASSERT_TRUE(application);
    {
        WindowActivation activation(*context, loader, std::make_shared<WindowActivationRegistry>(facade, executor->clock()));
        activation.activateWindow(*info, *application);
        // The outcome is read from the server, and both conditions are tested in one poll: a
        // window that is restored but stays behind another does not pass, nor does one that is
        // active while still marked hidden.
        EXPECT_TRUE(waitForFacts(back, [&](const XWindowFacts& facts) {
            return !facts.hasState(atoms().netWmStateHidden) && windows->activeWindow() == back;
        }));
        // Its focus step answers on a later turn of the loop; left waiting, it would outlive the executor.
        EXPECT_TRUE(spinUntil([] { return TaskGroup::runningEverywhere() == 0; }, patience));
    }
}

// The focus action for the two tests that follow. It captures nothing, so a copy can be stored in
// a task that runs on after the calling statement.
Action focusing()
{
    return [](CapturedWindow& window, ModuleContext& context) { return window.focus(context); };
}

// Focus says whether the window came forward: one that never takes the keyboard focus fails within
// the activation time-out, here and on another desktop, whatever the window manager made active
// instead; one that takes it succeeds once it is the active window.
TEST_F(GlassmithDesktopTest, FocusTellsWhetherTheWindowCameForward)
{
    // The windows form two pairs, one for each desktop, and in each pair one window refuses the
    // focus. Thus every outcome is seen both with and without a change of desktop.
    const auto client = clientWith({
        {QStringLiteral("plain"), QStringLiteral("title=Plain width=300 height=220")},
        {QStringLiteral("stubborn"), QStringLiteral("title=Stubborn width=300 height=220 focus=refused")},
        {QStringLiteral("plainAway"), QStringLiteral("title=Plain away width=300 height=220")},
        {QStringLiteral("stubbornAway"), QStringLiteral("title=Stubborn away width=300 height=220 focus=refused")},
    });
    std::set<std::uint32_t> ids;
    for (const char* name : {"plain", "stubborn", "plainAway", "stubbornAway"})
        ids.insert(*client->window(QString::fromLatin1(name)));
    for (const char* name : {"plainAway", "stubbornAway"}) {
        const xcb_window_t away = *client->window(QString::fromLatin1(name));
        commands->moveToDesktop(away, 1);
        // Both windows must have left the first desktop before the module starts, or a later focus
        // might find its window still here and need no switch.
        ASSERT_TRUE(waitForFacts(away, [](const XWindowFacts& facts) { return facts.desktop == 1u; }));
    }
    facade->start();
    ASSERT_TRUE(waitForStored(ids));

    struct FocusCase {
        const char* name;
        // The desktop expected to be shown after the focus, counted from zero. It is the window's
        // own desktop even when the focus is refused.
        std::uint32_t desktop;
        bool comesForward;
    };
    const FocusCase cases[] = {
        {"stubborn", 0, false},
        {"plain", 0, true},
        {"stubbornAway", 1, false},
        {"plainAway", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case on the second desktop leaves that one shown, so each case goes back first and the
        // desktop checked afterwards is the work of its own focus.
        commands->setCurrentDesktop(0);
        ASSERT_TRUE(spinUntil([&] { return windows->currentDesktop() == 0u; }, patience));
        const xcb_window_t id = *client->window(QString::fromLatin1(c.name));
        // A refused focus ends with an error of its own, so the activation time-out has to stay
        // below patience. If it did not, await would record a task that never ended.
        const auto result = act(id, focusing());
        EXPECT_EQ(result.has_value(), c.comesForward);
        // A refusal does not undo the switch: for stubbornAway the focus fails and desktop 1 is
        // shown all the same.
        EXPECT_EQ(windows->currentDesktop(), c.desktop);
        if (c.comesForward)
            EXPECT_EQ(windows->activeWindow(), id);
        else
            EXPECT_NE(windows->activeWindow(), id);
    }
}

// A focus that still waits for its window holds up no newer one, however long it would wait: the
// newer comes forward at once and the older gives up.
TEST_F(GlassmithDesktopTest, TheLatestFocusWins)
{
    // An hour is far beyond the 20 seconds of patience. When the older focus ends within the test,
    // it can only be because the newer one displaced it, not because its time ran out.
    desktop->setActivationTimeout(std::chrono::hours(1));
    const auto client = clientWith({
        {QStringLiteral("plain"), QStringLiteral("title=Plain width=300 height=220")},
        {QStringLiteral("stubborn"), QStringLiteral("title=Stubborn width=300 height=220 focus=refused")},
    });
    const xcb_window_t plain = *client->window(QStringLiteral("plain"));
    const xcb_window_t stubborn = *client->window(QStringLiteral("stubborn"));
    // On another desktop, the refusing window gives the test something to watch: the switch of
    // desktop shows that its focus is under way.
    commands->moveToDesktop(stubborn, 1);
    ASSERT_TRUE(waitForFacts(stubborn, [](const XWindowFacts& facts) { return facts.desktop == 1u; }));
    facade->start();
    ASSERT_TRUE(waitForStored({plain, stubborn}));

    const auto stored = facade->windowWithID(stubborn);
    ASSERT_TRUE(stored);
    // Stored and not awaited, so this focus stays pending while the test goes on. It gets its own
    // copy of the window, as act would make.
    const auto older = store(perform(std::make_shared<CapturedWindow>(*stored), focusing(), context.get()));
    // Its requests went out: the window manager went to the window's desktop, and the window
    // will never take the focus.
    ASSERT_TRUE(spinUntil([&] { return windows->currentDesktop() == 1u; }, patience));
    // The focus must still be waiting at this point, or the one that follows would have nothing to
    // displace.
    EXPECT_FALSE(older->has_value());

    // act returns only when the newer focus has ended, so the active window and the desktop are
    // checked without polling. The desktop must be the first again, although the older focus had
    // switched away from it.
    EXPECT_TRUE(act(plain, focusing()));
    EXPECT_EQ(windows->activeWindow(), plain);
    EXPECT_EQ(windows->currentDesktop(), 0u);
    ASSERT_TRUE(spinUntil([&] { return older->has_value(); }, patience)) << "the older focus never gave up";
    // The first dereference reaches the optional, the second the action's result. An older focus
    // that gave up must report an error, not success.
    EXPECT_FALSE(**older);
}

// A window tile shows what its window shows now, not what it showed when the panel opened, for as
// long as the tile stays.
TEST_F(GlassmithDesktopTest, AWindowTileFollowsWhatItsWindowShows)
{
    // The client redraws its window by itself, and the test only watches the tile, without asking
    // it for a new picture.
    const auto client = clientWith({
        {QStringLiteral("clock"), QStringLiteral("title=Clock width=320 height=240 colour=#c03000 content=ticking")},
    });
    const xcb_window_t clock = *client->window(QStringLiteral("clock"));
    facade->start();
    ASSERT_TRUE(waitForStored({clock}));
    const SkyLightLoader loader(*context);
    const SkyLightWindowService skyLight(*context, loader);
    AccessibilityService listing(facade, skyLight, loader);
    const auto listed = await(listing.allWindows(true));
    ASSERT_TRUE(listed);
    const auto info = std::ranges::find(*listed, clock, &WindowInfo::id);
    ASSERT_NE(info, listed->end());

    ThumbnailGenerator thumbnails(facade, listing);
    CaptureLimiter limiter(*executor);
    RowItemView view;
    view.item.id = QStringLiteral("clock");
    view.item.title = QStringLiteral("Clock");
    view.style = RowItemView::Style::window;
    view.window = *info;
    // The tile loads through the limiter, the thumbnail generator and, behind that, the listing.
    // These are declared before it and have to outlive it and the work it starts.
    auto tile = std::make_unique<TileView>(view, TileLoaders::over(*executor, limiter, thumbnails, platform->fileThumbnailer));
    // One number stands for the whole picture: the green channel of its middle pixel. It is empty
    // until the tile has a picture, so no picture yet is not mistaken for a green of 0.
    const auto green = [&]() -> std::optional<int> {
        const auto& thumbnail = tile->thumbnail();
        if (!thumbnail || thumbnail->isNull())
            return std::nullopt;
        return qGreen(thumbnail->pixel(thumbnail->width() / 2, thumbnail->height() / 2));
    };
    ASSERT_TRUE(spinUntil([&] { return green().has_value(); }, patience)) << "the tile never showed its window";
    // The first value shown is taken as it comes instead of being compared with the window's
    // colour, because the content may have changed before the first capture.
    const int first = *green();
    EXPECT_TRUE(spinUntil(
        [&] {
            // A moment without a picture is no change; only a picture with another green value
            // ends the wait.
            const auto now = green();
            return now && *now != first;
        },
        patience))
        << "the tile kept the picture it showed first";
    // The tile goes before the locals it loads through, so it can start no more work, and drain
    // then lets the queues finish what it had posted while the limiter, the generator and the
    // listing still exist.
    tile.reset();
    drain();
}

} // namespace
} // namespace lumenfly::test
