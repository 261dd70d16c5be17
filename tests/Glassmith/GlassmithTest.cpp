/*
 * Drives the module's facade from the outside: a test changes a simulated desktop, lets virtual
 * time pass, and checks what the facade's queries, lists, version counters and log lines report.
 * The shared fixture begins with one application, Mail, holding one window, Inbox, and records the
 * id of each window reported as gone. Tests that need tracking call start() before they act on the
 * world; queued work moves on when the executor is advanced, so waits are exact and cost no real
 * time.
 */
#include "GlassmithWorld.h"

#include "Glassmith/facade/Glassmith.h"
#include "platform/sim/SimDock.h"

#include <gtest/gtest.h>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::Seconds;

namespace {

std::vector<std::int32_t> pidsOf(const std::vector<lumenfly::RunningApplication>& applications)
{
    std::vector<std::int32_t> pids;
    for (const auto& application : applications)
        pids.push_back(application.pid);
    return pids;
}

std::vector<std::uint32_t> idsOf(const std::vector<CapturedWindow>& windows)
{
    std::vector<std::uint32_t> ids;
    for (const auto& window : windows)
        ids.push_back(window.id);
    return ids;
}

// The members are destroyed in reverse order of declaration: the subscription goes before the
// vector its callback writes to, and the facade before the world it was created over.
class GlassmithTest : public testing::Test {
protected:
    GlassmithTest()
    {
        mail = world.launch(QStringLiteral("Mail"));
        inbox = world.window(mail, QStringLiteral("Inbox"));
        // Subscribed before start(), so a disappearance reported while tracking begins is recorded
        // as well.
        disappearances = facade->windowEvents().subscribe([this](const WindowEvent& event) {
            if (const auto* gone = std::get_if<WindowEvent::WindowDisappeared>(&event.event))
                disappeared.push_back(gone->windowID);
        });
    }
    // Work still running holds the module until it ends; let it end before the world goes.
    ~GlassmithTest() override
    {
        facade->stop();
        // A minute of virtual time outlasts the waits used here, such as the thirty seconds a
        // launching application stays listed.
        world.executor.advance(Seconds(60));
    }

    void start()
    {
        facade->start();
        settle();
    }
    void settle(double seconds = 2) { world.executor.advance(Seconds(seconds)); }

