/*
 * Checks the simulated desktop that stands in for the real platform: its applications, activation
 * order, pasteboard, windows, accessibility observers and sleep. The fixture subscribes to the
 * workspace's notifications and writes each down as it is posted. A test drives the desktop, takes
 * the list, and compares it with the exact sequence expected, then looks at the resulting state
 * through the platform interfaces. Time passes only on a manual executor's clock, so even a hung
 * application is tested without waiting.
 */
#include "support/Printers.h"

#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using Kind = WorkspaceEvent::Kind;

namespace {

// The part of an event the tests compare. The defaulted equality lets whole vectors be checked at
// once, order included.
struct Posted {
    Kind kind;
    std::int32_t pid;
    bool operator==(const Posted&) const = default;
};

// GoogleTest finds this through the argument's type and uses it for failure messages, which then
// show kind and pid instead of raw bytes.
void PrintTo(const Posted& posted, std::ostream* out)
{
    PrintTo(posted.kind, out);
    *out << ' ' << posted.pid;
}

// A desktop whose workspace notifications are written down as (kind, pid), pid 0 for none.
class SimDesktopTest : public testing::Test {
protected:
    SimDesktopTest()
        : token(desktop.platform().workspace.notifications().subscribe([this](const WorkspaceEvent& event) {
            posted.push_back({event.kind, event.application ? event.application->pid : 0});
        }))
    {
    }

    // Derives every name from one word: "Mail" becomes com.example.Mail at /Applications/Mail.app.
    // The pid returned is what the other calls take.
    std::int32_t launch(const char* name, ActivationPolicy policy = ActivationPolicy::regular)
    {
        return desktop.launchApp({
            .bundleIdentifier = QStringLiteral("com.example.") + QString::fromUtf8(name),
            .localizedName = QString::fromUtf8(name),
            .bundleURL = QUrl::fromLocalFile(QStringLiteral("/Applications/%1.app").arg(QString::fromUtf8(name))),
            .activationPolicy = policy,
        });
    }

    // Hands the list over and leaves an empty one, so each comparison sees only what was posted
    // since the last call. Tests also call it just to drop the events of their preparations.
    std::vector<Posted> takePosted() { return std::exchange(posted, {}); }
    std::optional<std::int32_t> frontPid() const
    {
        const auto front = desktop.platform().workspace.frontmostApplication();
        return front ? std::optional(front->pid) : std::nullopt;
    }
    // Keeps the workspace's own order, which the tests expect to be the order of launching.
    std::vector<std::int32_t> runningPids() const
    {
        std::vector<std::int32_t> pids;
        for (const auto& application : desktop.platform().workspace.runningApplications())
            pids.push_back(application.pid);
        return pids;
    }
    // Reads the flag of each application instead of asking for the front one, so two applications
    // active at once would show up here.
    std::vector<std::int32_t> activePids() const
    {
        std::vector<std::int32_t> pids;
        for (const auto& application : desktop.platform().workspace.runningApplications())
            if (application.isActive)
                pids.push_back(application.pid);
        return pids;
    }

    SimDesktop desktop;
    std::vector<Posted> posted;
    // Declared last: it is made once the desktop and the list exist, and is destroyed before them,
    // so the callback cannot run on a list that is gone.
    Subscription token;
};

} // namespace

TEST_F(SimDesktopTest, LaunchPostsWillThenDidLaunchWithDeterministicPids)
{
    std::vector<bool> finished;
    // A second subscriber notes the launching flag as it stands in each event. It reads the
    // application without a check, which holds because only launches happen while it is
    // subscribed.
    auto launching = desktop.workspace().notifications().subscribe([&](const WorkspaceEvent& event) {
        finished.push_back(event.application->isFinishedLaunching);
    });

    const auto mail = launch("Mail");
    const auto agent = launch("Agent", ActivationPolicy::accessory);

    EXPECT_EQ(mail, 1001);
    EXPECT_EQ(agent, 1002);
    EXPECT_EQ(takePosted(), (std::vector<Posted> {{Kind::willLaunchApplication, mail}, {Kind::didLaunchApplication, mail},
                                {Kind::willLaunchApplication, agent}, {Kind::didLaunchApplication, agent}}));
    // Each launch gives false with the will event and true with the did event, here for two
    // launches in a row.
    EXPECT_EQ(finished, (std::vector<bool> {false, true, false, true}));
    EXPECT_EQ(frontPid(), std::nullopt) << "a launched application waits to be activated";
}

