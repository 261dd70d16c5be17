#include "DesktopTest.h"
#include "TestClient.h"
#include "XTestWindow.h"

#include "platform/x11/X11Applications.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "runtime/FileDescriptor.h"
#include "support/FixtureFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <ranges>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;
using Kind = WorkspaceEvent::Kind;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 10s;

// The plain workspace underneath: this process, which shows no window, and what it was asked to open.
class OpenerStandIn final : public Workspace {
public:
    // A single fixed entry, so that a test can tell by comparison whether the workspace added this
    // list to the desktop's own.
    std::vector<RunningApplication> runningApplications() const override { return {self}; }
    // With no answer from here, a frontmost application that the workspace reports can only come
    // from the desktop.
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    // Requests about processes are refused here, so a true result from the workspace under test
    // cannot be this class's answer passed on.
    bool activate(std::int32_t, ActivationOptions) override { return false; }
    bool hide(std::int32_t) override { return false; }
    bool unhide(std::int32_t) override { return false; }
    bool terminate(std::int32_t) override { return false; }
    bool forceTerminate(std::int32_t) override { return false; }
    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    bool reveal(const QList<QUrl>&) override { return false; }
    // Completes before it returns, with no error, so a test can check the completion right after
    // the call without spinning.
    void openApplication(const QUrl& applicationURL, OpenConfiguration, OpenCompletion completion) override
    {
        opened.push_back(applicationURL);
        completion(std::nullopt);
    }
    Subject<WorkspaceEvent>& notifications() override { return subject; }

    // Carries this process's real pid, together with a bundle identifier and policy set by hand.
    // Comparing whole entries therefore tells this one from the desktop's entry for the same pid.
    const RunningApplication self = [] {
        RunningApplication application;
        application.pid = std::int32_t(::getpid());
        application.bundleIdentifier = QStringLiteral("org.example.Panel");
        application.activationPolicy = ActivationPolicy::accessory;
        return application;
    }();
    // Files and applications share this list in the order of the calls, so one comparison shows
    // both what arrived and when.
    std::vector<QUrl> opened;

private:
    // Nothing in this class posts to it, so it adds no events of its own to those the tests
    // collect.
    Subject<WorkspaceEvent> subject;
};

// An empty list of desktop entries keeps the tests independent of the applications installed on
// the machine.
ApplicationIdentity noEntries()
{
    return ApplicationIdentity(std::vector<DesktopApplications::Application> {});
}

// While the test's connection, which the workspace shares, holds the server, the window manager's
// requests wait: its client list stays as it was.
class ServerGrab {
public:
    // The server handles the requests of one connection in order, so a reply to a request sent
    // after the grab proves that the grab was processed. Which window has the focus does not
    // matter, and the reply is freed unread.
    explicit ServerGrab(const XConnection& connection) : connection(connection)
    {
        xcb_grab_server(connection.handle());
        // Once an answer comes, the grab holds.
        free(xcb_get_input_focus_reply(connection.handle(), xcb_get_input_focus(connection.handle()), nullptr));
    }
    ~ServerGrab()
    {
        // Without the flush the ungrab could stay in the client's buffer, and other clients would
        // remain blocked after this object is gone.
        xcb_ungrab_server(connection.handle());
        xcb_flush(connection.handle());
    }
    // A copy would release the server when it is destroyed, while the first object still counts on
    // the grab.
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    // Held by reference, so the connection must outlive the grab.
    const XConnection& connection;
};