    GlassmithWorld world;
    std::shared_ptr<Glassmith> facade = Glassmith::create(world.context);
    std::vector<std::uint32_t> disappeared;
    lumenfly::Subscription disappearances;
    std::int32_t mail = 0;
    std::uint32_t inbox = 0;
};

TEST_F(GlassmithTest, QueriesAnswerCopiesNewestFirst)
{
    const auto compose = world.window(mail, QStringLiteral("Compose"));
    const auto draft = world.window(mail, QStringLiteral("Draft"));
    start();
    const auto base = world.executor.clock().now();
    // Creation order is inbox, compose, draft; the minutes 0, 5 and 2 call for compose, draft,
    // inbox, which is neither that order nor its reverse, so the expectations depend on the
    // interaction time.
    const std::pair<std::uint32_t, int> minutes[] = {{inbox, 0}, {compose, 5}, {draft, 2}};
    for (const auto& [id, minute] : minutes) {
        // The copy has to come first, because after removeID the set has no entry left to read.
        // Dereferencing first(id) relies on start() having found all three windows.
        facade->tracker->repository->update(mail, [&](WindowSet& windows) {
            auto copy = *windows.first(id);
            copy.lastInteractionTime = base + std::chrono::minutes(minute);
            windows.removeID(id);
            windows.insert(copy);
        });
    }
    EXPECT_EQ(idsOf(facade->windowsForPID(mail)), (std::vector<std::uint32_t> {compose, draft, inbox}));
    EXPECT_EQ(idsOf(facade->windowsForBundleID(QStringLiteral("com.example.Mail"))), (std::vector<std::uint32_t> {compose, draft, inbox}));
    EXPECT_EQ(idsOf(facade->allWindows()), (std::vector<std::uint32_t> {compose, draft, inbox}));
    EXPECT_TRUE(facade->windowsForPID(4242).empty());
    EXPECT_TRUE(facade->windowsForBundleID(QStringLiteral("com.example.nothing")).empty());
    EXPECT_FALSE(facade->windowWithID(4242));
}

TEST_F(GlassmithTest, ALaunchingApplicationLeavesWithItsFirstWindowOrAfterThirtySeconds)
{
    start();
    const auto silent = world.launch(QStringLiteral("Silent"));
    EXPECT_EQ(pidsOf(facade->launchingApplications.get()), std::vector<std::int32_t> {silent});
    world.executor.advance(Seconds(20));
    // A second announcement restarts the wait and is listed again; both entries leave together.
    world.desktop.workspace().notifications().send(
        {lumenfly::WorkspaceEvent::Kind::willLaunchApplication, world.application(silent)});
    EXPECT_EQ(pidsOf(facade->launchingApplications.get()), (std::vector<std::int32_t> {silent, silent}));
    // Forty seconds have now passed since the launch but twenty since the second announcement, so
    // the restarted thirty-second wait still holds both entries.
    world.executor.advance(Seconds(20));
    EXPECT_EQ(facade->launchingApplications.get().size(), 2u);
    world.executor.advance(Seconds(10.5));
    EXPECT_TRUE(facade->launchingApplications.get().empty());

    const auto quick = world.launch(QStringLiteral("Quick"));
    world.window(quick, QStringLiteral("Hello"));
    settle(1);
    EXPECT_TRUE(facade->launchingApplications.get().empty());
    // Leaving the launching list does not end tracking: Silent never opened a window and is still
    // tracked.
    EXPECT_EQ(pidsOf(facade->trackedApplications.get()), (std::vector<std::int32_t> {mail, silent, quick}));
}

TEST_F(GlassmithTest, ProcessAndWindowEventsAdvanceTheRightStates)
{
    const auto compose = world.window(mail, QStringLiteral("Compose"));
    start();
    const auto notes = world.launch(QStringLiteral("Notes"));
    auto& mailState = facade->appState(mail);
    auto& notesState = facade->appState(notes);
    EXPECT_EQ(&facade->appState(world.application(mail)), &mailState);

    // Both counters are read afresh on each call and Notes serves as the control, so a step shows
    // which application it advanced and by exactly how much.
    auto versions = [&] { return std::pair(mailState.windowVersion.get(), notesState.windowVersion.get()); };
    auto before = versions();
    world.desktop.minimize(inbox);
    settle(1);
    EXPECT_EQ(versions(), std::pair(before.first + 1, before.second)) << "a changed window advances its owner only";

    before = versions();
    // Notes has no window of its own, yet its version moves too: once the window is gone its owner
    // cannot be looked up, so the change counts for both applications.
    world.desktop.closeWindow(compose);
    settle(1);
    EXPECT_EQ(versions(), std::pair(before.first + 1, before.second + 1)) << "a window that left can no longer be placed";

    before = versions();
    world.desktop.quitApp(notes);
    settle(1);
    EXPECT_EQ(versions(), std::pair(before.first, before.second + 1));
    EXPECT_EQ(&facade->appState(notes), &notesState) << "a termination keeps the state";
}

TEST_F(GlassmithTest, CloseFailsWithoutAButtonAndOtherwiseKeepsTheWindowAway)
{
    auto spec = GlassmithWorld::spec(mail, QStringLiteral("Panel"));
    spec.hasCloseButton = false;
    const auto panel = world.desktop.createWindow(spec);
    start();
    const auto noButton = world.run(facade->close(*facade->windowWithID(panel)));
    // The outer optional tells whether the task ended within the time limit, the inner result
    // whether the close worked; dereferencing needs the first check.
    ASSERT_TRUE(noButton);
    EXPECT_EQ(*noButton, ActionResult<>(std::unexpected(WindowActionError(WindowManipulationError::closeButtonNotFound))));
    EXPECT_TRUE(facade->windowWithID(panel));
    EXPECT_TRUE(disappeared.empty());

    const auto closed = world.run(facade->close(*facade->windowWithID(inbox)));
    ASSERT_TRUE(closed && closed->has_value());
    EXPECT_EQ(disappeared, std::vector<std::uint32_t> {inbox});
    world.run(facade->performFullScan());
    EXPECT_FALSE(facade->windowWithID(inbox));
}

TEST_F(GlassmithTest, QuitWaitsForTheApplicationInTicksAndCleansUp)
{
    start();
    int bumps = 0;
    // The clean-up forgets the state, so it is watched rather than read afterwards.
    const auto watching = facade->appState(mail).windowVersion.observe([&bumps](std::uint64_t) { ++bumps; });
    const auto window = *facade->windowWithID(inbox);

    // With a timeout of 2.0 seconds nothing may be logged at 1.9, and one line must be there at
    // 2.1.
    facade->quitApplication(window, false, 2.0);
    world.executor.advance(Seconds(1.9));
    EXPECT_TRUE(world.linesWith(QStringLiteral("App ignored quit request")).empty());
    world.executor.advance(Seconds(0.2));
    const auto ignored = world.linesWith(QStringLiteral("App ignored quit request"));
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0].context, QStringLiteral("pid=%1").arg(mail));
    EXPECT_TRUE(facade->windowWithID(inbox));

    facade->quitApplication(window, true, 2.0);
    EXPECT_EQ(world.desktop.workspace().terminationRequests().back(), (lumenfly::SimWorkspace::TerminationRequest {mail, true}));
    world.executor.advance(Seconds(0.5));
    // Gone without the workspace telling anyone: only the ticks notice.
    world.desktop.workspace().vanish(mail);
    // Bumps from the earlier steps are dropped, so the count below belongs to the clean-up alone.
    bumps = 0;
    world.executor.advance(Seconds(0.2));
    EXPECT_FALSE(facade->windowWithID(inbox));
    EXPECT_EQ(disappeared, std::vector<std::uint32_t> {inbox}) << "subscribers drop the quit application's tiles";
    EXPECT_EQ(bumps, 1);
    // This runs past the two-second limit of the second request; the count staying at 1 shows that
    // a quit that succeeded logs no complaint.
    settle(3);
    EXPECT_EQ(world.linesWith(QStringLiteral("App ignored quit request")).size(), 1u);
}