TEST_F(SimDesktopTest, ActivationMovesTheFrontAndQuittingPassesItBack)
{
    // Launched as Mail, Notes, Safari but activated as Mail, Safari, Notes, so that the two orders
    // name different successors once Notes quits.
    const auto mail = launch("Mail");
    const auto notes = launch("Notes");
    const auto safari = launch("Safari");
    desktop.activateApp(mail);
    desktop.activateApp(safari);
    desktop.activateApp(notes);
    takePosted();

    // The request still counts as successful although nothing changes.
    EXPECT_TRUE(desktop.activateApp(notes));
    EXPECT_EQ(takePosted(), std::vector<Posted> {}) << "activating the front application again posts nothing";

    desktop.quitApp(notes);
    // The successor is announced last, after the application that quit has been deactivated and
    // terminated.
    EXPECT_EQ(takePosted(), (std::vector<Posted> {{Kind::didDeactivateApplication, notes},
                                {Kind::didTerminateApplication, notes}, {Kind::didActivateApplication, safari}}));
    EXPECT_EQ(frontPid(), safari) << "the most recently active application comes forward, not the first launched";
    EXPECT_EQ(runningPids(), (std::vector<std::int32_t> {mail, safari}));

    // Mail is not at the front, so its end neither deactivates nor activates anything.
    desktop.quitApp(mail);
    EXPECT_EQ(takePosted(), (std::vector<Posted> {{Kind::didTerminateApplication, mail}}));
    EXPECT_EQ(frontPid(), safari);

    // With no application left there is nobody to pass the front to, and it becomes empty.
    desktop.quitApp(safari);
    EXPECT_EQ(frontPid(), std::nullopt);
    EXPECT_TRUE(runningPids().empty());
}

TEST_F(SimDesktopTest, HidingAndUnhidingKeepOneActiveApplication)
{
    const auto mail = launch("Mail");
    const auto notes = launch("Notes");
    const auto safari = launch("Safari");
    desktop.activateApp(mail);
    desktop.activateApp(notes);
    desktop.activateApp(safari);
    // Notes is hidden while Safari is at the front. It remains the second most recent, and so
    // would be next in line if hidden applications counted.
    desktop.hideApp(notes);
    takePosted();

    desktop.hideApp(safari);
    EXPECT_EQ(takePosted(), (std::vector<Posted> {{Kind::didDeactivateApplication, safari},
                                {Kind::didHideApplication, safari}, {Kind::didActivateApplication, mail}}))
        << "the hidden Notes is passed over";

    // Activating a hidden application shows it first, and only then does the front change hands.
    // Safari, hidden earlier, stays hidden.
    desktop.activateApp(notes);
    EXPECT_EQ(takePosted(), (std::vector<Posted> {{Kind::didUnhideApplication, notes},
                                {Kind::didDeactivateApplication, mail}, {Kind::didActivateApplication, notes}}));
    EXPECT_EQ(activePids(), std::vector<std::int32_t> {notes});
    EXPECT_FALSE(desktop.workspace().runningApplication(notes)->isHidden);
    EXPECT_TRUE(desktop.workspace().runningApplication(safari)->isHidden);
}

TEST_F(SimDesktopTest, ActivationRequestsThroughTheSeam)
{
    const auto mail = launch("Mail");
    const auto daemon = launch("Daemon", ActivationPolicy::prohibited);
    const auto menuExtra = launch("Extra", ActivationPolicy::accessory);
    Workspace& workspace = desktop.platform().workspace;

    // Two refusals: an application whose policy prohibits activation, and a pid that nobody has.
    // An accessory application, by contrast, may come to the front.
    EXPECT_FALSE(workspace.activate(daemon));
    EXPECT_FALSE(workspace.activate(4242));
    EXPECT_TRUE(workspace.activate(menuExtra));
    EXPECT_EQ(frontPid(), menuExtra);

    // A slow application accepts the request and comes forward only when the test says so.
    desktop.workspace().setIgnoresActivationRequests(mail, true);
    takePosted();
    // True means that the request was accepted, not that the application is at the front: the
    // front stays where it was and nothing is posted.
    EXPECT_TRUE(workspace.activate(mail, {.activateAllWindows = true}));
    EXPECT_EQ(frontPid(), menuExtra);
    EXPECT_EQ(takePosted(), std::vector<Posted> {});
    // The desktop's own call is not held back by the setting that ignores requests, so the test
    // decides when the slow application appears.
    desktop.activateApp(mail);
    EXPECT_EQ(frontPid(), mail);

    // Refused and ignored requests are recorded along with the successful one, with their options.
    // The direct activateApp above is not among them.
    EXPECT_EQ(desktop.workspace().activationRequests(),
        (std::vector<SimWorkspace::ActivationRequest> {{daemon, {}}, {4242, {}}, {menuExtra, {}}, {mail, {.activateAllWindows = true}}}));
}