// Each test gets a fresh chain and its own event list. The parts are optionals because the
// connection they need is there only after the base class's SetUp has run.
class X11WorkspaceTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skip or fatal failure in the base class's SetUp returns only from that function, so it
        // has to be checked here before the server is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        const XConnection& connection = server().connection();
        windows.emplace(connection);
        pump.emplace(connection);
        picture.emplace(connection, *pump);
        applications.emplace(connection, noEntries(), &*picture);
        // The first function gives the time suspended so far, which tests raise by hand. The
        // second gives a duplicate of the eventfd: both descriptors share one counter, so a write
        // through clockJumps reaches the workspace, and closing either leaves the other usable.
        workspace.emplace(connection, *picture, *applications, opener, [this] { return suspended; },
            [this] { return ::dup(clockJumps.get()); });
        // What is there when the picture first settles is the baseline the tests start from.
        ASSERT_TRUE(spinUntil([&] { return picture->state()->isSettled; }, patience));
        // Subscribing only after the picture has settled keeps anything posted during start-up out
        // of the list.
        subscription = workspace->notifications().subscribe([this](const WorkspaceEvent& event) { events.push_back(event); });
    }

    // Goes against the order of construction, since each part was given references to earlier
    // ones. The subscription ends first, so that nothing is appended while the parts are taken
    // down. After a skipped SetUp the optionals are empty and resetting them does nothing.
    void TearDown() override
    {
        subscription.cancel();
        workspace.reset();
        applications.reset();
        picture.reset();
    }

    // A client process with the windows open, once the window manager lists all of them.
    std::unique_ptr<TestClient> clientWith(const QStringList& names = {QStringLiteral("main")})
    {
        auto client = std::make_unique<TestClient>();
        for (const QString& name : names) {
            const auto window = client->open(name);
            // A fatal assertion needs a function returning void, so failures are only recorded
            // here and the caller gets the client in any case.
            EXPECT_TRUE(window.has_value());
            if (window) {
                // The window manager's list and the picture are two stages: the second follows the
                // first with a delay, and the workspace is built on the picture. Waiting for both
                // makes the window known to it.
                EXPECT_TRUE(waitUntilListed(*window));
                EXPECT_TRUE(spinUntil([&] { return picture->state()->find(*window) != nullptr; }, patience));
            }
        }
        return client;
    }

    // Its launches and terminations, in order.
    std::vector<Kind> lifeOf(qint64 pid) const
    {
        // Activation, hiding and events of other processes are left out, so a test can compare the
        // whole result even if the window manager moves the focus in between.
        std::vector<Kind> kinds;
        for (const auto& event : events) {
            const bool isLife = event.kind == Kind::willLaunchApplication || event.kind == Kind::didLaunchApplication
                || event.kind == Kind::didTerminateApplication;
            if (isLife && event.application && event.application->pid == pid)
                kinds.push_back(event.kind);
        }
        return kinds;
    }

    bool waitForEvent(Kind kind, std::optional<qint64> pid = std::nullopt) const
    {
        // Looks through all events collected so far, so one that came before the call counts at
        // once. Clear the list before an action if an earlier event of the same kind could be
        // mistaken for its effect. Without a pid, an event of that kind from any application will
        // do.
        return spinUntil(
            [&] {
                return std::ranges::any_of(events, [&](const WorkspaceEvent& event) {
                    return event.kind == kind && (!pid || (event.application && event.application->pid == *pid));
                });
            },
            patience);
    }

    // Everything the workspace was going to post about earlier changes has come once another
    // client's launch is announced after them.
    void settle()
    {
        // The marker quits when this function returns, so its own termination may still turn up
        // later. That is why tests filter by pid after settling.
        const auto marker = clientWith();
        EXPECT_TRUE(waitForEvent(Kind::didLaunchApplication, marker->pid()));
    }

    // The kernel's word that the wall clock jumped, as it does on resume, stood in for by a counter the
    // workspace drains.
    void jumpClock() const
    {
        // An eventfd takes writes of eight bytes, adds the value to its counter and becomes
        // readable.
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(clockJumps.get(), &one, sizeof one), ssize_t(sizeof one));
    }
    bool isJumpTaken() const
    {
        // Polling with no time-out only looks: a result of 0 means the counter is empty, so the
        // workspace has read it. Reading here instead would take the jump away from the workspace.
        pollfd waiting {clockJumps.get(), POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 0;
    }

    // The total handed to the workspace, not the length of one sleep; tests add to it.
    std::chrono::nanoseconds suspended {};
    // Non-blocking mode belongs to the open file description, so it holds for the workspace's
    // duplicate as well, and a read of an empty counter returns at once.
    FileDescriptor clockJumps {::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    OpenerStandIn opener;
    // Members are destroyed in reverse order, so the pump, which TearDown leaves in place, still
    // outlives the picture and all that was built on it.
    std::optional<XWindows> windows;
    std::optional<XEventPump> pump;
    std::optional<XDesktopPicture> picture;
    std::optional<X11Applications> applications;
    std::optional<X11Workspace> workspace;
    // In the order of posting, since the subscription or the last clear().
    std::vector<WorkspaceEvent> events;
    Subscription subscription;
};

TEST_F(X11WorkspaceTest, AnnouncesEachProcessLaunchedOnceAndTerminatedOnce)
{
    // The function gets the owning pointer by reference, so that a case can destroy the client
    // itself or leave that to the end of the loop body.
    struct EndCase {
        const char* name;
        std::function<void(std::unique_ptr<TestClient>&)> end;
    };
    const EndCase cases[] = {
        {"quits", [](std::unique_ptr<TestClient>& client) { client.reset(); }},
        // Only the process's own exit can tell: the window manager's client list stays as it was.
        {"killed while the window manager cannot change its list",
            [this](std::unique_ptr<TestClient>& client) {
                const qint64 pid = client->pid();
                // The grab lasts until the lambda returns, so the termination has to be announced
                // while the window manager is still unable to act.
                const ServerGrab grab(server().connection());
                ::kill(pid_t(pid), SIGKILL);
                EXPECT_TRUE(waitForEvent(Kind::didTerminateApplication, pid));
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's events, including those of the marker that settle() used.
        events.clear();
        // A burst of windows is still one application.
        auto client = clientWith({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        // Copied now because the first case destroys the client before the pid is last used.
        const qint64 pid = client->pid();
        ASSERT_TRUE(waitForEvent(Kind::didLaunchApplication, pid));
        // The wait above guarantees a match. The iterator is used before the loop spins again,
        // because a newly appended event could invalidate it.
        const auto launched = std::ranges::find_if(events, [&](const WorkspaceEvent& event) {
            return event.kind == Kind::didLaunchApplication && event.application->pid == pid;
        });
        EXPECT_TRUE(launched->application->isFinishedLaunching);

        c.end(client);
        EXPECT_TRUE(waitForEvent(Kind::didTerminateApplication, pid));
        // The event and the listing must agree: once the termination is announced, a lookup by pid
        // finds nothing.
        EXPECT_FALSE(workspace->runningApplication(std::int32_t(pid)).has_value());
        settle();

        // Three windows must still give one launch. Comparing the whole sequence after settling
        // also catches a repeated event that came late.
        EXPECT_EQ(lifeOf(pid), (std::vector {Kind::willLaunchApplication, Kind::didLaunchApplication, Kind::didTerminateApplication}));
    }
}

// The bystander really runs but opens no window, so any launch posted for its pid could come only
// from the impostor's claim.
TEST_F(X11WorkspaceTest, AWindowThatNamesAnotherProcessMakesNoApplicationOfIt)
{
    // A window may name any process, here a live one without a window of its own: the window stays
    // its maker's.
    TestClient bystander;
    ASSERT_TRUE(bystander.isRunning());
    const qint64 pid = bystander.pid();
    XTestWindow::Options options;
    options.pid = std::uint32_t(pid);
    XTestWindow impostor(server().displayName(), options);
    ASSERT_TRUE(impostor.mapManaged(*windows));
    // Nor does a window that names process 0 make an application of it.
    options.pid = 0;
    XTestWindow nobody(server().displayName(), options);
    ASSERT_TRUE(nobody.mapManaged(*windows));
    // Both windows must have reached the picture first; otherwise the checks below would pass
    // simply because the workspace had not seen them yet.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto state = picture->state();
            return state->find(impostor.id()) && state->find(nobody.id());
        },
        patience));
    settle();

    EXPECT_TRUE(lifeOf(pid).empty());
    EXPECT_FALSE(workspace->runningApplication(std::int32_t(pid)).has_value());
    // The list was not cleared in this test, so this covers everything posted since the
    // subscription.
    EXPECT_TRUE(std::ranges::none_of(events, [](const WorkspaceEvent& event) { return event.application && event.application->pid == 0; }));
}

TEST_F(X11WorkspaceTest, ActivatingAnotherApplicationDeactivatesTheFormerFirst)
{
    const auto first = clientWith();
    const auto second = clientWith();
    // Whether or not the window manager activated the new window, the second ends up active.
    ASSERT_TRUE(workspace->activate(std::int32_t(second->pid())));
    // Looks backwards for the latest activation or deactivation. Waiting for just any activation
    // of the second could be met by an older one, and the rest of the change would then arrive
    // after the clear() below.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto last = std::ranges::find_if(events | std::views::reverse, [](const WorkspaceEvent& event) {
                return event.kind == Kind::didActivateApplication || event.kind == Kind::didDeactivateApplication;
            });
            return last != events.rend() && last->kind == Kind::didActivateApplication && last->application->pid == second->pid();
        },
        patience));

    // From here on, the list holds only what the switch back to the first application causes.
    events.clear();
    ASSERT_TRUE(workspace->activate(std::int32_t(first->pid())));
    ASSERT_TRUE(waitForEvent(Kind::didActivateApplication, first->pid()));
    EXPECT_EQ(workspace->frontmostApplication()->pid, first->pid());
    // Each as it is now: the one no longer active, the other active.
    std::vector<std::tuple<Kind, std::int32_t, bool>> activations;
    // Collects the state each event carried along with its kind, since the application's isActive
    // has to match the event that reports it.
    for (const auto& event : events) {
        if (event.kind == Kind::didActivateApplication || event.kind == Kind::didDeactivateApplication)
            activations.emplace_back(event.kind, event.application->pid, event.application->isActive);
    }
    // The comparison is ordered, so an activation posted before the other's deactivation fails,
    // and so does a repeated event.
    const std::vector<std::tuple<Kind, std::int32_t, bool>> expected = {
        {Kind::didDeactivateApplication, std::int32_t(second->pid()), false},
        {Kind::didActivateApplication, std::int32_t(first->pid()), true},
    };
    EXPECT_EQ(activations, expected);
}