TEST_F(GlassmithTest, HeadlessReachesEveryPartOnEachAssignment)
{
    // The nested flag is set behind the facade's back, so assigning false must be passed down to
    // be seen here; passing on only changes of the facade's own value could leave it true.
    facade->tracker->discovery.screenshotService.headless = true;
    facade->setHeadless(false);
    EXPECT_FALSE(facade->tracker->discovery.screenshotService.headless);
    facade->setHeadless(true);
    EXPECT_TRUE(world.context.moduleHeadless());
    EXPECT_TRUE(facade->tracker->headless);
    EXPECT_TRUE(facade->tracker->discovery.screenshotService.headless);
}

TEST_F(GlassmithTest, TheLogHandlerHearsOnlyWhileLoggingIsOn)
{
    std::vector<QString> heard;
    facade->setLoggingEnabled(false);
    // Installed while logging is off and kept: switching logging on later is enough for it to hear
    // the next line.
    facade->setLogHandler([&](const QString& level, const QString& message, const std::optional<QString>&) {
        heard.push_back(level + QLatin1Char(' ') + message);
    });
    world.context.logger.warning(QStringLiteral("Careful"));
    EXPECT_TRUE(heard.empty());
    facade->setLoggingEnabled(true);
    world.context.logger.warning(QStringLiteral("Careful"));
    EXPECT_EQ(heard, std::vector<QString> {QStringLiteral("WARN Careful")});
}

TEST_F(GlassmithTest, ABadgeChangeAdvancesBothVersionsOfItsApplication)
{
    lumenfly::SimDock dock(world.desktop);
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("3")}});
    auto& state = facade->appState(mail);
    start();
    facade->refreshBadge(mail);
    world.executor.runUntilIdle();
    EXPECT_EQ(state.badgeCount(), 3);
    // Both versions are read after the first badge arrived, so the later + 1 checks count the
    // change from 3 to 4 alone.
    const auto badgeVersion = state.badgeVersion.get();
    const auto windowVersion = state.windowVersion.get();
    EXPECT_GT(badgeVersion, 0u);

    facade->refreshBadge(mail);
    world.executor.runUntilIdle();
    EXPECT_EQ(state.badgeVersion.get(), badgeVersion) << "an unchanged badge tells no one";

    dock.setStatusLabel(0, QStringLiteral("4"));
    facade->refreshBadge(mail);
    world.executor.runUntilIdle();
    EXPECT_EQ(state.badgeVersion.get(), badgeVersion + 1);
    EXPECT_EQ(state.windowVersion.get(), windowVersion + 1);
}