TEST_F(SimDesktopTest, ChangesMadeByASubscriberDoNotDerailTheSequence)
{
    // A watcher that starts a helper application as soon as Mail starts launching.
    std::int32_t helper = 0;
    // Launches from inside a notification, while Mail's own launch is still under way. The check
    // of the name matters, since the helper's launch calls this subscriber again and would
    // otherwise start helpers without end.
    auto starter = desktop.workspace().notifications().subscribe([&](const WorkspaceEvent& event) {
        if (event.kind == Kind::willLaunchApplication && event.application->localizedName == QStringLiteral("Mail"))
            helper = launch("Helper");
    });

    const auto mail = launch("Mail");

    // The helper's whole launch fits between Mail's two events.
    EXPECT_EQ(takePosted(), (std::vector<Posted> {{Kind::willLaunchApplication, mail}, {Kind::willLaunchApplication, helper},
                                {Kind::didLaunchApplication, helper}, {Kind::didLaunchApplication, mail}}));
    // Mail must still be found and completed although the list of applications grew in the middle
    // of its launch.
    EXPECT_TRUE(desktop.workspace().runningApplication(mail)->isFinishedLaunching);
}

TEST_F(SimDesktopTest, ACopyFromAnApplicationBringsItToTheFrontFirst)
{
    const auto passwords = launch("Passwords");
    const auto notes = launch("Notes");
    desktop.activateApp(notes);
    // Only the difference is compared later, so the test does not depend on where the count
    // starts.
    const auto countBefore = desktop.platform().pasteboard.changeCount();
    takePosted();

    desktop.copyText(QStringLiteral("hunter2"), {.from = passwords, .markerTypes = {PasteboardType::concealed}});

    EXPECT_EQ(takePosted(), (std::vector<Posted> {{Kind::didDeactivateApplication, notes}, {Kind::didActivateApplication, passwords}}));
    const Pasteboard& pasteboard = desktop.platform().pasteboard;
    // Text and marker type arrive as one change. Two steps would raise the count by 2 and let a
    // reader see the text without its marker.
    EXPECT_EQ(pasteboard.changeCount(), countBefore + 1);
    EXPECT_EQ(pasteboard.types(), (QStringList {PasteboardType::string, PasteboardType::concealed}));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("hunter2"));
    EXPECT_EQ(desktop.platform().workspace.frontmostApplication()->bundleIdentifier, QStringLiteral("com.example.Passwords"));
}

TEST_F(SimDesktopTest, SilentChangesToTheProcessTablePostNothing)
{
    SimWindowSystem& sim = desktop.windows();
    // Unlike launch(), this gives an application that has finished launching without either launch
    // event.
    const auto pid = desktop.launchSilently({.bundleIdentifier = QStringLiteral("com.example.Agent"),
        .localizedName = QStringLiteral("Agent"), .bundleURL = std::nullopt, .activationPolicy = ActivationPolicy::regular});
    EXPECT_TRUE(desktop.workspace().runningApplication(pid)->isFinishedLaunching);
    desktop.setActivationPolicy(pid, ActivationPolicy::accessory);
    EXPECT_EQ(desktop.workspace().runningApplication(pid)->activationPolicy, ActivationPolicy::accessory);

    SimDesktop::WindowSpec spec;
    spec.pid = pid;
    const auto window = desktop.createWindow(spec);
    // Taken while the application is alive, because the last check needs an element whose owner
    // has gone.
    const auto element = *sim.windowElement(window);
    QStringList heard;
    const auto [error, observer] = sim.createObserver(pid, [&](const AXElement&, const QString& name) { heard << name; });
    // Registered for the very event that a window's end could cause, so the empty list below shows
    // that vanishing does not tell observers either.
    sim.addNotification(observer, sim.applicationElement(pid), QStringLiteral("AXUIElementDestroyed"));

    desktop.vanish(pid);

    EXPECT_EQ(takePosted(), std::vector<Posted> {});
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_TRUE(runningPids().empty());
    EXPECT_TRUE(sim.copyWindowList(WindowListOption::all, 0)->array()->empty());
    // The old element is still a value one can ask about, but the answer is invalidElement.
    EXPECT_EQ(sim.copyAttributeValue(element, QStringLiteral("AXRole")).error, AXErrorCode::invalidElement);
}