// With two windows, one event per window would show up as a doubled entry, while the application
// as a whole should be reported hidden once and shown once.
TEST_F(X11WorkspaceTest, HidingEveryWindowHidesTheApplication)
{
    const auto client = clientWith({QStringLiteral("one"), QStringLiteral("two")});
    const qint64 pid = client->pid();

    ASSERT_TRUE(workspace->hide(std::int32_t(pid)));
    ASSERT_TRUE(waitForEvent(Kind::didHideApplication, pid));
    ASSERT_TRUE(workspace->unhide(std::int32_t(pid)));
    ASSERT_TRUE(waitForEvent(Kind::didUnhideApplication, pid));
    // The waits stop at the first matching event; settling gives a second one time to arrive
    // before the comparison.
    settle();

    std::vector<std::pair<Kind, bool>> visibility;
    for (const auto& event : events) {
        if (event.application && event.application->pid == pid
            && (event.kind == Kind::didHideApplication || event.kind == Kind::didUnhideApplication))
            visibility.emplace_back(event.kind, event.application->isHidden);
    }
    const std::vector<std::pair<Kind, bool>> expected = {{Kind::didHideApplication, true}, {Kind::didUnhideApplication, false}};
    EXPECT_EQ(visibility, expected);
}

TEST_F(X11WorkspaceTest, SwitchingDesktopsChangesTheActiveSpace)
{
    const auto count = windows->numberOfDesktops();
    if (!count || *count < 2)
        GTEST_SKIP() << "the window manager runs a single desktop";
    const XWindowCommands commands(server().connection());
    // From desktop 0, going to 1 and then back to 0 is a real change each time, and the test ends
    // on the desktop it began with.
    for (const std::uint32_t desktop : {1u, 0u}) {
        SCOPED_TRACE(desktop);
        events.clear();
        commands.setCurrentDesktop(desktop);
        ASSERT_TRUE(waitForEvent(Kind::activeSpaceDidChange));
        // A change of space concerns no single application, so the event carries none.
        EXPECT_EQ(events.back(), (WorkspaceEvent {Kind::activeSpaceDidChange, std::nullopt}));
    }
}