TEST_F(GlassmithTest, WakeRestartsBadgePollingOnlyWhenItRuns)
{
    lumenfly::SimDock dock(world.desktop);
    dock.setItems({{QStringLiteral("Mail"), QStringLiteral("1")}});
    // The canary is a question to the file manager, so one has to run for the cases below to let
    // it answer or hang.
    const auto finder = world.desktop.launchFileManager();
    start();
    world.desktop.sleepAndWake();
    settle(20);
    EXPECT_FALSE(facade->isBadgePolling());

    struct WakeCase {
        const char* name;
        bool canaryAnswers;
        const char* passedLine;
    };
    // An answer gives a log line naming the delay of one second; silence gives no such line, but
    // polling has to return in both cases.
    const WakeCase cases[] = {
        {"the canary answers at once", true, "Badge polling: AX canary passed after 1.0s"},
        {"the canary never answers", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        facade->startBadgePolling();
        // The world's lines add up across the cases, so they are emptied for the counts below to
        // cover this round.
        world.lines.clear();
        world.sim().hangApp(finder, !c.canaryAnswers);
        world.desktop.sleepAndWake();
        EXPECT_FALSE(facade->isBadgePolling());
        world.executor.advance(Seconds(0.5));
        EXPECT_FALSE(facade->isBadgePolling()) << "waiting for the canary";
        settle(25);
        EXPECT_TRUE(facade->isBadgePolling()) << "polling comes back once the canary answered or the budget is spent";
        const auto passed = std::ranges::count_if(world.lines, [](const LogLine& line) {
            return line.message.startsWith(QStringLiteral("Badge polling: AX canary passed"));
        });
        EXPECT_EQ(passed, c.passedLine ? 1 : 0);
        if (c.passedLine) {
            EXPECT_EQ(world.linesWith(QString::fromLatin1(c.passedLine)).size(), 1u);
        }
    }
}

// On a desktop without a Dock an application's badge comes from what it tells its launcher entry,
// at once, and no poll runs for it.
TEST_F(GlassmithTest, WithoutADockBadgesFollowTheLauncherEntriesAndNothingPolls)
{
    // The same id is the application's bundle identifier and the sender of each update, which ties
    // a launcher entry to the application.
    const QString thunderbird = QStringLiteral("org.mozilla.Thunderbird.desktop");
    const auto mailer = world.launch(QStringLiteral("Thunderbird"), thunderbird);
    auto& state = facade->appState(mailer);
    auto& other = facade->appState(mail);
    start();
    const auto send = [&](lumenfly::LauncherEntryUpdate update) {
        update.desktopFileId = thunderbird;
        world.desktop.launcherEntries().updates().send(update);
        world.executor.runUntilIdle();
    };

    send({.count = 7, .isCountVisible = true});
    EXPECT_EQ(state.badgeCount(), 7);
    const auto badgeVersion = state.badgeVersion.get();
    EXPECT_GT(badgeVersion, 0u);
    // A process event refreshes the badge from the entry, not from a Dock that is not there.
    world.desktop.activateApp(mailer);
    world.executor.runUntilIdle();
    EXPECT_EQ(state.badgeCount(), 7);
    EXPECT_EQ(state.badgeVersion.get(), badgeVersion);

    send({.isCountVisible = false});
    EXPECT_FALSE(state.hasBadge());
    EXPECT_EQ(state.badgeVersion.get(), badgeVersion + 1);
    EXPECT_EQ(other.badgeVersion.get(), 0u);

    facade->startBadgePolling();
    EXPECT_FALSE(facade->isBadgePolling());
    world.desktop.sleepAndWake();
    settle(20);
    EXPECT_FALSE(facade->isBadgePolling());
    EXPECT_TRUE(world.linesWith(QStringLiteral("Badge polling started")).empty());
}

TEST_F(GlassmithTest, APollTickWhileTheLastRefreshIsQueuedIsSkipped)
{
    start();
    facade->pollBadges();
    // The executor has not run between the two calls, so the refresh queued by the first is still
    // waiting and the second tick is skipped.
    facade->pollBadges();
    EXPECT_EQ(world.linesWith(QStringLiteral("Badge poll skipped, refresh in flight")).size(), 1u);
    world.executor.runUntilIdle();
    // The queued refresh has finished, so this tick is accepted and the count of skipped lines
    // stays at 1.
    facade->pollBadges();
    EXPECT_EQ(world.linesWith(QStringLiteral("Badge poll skipped, refresh in flight")).size(), 1u);
}

} // namespace