// An observer made before the sleep hears only if it survived the wake; one made after always does.
TEST_F(SimDesktopTest, ObserversTheWakeKillsStaySilentButAnswer)
{
    struct Case {
        const char* name;
        std::function<void()> sleep;
        bool isHeard;
    };
    const Case cases[] = {
        {"plain wake", [&] { desktop.sleepAndWake(); }, true},
        {"observers die", [&] { desktop.sleepAndWake({.observersDie = true}); }, false},
    };
    SimWindowSystem& sim = desktop.windows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round launches its own application, so the counts below concern only this round's
        // pid.
        const auto pid = launch("Mail");
        const auto application = sim.applicationElement(pid);
        int heardBefore = 0;
        int heardAfter = 0;
        const auto [errorBefore, before] = sim.createObserver(pid, [&](const AXElement&, const QString&) { ++heardBefore; });
        sim.addNotification(before, application, QStringLiteral("AXWindowCreated"));
        takePosted();

        c.sleep();
        // Waking concerns no application, hence pid 0.
        EXPECT_EQ(takePosted(), (std::vector<Posted> {{Kind::didWake, 0}}));
        // Succeeds in both cases, even for an observer that has died. Success in registering is
        // thus no sign that events will arrive; only the window created below tells the
        // difference.
        EXPECT_EQ(sim.addNotification(before, application, QStringLiteral("AXTitleChanged")), AXErrorCode::success);
        const auto [errorAfter, after] = sim.createObserver(pid, [&](const AXElement&, const QString&) { ++heardAfter; });
        sim.addNotification(after, application, QStringLiteral("AXWindowCreated"));
        SimDesktop::WindowSpec spec;
        spec.pid = pid;
        // One window, one event for each observer still alive: 1 and 1 after a plain wake, 0 and 1
        // when the old observer died.
        desktop.createWindow(spec);

        EXPECT_EQ(heardBefore, c.isHeard ? 1 : 0);
        EXPECT_EQ(heardAfter, 1);
    }
}

// What the accessibility canary asks of Finder: the application's role, then the role of one of
// its windows, with a one-second time-out.
TEST_F(SimDesktopTest, TheFileManagerAnswersTheCanaryUntilItHangs)
{
    ManualExecutor executor;
    // With an executor attached, the time-out of a hung application passes on the manual clock
    // instead of in real time.
    desktop.windows().attachExecutor(&executor);
    Accessibility& accessibility = desktop.platform().accessibility;
    const auto pid = desktop.launchFileManager();
    // Gives up at the first answer that is wrong or missing, so a hung application costs one
    // time-out and not three.
    auto answers = [&] {
        const auto application = accessibility.applicationElement(pid);
        accessibility.setMessagingTimeout(application, 1.0f);
        if (accessibility.copyAttributeValue(application, QStringLiteral("AXRole")).value != AXAttributeValue("AXApplication"))
            return false;
        const auto windows = accessibility.copyAttributeValue(application, QStringLiteral("AXWindows"));
        // The value may hold no array, an empty one, or something other than an element at its
        // front; each is ruled out before the element is used.
        if (!windows.value.array() || windows.value.array()->empty() || !windows.value.array()->front().element())
            return false;
        const auto role = accessibility.copyAttributeValue(*windows.value.array()->front().element(), QStringLiteral("AXRole"));
        return role.value == AXAttributeValue("AXWindow");
    };

    const auto finder = desktop.workspace().runningApplicationsWithBundleIdentifier(QStringLiteral("com.apple.finder"));
    ASSERT_EQ(finder.size(), 1u);
    EXPECT_EQ(finder.front().pid, pid);
    EXPECT_EQ(finder.front().localizedName, QStringLiteral("Finder"));
    EXPECT_EQ(finder.front().activationPolicy, ActivationPolicy::regular);
    EXPECT_TRUE(answers());

    desktop.hangApp(pid);
    const auto hungAt = executor.clock().uptime();
    EXPECT_FALSE(answers());
    // Exactly one second: the first read uses up the time-out set on the application, and no other
    // read follows.
    EXPECT_EQ(executor.clock().uptime() - hungAt, Seconds(1));

    // The same call with false ends the hang, and the same pid answers again.
    desktop.hangApp(pid, false);
    EXPECT_TRUE(answers());
    // The executor ends with this body while the desktop belongs to the fixture and lives on, so
    // the pointer has to be taken back first.
    desktop.windows().attachExecutor(nullptr);
}