// Nothing polls the clocks: a jump of the wall clock, which resuming makes, is what has them read.
TEST_F(X11WorkspaceTest, WakesOnAJumpOfTheClockOnlyWhenTheMachineWasSuspended)
{
    struct ClockCase {
        const char* name;
        std::chrono::nanoseconds suspendedSince;
        bool wakes;
    };
    // The cases run in order on one workspace and their times add up: the total goes 0, 0.05,
    // 30.05 and 30.05 s. The last case expects no wake although the total is large, because it has
    // not grown since the previous jump.
    const ClockCase cases[] = {
        {"steady", 0s, false},
        {"a little scheduling noise", 50ms, false},
        {"slept", 30s, true},
        {"steady after waking", 0s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        suspended += c.suspendedSince;
        jumpClock();
        // Cases without a wake have no event to wait for, so the drained counter is the sign that
        // the jump was noticed.
        ASSERT_TRUE(spinUntil([&] { return isJumpTaken(); }, patience));
        const std::vector<WorkspaceEvent> expected = c.wakes ? std::vector {WorkspaceEvent {Kind::didWake, std::nullopt}} : std::vector<WorkspaceEvent> {};
        EXPECT_EQ(events, expected);
    }
}

TEST_F(X11WorkspaceTest, ListsTheOpenersOwnEntryAfterTheDesktopsAndLeavesOpeningToIt)
{
    const auto client = clientWith();
    auto listing = workspace->runningApplications();
    // At least the client's entry and the opener's; the window manager or other programs may add
    // more.
    ASSERT_GE(listing.size(), 2u);
    EXPECT_TRUE(std::ranges::any_of(listing, [&](const RunningApplication& application) { return application.pid == client->pid(); }));
    EXPECT_EQ(listing.back(), opener.self);

    // Once this process shows a window, the desktop's entry is the one listed.
    XTestWindow::Options options;
    // Unlike the impostor's, this claim is true, because the window is made by the process it
    // names.
    options.pid = std::uint32_t(::getpid());
    XTestWindow own(server().displayName(), options);
    ASSERT_TRUE(own.mapManaged(*windows));
    // The picture follows the server's news of the window.
    ASSERT_TRUE(spinUntil([&] { return std::ranges::count(workspace->runningApplications(), opener.self) == 0; }, patience));
    listing = workspace->runningApplications();
    // Counted by pid there must be exactly one entry, and the next check, by whole value, shows
    // that it is not the opener's.
    EXPECT_EQ(std::ranges::count(listing, opener.self.pid, &RunningApplication::pid), 1);
    EXPECT_EQ(std::ranges::find(listing, opener.self), listing.end());

    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"));
    const QUrl program = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/notes.desktop"));
    EXPECT_TRUE(workspace->open(file));
    // The outer optional tells whether the completion ran at all, the inner one whether it was
    // given an error.
    std::optional<std::optional<QString>> completed;
    workspace->openApplication(program, {}, [&](const std::optional<QString>& error) { completed = error; });
    EXPECT_EQ(opener.opened, (std::vector {file, program}));
    ASSERT_TRUE(completed.has_value());
    EXPECT_EQ(*completed, std::nullopt);
}

TEST_F(X11WorkspaceTest, OpeningTheEntryOfARunningApplicationBringsItForward)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString entry = QDir(folder.path()).filePath(QStringLiteral("sketcher.desktop"));
    // StartupWMClass names the class that the client's window is given below, which ties the
    // running process to this entry. The idle entry has no window to match it.
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Sketch Pad\nStartupWMClass=SketchPad\nExec=sketcher\n");
    const QString idle = QDir(folder.path()).filePath(QStringLiteral("idle.desktop"));
    writeFile(idle, "[Desktop Entry]\nType=Application\nName=Idle\nExec=idle\n");
    const X11Applications withEntries(server().connection(), ApplicationIdentity::read(DesktopApplications({folder.path()}), QStringLiteral("en")),
        &*picture);
    // A second workspace that shares the fixture's picture and opener but knows the two entries in
    // the folder.
    X11Workspace launcher(server().connection(), *picture, withEntries, opener, [this] { return suspended; });

    auto sketcher = std::make_unique<TestClient>();
    const auto sketch = sketcher->open(QStringLiteral("main"), QStringLiteral("class=sketch,SketchPad"));
    ASSERT_TRUE(sketch.has_value());
    ASSERT_TRUE(waitUntilListed(*sketch));
    const auto other = clientWith();
    // The other client must be active first, or the sketcher could already be in front and the
    // check after openApplication would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return picture->state()->active == *other->window(QStringLiteral("main")); }, patience));

    std::vector<std::optional<QString>> completions;
    const auto completion = [&](const std::optional<QString>& error) { completions.push_back(error); };
    launcher.openApplication(QUrl::fromLocalFile(entry), {}, completion);
    EXPECT_TRUE(spinUntil([&] { return picture->state()->active == *sketch; }, patience));
    // One that does not run is the opener's to start.
    launcher.openApplication(QUrl::fromLocalFile(idle), {}, completion);
    // Only the idle entry is in the list, so the request for the running application was not
    // passed on as well.
    EXPECT_EQ(opener.opened, std::vector {QUrl::fromLocalFile(idle)});
    EXPECT_EQ(completions, (std::vector<std::optional<QString>> {std::nullopt, std::nullopt}));
}

TEST_F(X11WorkspaceTest, AfterTheConnectionIsLostOnlyTheOpenersEntriesRemain)
{
    // A connection of its own, so that losing it leaves the fixture's intact for the window
    // manager checks and for sending the kill.
    auto opened = XConnection::open(server().displayName());
    ASSERT_TRUE(opened);
    const std::unique_ptr<XConnection> doomed = std::move(*opened);
    XEventPump doomedPump(*doomed);
    const XDesktopPicture doomedPicture(*doomed, doomedPump);
    const X11Applications doomedApplications(*doomed, noEntries(), &doomedPicture);
    X11Workspace doomedWorkspace(*doomed, doomedPicture, doomedApplications, opener, [this] { return suspended; });
    const auto client = clientWith();
    // Shows that the client was listed while the connection worked, so its absence afterwards is
    // due to the loss.
    ASSERT_TRUE(spinUntil([&] { return doomedWorkspace.runningApplication(std::int32_t(client->pid())).has_value(); }, patience));

    // The server drops a client when another asks it to kill one of its resources.
    const xcb_window_t window = xcb_generate_id(doomed->handle());
    xcb_create_window(doomed->handle(), XCB_COPY_FROM_PARENT, window, doomed->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    doomedPump.flush();
    // Asking for the window's facts takes a round trip, after which the server is sure to have
    // created it. Requests from two connections have no fixed order, so without this the kill
    // could name a window that does not exist yet.
    ASSERT_TRUE(XWindows(*doomed).facts(window));
    xcb_kill_client(server().connection().handle(), window);
    xcb_flush(server().connection().handle());
    ASSERT_TRUE(spinUntil([&] { return doomedPump.isConnectionLost(); }, patience));

    // The client process is still running; it drops out because the desktop can no longer be asked
    // about it.
    EXPECT_EQ(doomedWorkspace.runningApplications(), std::vector {opener.self});
    EXPECT_EQ(doomedWorkspace.frontmostApplication(), std::nullopt);
    EXPECT_FALSE(doomedWorkspace.activate(std::int32_t(client->pid())));
    EXPECT_FALSE(doomedWorkspace.forceTerminate(std::int32_t(client->pid())));
    // A wake check with a grown total, and a turn of the event loop, must still run through
    // without a connection.
    suspended += 30s;
    doomedWorkspace.checkForWake();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace lumenfly::test
