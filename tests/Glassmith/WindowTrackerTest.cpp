/*
 * Drives the window tracker over a simulated desktop and compares the events it publishes and the
 * windows it stores with what the desktop did. A test changes the world, moves the virtual clock
 * with the executor, then reads the event log, the repository or the captured log lines. Nothing
 * here waits in real time, so a delay such as 0.35 s is exact and can be placed just before or
 * after a quiet period. Tests usually call start() and then empty the log, so that the windows
 * found by the first scan don't mix with the events under test.
 */
#include "GlassmithWorld.h"

#include "Glassmith/tracking/WindowTracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::Seconds;

namespace {

// What a subscriber saw, in order: "+id" appeared, "-id" disappeared, "~id" changed, "p id"
// preview, "banner".
class EventLog {
public:
    // The callback captures this, so a log has to stay at the address where it was built.
    explicit EventLog(lumenfly::Subject<WindowEvent>& subject)
        : subscription(subject.subscribe([this](const WindowEvent& event) { record(event); }))
    {
    }

    std::vector<QString> entries;
    std::vector<CapturedWindow> changed;

    // Empties entries as it returns them, so the next expectation sees only what came after this
    // call. The windows in changed are left alone.
    std::vector<QString> take() { return std::exchange(entries, {}); }

private:
    void record(const WindowEvent& event)
    {
        // The last branch takes whatever the earlier ones did not match and logs it as a banner. A
        // new alternative in the event variant needs its own branch, or it will be counted among
        // the banners.
        std::visit(
            [this](const auto& change) {
                using Change = std::decay_t<decltype(change)>;
                if constexpr (std::is_same_v<Change, WindowEvent::WindowAppeared>)
                    entries.push_back(QStringLiteral("+%1").arg(change.window.id));
                else if constexpr (std::is_same_v<Change, WindowEvent::WindowDisappeared>)
                    entries.push_back(QStringLiteral("-%1").arg(change.windowID));
                else if constexpr (std::is_same_v<Change, WindowEvent::WindowChanged>) {
                    entries.push_back(QStringLiteral("~%1").arg(change.window.id));
                    changed.push_back(change.window);
                } else if constexpr (std::is_same_v<Change, WindowEvent::PreviewCaptured>)
                    entries.push_back(QStringLiteral("p%1").arg(change.windowID));
                else
                    entries.push_back(QStringLiteral("banner"));
            },
            event.event);
    }

    // Declared after the vectors, so it is built after them and destroyed before them. The
    // callback can therefore not reach a vector that is not yet built or is already gone.
    lumenfly::Subscription subscription;
};

// Sorts its own copy, for events whose order between applications or keys doesn't matter.
// Duplicates stay, so comparing two sorted lists still checks how often an event came.
std::vector<QString> sorted(std::vector<QString> entries)
{
    std::ranges::sort(entries);
    return entries;
}

class WindowTrackerTest : public testing::Test {
protected:
    // Mail and its Inbox exist before any tracking starts, so the first scan finds them, and a
    // test that looks at later events has to discard that "+" entry first.
    WindowTrackerTest()
    {
        mail = world.launch(QStringLiteral("Mail"));
        inbox = world.window(mail, QStringLiteral("Inbox"), {100, 100, 800, 600});
    }
    // Work still running holds the tracker until it ends; let it end before the world goes.
    ~WindowTrackerTest() override
    {
        // A test may have given up its reference already, as the one about destruction on main
        // does.
        if (tracker)
            tracker->stopTracking();
        // Sixty virtual seconds outlast the longest wait used here, the 15 s wake recovery, so no
        // task is left holding the tracker when the members go.
        world.executor.advance(Seconds(60));
    }

    // Starts tracking and lets the first scan finish.
    void start()
    {
        tracker->startTracking();
        settle();
    }
    // The default of 2 s covers a scan and the 0.3 s quiet period, but not a whole wake recovery,
    // which can take 15 s. Tests that wait for one pass a longer time.
    void settle(double seconds = 2) { world.executor.advance(Seconds(seconds)); }
    std::set<std::uint32_t> storedIDs(std::int32_t pid) const
    {
        std::set<std::uint32_t> ids;
        for (const auto& window : tracker->repository->windowsForPID(pid))
            ids.insert(window.id);
        return ids;
    }
    // Builds an entry as EventLog writes it: id 12 with '+' gives "+12".
    QString key(std::uint32_t id, char sign) const { return QLatin1Char(sign) + QString::number(id); }

    // The order of these members matters: the tracker is created from the world's context and the
    // log subscribes to the tracker's subject. Destruction runs the other way, so the log goes
    // first and the world last.
    GlassmithWorld world;
    std::shared_ptr<WindowTracker> tracker = WindowTracker::create(world.context);
    EventLog events {tracker->eventSubject};
    std::int32_t mail = 0;
    std::uint32_t inbox = 0;
};

TEST_F(WindowTrackerTest, StartingScansEveryRegularApplicationOnceAndPublishesItsWindows)
{
    const auto notes = world.launch(QStringLiteral("Notes"));
    const auto draft = world.window(notes, QStringLiteral("Draft"));
    lumenfly::SimDesktop::LaunchSpec helper;
    helper.localizedName = QStringLiteral("Helper");
    helper.activationPolicy = lumenfly::ActivationPolicy::accessory;
    world.desktop.launchApp(helper);

    tracker->startTracking();
    // The second call must change nothing, which is why one "Starting" line and one full scan are
    // expected below. The two stops at the end check the same for stopping.
    tracker->startTracking();
    settle();

    EXPECT_EQ(sorted(events.take()), sorted({key(inbox, '+'), key(draft, '+')}));
    EXPECT_EQ(world.linesWith(QStringLiteral("Starting window tracking")).size(), 1u);
    ASSERT_EQ(world.linesWith(QStringLiteral("Found running applications")).size(), 1u);
    // Mail and Notes count; Helper is an accessory application and must be left out.
    EXPECT_EQ(world.linesWith(QStringLiteral("Found running applications"))[0].context, QStringLiteral("count=2"));
    const auto complete = world.linesWith(QStringLiteral("Full scan complete"));
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_TRUE(complete[0].context.endsWith(QStringLiteral("ms, apps=2"))) << complete[0].context.toStdString();
    // The timeout has to be set before any other accessibility call, so that no call can wait on
    // an application without that limit.
    EXPECT_EQ(world.sim().callLog().front().call, QStringLiteral("setMessagingTimeout"));

    tracker->stopTracking();
    tracker->stopTracking();
    EXPECT_EQ(world.linesWith(QStringLiteral("Stopping window tracking")).size(), 1u);
}

TEST_F(WindowTrackerTest, NewWindowsMovesTitlesAndClosingsReachTheRepositoryAfterTheQuietPeriod)
{
    start();
    events.take();

    const auto compose = world.window(mail, QStringLiteral("Compose"));
    // At 0.35 s nothing may have come yet and at 0.45 s the window must be there. With a wait of
    // 0.3 s, this means the notification reaches the tracker between 0.05 s and 0.15 s after the
    // window was made.
    world.executor.advance(Seconds(0.35));
    EXPECT_TRUE(events.entries.empty()) << "the 0.3 s wait starts when the coalesced notification arrives";
    world.executor.advance(Seconds(0.1));
    EXPECT_EQ(events.take(), std::vector<QString> {key(compose, '+')});

    world.desktop.retitle(inbox, QStringLiteral("Inbox (3)"));
    world.desktop.move(inbox, {200, 150, 800, 600});
    settle(1);
    // The new title and the move give one change each: they wait separately, and neither replaces
    // the other.
    EXPECT_EQ(sorted(events.take()), sorted({key(inbox, '~'), key(inbox, '~')}));
    const auto stored = tracker->repository->windowWithID(inbox);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, QStringLiteral("Inbox (3)"));
    EXPECT_EQ(stored->bounds, (lumenfly::RectF {200, 150, 800, 600}));

    world.desktop.closeWindow(compose);
    settle(1);
    EXPECT_EQ(events.take(), std::vector<QString> {key(compose, '-')});
    EXPECT_EQ(storedIDs(mail), std::set<std::uint32_t> {inbox});
}

TEST_F(WindowTrackerTest, ABurstOfMovesIsAppliedOnceTheKeyHasBeenQuiet)
{
    start();
    events.take();
    // The moves come 0.2 s apart, less than the 0.3 s wait, so a full second passes without an
    // event. The last step puts x at 100 + 10 * 5 = 150, the only position that has to reach the
    // repository.
    for (int step = 1; step <= 5; ++step) {
        world.desktop.move(inbox, {100.0 + 10 * step, 100, 800, 600});
        world.executor.advance(Seconds(0.2));
    }
    EXPECT_TRUE(events.entries.empty()) << "every move restarted the wait";
    settle(1);
    EXPECT_FALSE(events.entries.empty());
    EXPECT_EQ(tracker->repository->windowWithID(inbox)->bounds, (lumenfly::RectF {150, 100, 800, 600}));
}

TEST_F(WindowTrackerTest, DestroyedWindowsTaperTheirWaitWhileABurstLasts)
{
    struct Step {
        double at;
        double interval;
        std::int64_t count;
    };
    // The wait doubles with each event of a burst, from 0.05 s up to a ceiling of 0.8 s: 0.05,
    // 0.1, 0.2, 0.4, 0.8, 0.8. The step at 4.5 s comes 2 s after the one before, longer than the
    // 1.5 s that keeps a burst alive, so wait and count start afresh.
    const Step steps[] = {{0, 0.05, 1}, {0.2, 0.1, 2}, {0.4, 0.2, 3}, {0.6, 0.4, 4}, {0.8, 0.8, 5}, {1.0, 0.8, 6},
        {2.5, 0.8, 7} /* a gap of exactly 1.5 s keeps the burst */, {4.5, 0.05, 1}};
    // Shared by all the steps, because each result depends on the burst the earlier calls
    // recorded.
    WindowTracker::DestroyBurstTable table;
    const Seconds origin {100};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        const auto [interval, count] = WindowTracker::nextDestroyInterval(table, 7, origin + Seconds(step.at));
        EXPECT_NEAR(interval.count(), step.interval, 1e-9);
        EXPECT_EQ(count, step.count);
    }

    start();
    // Four events 0.2 s apart belong to one burst. Only the third and fourth are logged as
    // tapering, hence two lines, the first with a count of 3 and a wait of 0.2 s.
    for (int event = 0; event < 4; ++event) {
        tracker->handleWindowDestroyed(mail);
        world.executor.advance(Seconds(0.2));
    }
    const auto tapering = world.linesWith(QStringLiteral("Destroy burst tapering"));
    ASSERT_EQ(tapering.size(), 2u);
    EXPECT_EQ(tapering[0].context, QStringLiteral("pid=%1, interval=0.2 seconds, events=3").arg(mail));
}

TEST_F(WindowTrackerTest, TwoTracksOfOneApplicationMergeOnlyTheNewer)
{
    tracker->startTracking();
    settle();
    events.take();
    // With answers taking 0.5 s, the second track starts 0.1 s into the first, so both are in
    // flight together. The older one must end with an empty result, not with windows that the
    // newer one could contradict.
    world.sim().setShareableContentLatency(Seconds(0.5));
    const auto first = lumenfly::test::store(tracker->trackApplication(world.application(mail)));
    world.executor.advance(Seconds(0.1));
    const auto second = lumenfly::test::store(tracker->trackApplication(world.application(mail)));
    settle();
    // The outer optional says whether the task has finished; the value inside it is the list of
    // windows the track returned.
    ASSERT_TRUE(first->has_value());
    ASSERT_TRUE(second->has_value());
    EXPECT_TRUE((*first)->empty());
    EXPECT_EQ((*second)->size(), 1u);
    EXPECT_EQ(world.linesWith(QStringLiteral("Application tracked")).size(), 2u) << "the scan's and the second track's";
}

TEST_F(WindowTrackerTest, AnApplicationThatStopsBeingRegularLosesItsWindows)
{
    const auto notes = world.launch(QStringLiteral("Notes"));
    start();
    events.take();
    // Both policies change before either application is tracked again, so each track meets an
    // application that is already an accessory.
    for (auto pid : {mail, notes})
        world.desktop.workspace().setActivationPolicy(pid, lumenfly::ActivationPolicy::accessory);
    for (auto pid : {mail, notes})
        world.run(tracker->trackApplication(world.application(pid)));

    EXPECT_EQ(events.take(), std::vector<QString> {key(inbox, '-')});
    EXPECT_EQ(world.linesWith(QStringLiteral("App no longer .regular, purging")).size(), 1u) << "Notes had no windows";
    EXPECT_TRUE(tracker->repository->windowsForPID(mail).empty());
}

TEST_F(WindowTrackerTest, WindowsOfATerminatedProcessNeverComeBack)
{
    start();
    events.take();
    // Work in flight for the process when it ends: a discovery that answers late, and a refresh
    // still waiting for its quiet period.
    world.sim().setShareableContentLatency(Seconds(1));
    const auto late = lumenfly::test::store(tracker->trackApplication(world.application(mail)));
    world.desktop.activateApp(mail);
    world.executor.advance(Seconds(0.1));
    world.desktop.quitApp(mail);
    // Three seconds cover both the 1 s answer and the quiet period of the refresh. A single "-"
    // entry then shows that neither of them put the window back.
    settle(3);

    ASSERT_TRUE(late->has_value());
    EXPECT_TRUE((*late)->empty());
    EXPECT_EQ(events.take(), std::vector<QString> {key(inbox, '-')});
    EXPECT_TRUE(tracker->repository->storedPIDs().empty());
}

TEST_F(WindowTrackerTest, AFullScanForgetsProcessesThatEndedUnnoticed)
{
    start();
    events.take();
    // The process goes without the tracker being told, so only the comparison made by the full
    // scan can remove its window.
    world.desktop.workspace().vanish(mail);
    world.run(tracker->performFullScan());
    EXPECT_EQ(events.take(), std::vector<QString> {key(inbox, '-')});
    EXPECT_TRUE(tracker->repository->storedPIDs().empty());
}

TEST_F(WindowTrackerTest, FocusRenewsTheInteractionTimeAtOnceAndNothingElse)
{
    const auto compose = world.window(mail, QStringLiteral("Compose"));
    start();
    events.take();
    const auto before = tracker->repository->windowWithID(inbox)->lastInteractionTime;
    world.executor.advance(Seconds(5));
    world.sim().setMain(inbox);
    // Shorter than the 0.3 s quiet period, so the event can only be here if focus is handled
    // without that wait.
    world.executor.advance(Seconds(0.15));
    ASSERT_FALSE(events.entries.empty());
    for (const auto& entry : events.take())
        EXPECT_EQ(entry, key(inbox, '~'));
    EXPECT_GT(tracker->repository->windowWithID(inbox)->lastInteractionTime, before);
    EXPECT_EQ(tracker->repository->windowWithID(compose)->lastInteractionTime, tracker->repository->windowWithID(compose)->creationTime);

    // An id that isn't stored and a missing id must both be ignored without an event.
    tracker->markInteraction(999, mail);
    tracker->markInteraction(std::nullopt, mail);
    EXPECT_TRUE(events.entries.empty());
}

TEST_F(WindowTrackerTest, TitleChangesOnlyCountForWindowsWithATitle)
{
    start();
    events.take();
    const AXUIElement element {&world.sim(), *world.sim().windowElement(inbox)};
    struct TitleCase {
        const char* name;
        std::optional<lumenfly::AXAttributeValue> role;
        std::optional<QString> title;
        std::optional<QString> stored;
    };
    // The cases build on one stored title and run in this order. A title that can't be read leaves
    // the stored one as it is, while a title that is read and empty replaces it, so the fourth
    // case starts from an empty title.
    const TitleCase cases[] = {
        {"a button's title", lumenfly::AXAttributeValue("AXButton"), QStringLiteral("OK"), QStringLiteral("Inbox")},
        {"no title", std::nullopt, std::nullopt, QStringLiteral("Inbox")},
        {"an empty title", std::nullopt, QString(), QString()},
        {"a new title", std::nullopt, QStringLiteral("Sent"), QStringLiteral("Sent")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the button role of the first case would still apply to the later ones, and
        // their titles would be ignored too.
        world.sim().clearInjections();
        if (c.role)
            world.sim().injectValue(element.handle(), QStringLiteral("AXRole"), *c.role);
        if (c.title)
            world.sim().injectValue(element.handle(), QStringLiteral("AXTitle"), lumenfly::PValue(*c.title));
        else
            world.sim().injectError(element.handle(), QStringLiteral("AXTitle"), lumenfly::AXErrorCode::noValue);
        tracker->handleAccessibilityEvent({AccessibilityEvent::Kind::titleChanged, element}, mail);
        settle(1);
        EXPECT_EQ(tracker->repository->windowWithID(inbox)->title, c.stored);
    }
}

TEST_F(WindowTrackerTest, AWindowWithoutANumberIsFoundByItsElement)
{
    start();
    const AXUIElement element {&world.sim(), *world.sim().windowElement(inbox)};
    // Reading the window's number now fails, which leaves the element itself as the only way to
    // find the stored window.
    world.sim().injectError(element.handle(), QStringLiteral("#window"), lumenfly::AXErrorCode::failure);
    tracker->handleAccessibilityEvent({AccessibilityEvent::Kind::windowMinimized, element}, mail);
    settle(1);
    EXPECT_TRUE(tracker->repository->windowWithID(inbox)->isMinimized);

    // An element that matches no stored window must not fall back on another window of the same
    // process. If it did, this restore would clear Inbox's minimised state.
    const AXUIElement stranger {&world.sim(), {mail, 4242}};
    tracker->handleAccessibilityEvent({AccessibilityEvent::Kind::windowRestored, stranger}, mail);
    settle(1);
    EXPECT_TRUE(tracker->repository->windowWithID(inbox)->isMinimized);
}

TEST_F(WindowTrackerTest, ReconcilingSkipsHiddenOrAllMinimizedApplicationsAndAsksNoOneUnderTheLock)
{
    start();
    events.take();
    // The window goes without its notification reaching us.
    world.sim().setCallLogEnabled(false);
    // The hook checks the repository's lock on every accessibility call. Such a call can block on
    // another application, and holding the lock meanwhile would stall everyone else who needs the
    // repository.
    bool askedUnderLock = false;
    world.sim().setCallHook([&](const lumenfly::SimWindowSystem::AXCall&) {
        askedUnderLock = askedUnderLock || !tracker->repository->isLockFree();
    });

    world.desktop.hideApp(mail);
    world.sim().closeWindow(inbox);
    // While the application is hidden, a window that no longer answers is no proof that it closed,
    // so the entry stays. The same call after unhiding removes it.
    world.run(tracker->reconcileDestroyedWindows(mail));
    EXPECT_EQ(world.linesWith(QStringLiteral("Skipping destroy — app is hidden")).size(), 1u);
    EXPECT_EQ(storedIDs(mail), std::set<std::uint32_t> {inbox});

    world.desktop.unhideApp(mail);
    world.run(tracker->reconcileDestroyedWindows(mail));
    EXPECT_TRUE(storedIDs(mail).empty());
    EXPECT_EQ(events.take(), std::vector<QString> {key(inbox, '-')});
    EXPECT_FALSE(askedUnderLock);
    // The hook refers to a local variable, and the fixture's destructor still runs the executor
    // after that variable is gone.
    world.sim().setCallHook({});
}

TEST_F(WindowTrackerTest, DuringTheWakeCooldownOnlyWindowsThatWouldAppearOrMoveAreIgnored)
{
    start();
    events.take();
    world.desktop.sleepAndWake();
    const AXUIElement element {&world.sim(), *world.sim().windowElement(inbox)};
    tracker->handleAccessibilityEvent({AccessibilityEvent::Kind::windowCreated, element}, mail);
    tracker->handleAccessibilityEvent({AccessibilityEvent::Kind::windowMoved, element}, mail);
    tracker->handleAccessibilityEvent({AccessibilityEvent::Kind::windowMinimized, element}, mail);
    // The created and moved events are dropped; the minimised one goes through and takes effect
    // after its usual quiet period.
    EXPECT_EQ(world.linesWith(QStringLiteral("Suppressing AX event during wake cooldown")).size(), 2u);
    world.executor.advance(Seconds(0.5));
    EXPECT_TRUE(tracker->repository->windowWithID(inbox)->isMinimized);
}

// One course of the recovery after a wake. Each entry in debugLines is a log message and its
// context joined by '|', while outcome is a message alone.
struct WakeCase {
    const char* name;
    // The canary answers from this probe on (1-based); 0 never.
    int answersAtProbe;
    std::vector<QString> debugLines;
    QString outcome;
};

TEST_F(WindowTrackerTest, AfterAWakeTheCanaryGatesTheRescan)
{
    // The probes wait 1, 2, 4 and 8 s in turn, so they run 1, 3, 7 and 15 s after the wake. A
    // canary that answers at the third probe passes after 1 + 2 + 4 = 7 s. After the fourth
    // failure the budget of 15 s is spent, so the logged 16 s delay is not waited for and the scan
    // runs anyway.
    const WakeCase cases[] = {
        {"first probe passes", 1, {}, QStringLiteral("AX canary passed after 1.0 seconds, performing full scan")},
        {"third probe passes", 3,
            {QStringLiteral("AX canary failed after 1.0 seconds, backing off|nextDelay=2.0 seconds"),
                QStringLiteral("AX canary failed after 3.0 seconds, backing off|nextDelay=4.0 seconds")},
            QStringLiteral("AX canary passed after 7.0 seconds, performing full scan")},
        {"never", 0,
            {QStringLiteral("AX canary failed after 1.0 seconds, backing off|nextDelay=2.0 seconds"),
                QStringLiteral("AX canary failed after 3.0 seconds, backing off|nextDelay=4.0 seconds"),
                QStringLiteral("AX canary failed after 7.0 seconds, backing off|nextDelay=8.0 seconds"),
                QStringLiteral("AX canary failed after 15.0 seconds, backing off|nextDelay=16.0 seconds")},
            QStringLiteral("AX canary never passed within 15.0 seconds, scanning anyway")},
    };
    const auto finder = world.desktop.launchFileManager();
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.lines.clear();
        int probes = 0;
        // A timeout set on the file manager's element marks a probe, and the hook decides at that
        // moment whether the application hangs. With answersAtProbe at 3, probes 1 and 2 find it
        // hung and probe 3 gets an answer.
        world.sim().setCallHook([&](const lumenfly::SimWindowSystem::AXCall& call) {
            if (call.call == QLatin1String("setMessagingTimeout") && call.element.pid == finder) {
                ++probes;
                world.sim().hangApp(finder, c.answersAtProbe == 0 || probes < c.answersAtProbe);
            }
        });
        world.desktop.sleepAndWake();
        settle(40);
        world.sim().setCallHook({});
        std::vector<QString> debug;
        for (const auto& line : world.lines) {
            if (line.message.startsWith(QStringLiteral("AX canary failed")))
                debug.push_back(line.message + QLatin1Char('|') + line.context);
        }
        EXPECT_EQ(debug, c.debugLines);
        EXPECT_EQ(world.linesWith(c.outcome).size(), 1u);
        EXPECT_EQ(world.linesWith(QStringLiteral("Full scan complete")).size(), 1u);
        EXPECT_FALSE(tracker->wakeCooldownUntil());
    }
}

TEST_F(WindowTrackerTest, ASecondWakeRestartsTheRecoveryAndStoppingEndsIt)
{
    const auto finder = world.desktop.launchFileManager();
    start();
    world.lines.clear();
    world.sim().hangApp(finder);
    world.desktop.sleepAndWake();
    world.executor.advance(Seconds(5));
    const auto secondWake = world.executor.clock().continuous();
    world.desktop.sleepAndWake();
    EXPECT_NEAR((*tracker->wakeCooldownUntil() - secondWake).count(), 15.0, 1e-6);
    settle(40);
    // The first recovery would have scanned 15 s after its wake and the second 15 s after the
    // later one, both within this wait. A single scan shows that the second wake replaced the
    // first recovery.
    EXPECT_EQ(world.linesWith(QStringLiteral("Full scan complete")).size(), 1u);

    world.lines.clear();
    world.desktop.sleepAndWake();
    // Two seconds in, the probe at 1 s has failed and the next is due at 3 s, so the stop arrives
    // in the middle of a back-off.
    world.executor.advance(Seconds(2));
    tracker->stopTracking();
    EXPECT_FALSE(tracker->wakeCooldownUntil());
    settle(40);
    EXPECT_TRUE(world.linesWith(QStringLiteral("Full scan complete")).empty());
}

TEST_F(WindowTrackerTest, WorkWaitingForItsQuietPeriodIsDroppedAtWake)
{
    start();
    events.take();
    const auto compose = world.window(mail, QStringLiteral("Compose"));
    world.executor.advance(Seconds(0.15));
    world.desktop.sleepAndWake();
    // Without the wake, the window would have been published about 0.45 s after it was made; by
    // now 0.65 s have passed.
    world.executor.advance(Seconds(0.5));
    EXPECT_TRUE(events.entries.empty());
    // No canary answers, so the rescan comes once the 15 s budget is spent.
    settle(20);
    EXPECT_EQ(events.take(), std::vector<QString> {key(compose, '+')}) << "the rescan after the wake finds it";
}

TEST_F(WindowTrackerTest, ObserversThatDiedInTheSleepAreRebuilt)
{
    start();
    events.take();
    world.desktop.sleepAndWake({.observersDie = true});
    // The rescan is not due until 15 s after the wake, since no canary answers here. The new title
    // can therefore only arrive through a rebuilt observer.
    settle(3);
    world.desktop.retitle(inbox, QStringLiteral("After"));
    settle(1);
    EXPECT_EQ(tracker->repository->windowWithID(inbox)->title, QStringLiteral("After"));
}

TEST_F(WindowTrackerTest, NotificationBannersAreReportedTogetherAfterTheQuietPeriod)
{
    const auto center = world.launch(QStringLiteral("Notification Center"), QStringLiteral("com.apple.notificationcenterui"));
    world.desktop.workspace().setActivationPolicy(center, lumenfly::ActivationPolicy::accessory);
    start();
    events.take();
    for (int banner = 0; banner < 3; ++banner) {
        world.window(center, QStringLiteral("Banner %1").arg(banner));
        world.executor.advance(Seconds(0.15));
    }
    world.desktop.retitle(inbox, QStringLiteral("Unrelated"));
    settle(1);
    auto entries = events.take();
    // Counts the banners alone, because Inbox's new title adds an entry of its own. The three
    // windows came 0.15 s apart, yet none of them may be swallowed by the next.
    EXPECT_EQ(std::ranges::count(entries, QStringLiteral("banner")), 3);
}

TEST_F(WindowTrackerTest, ClosingIsDoneOnlyWhenTheWindowIsGone)
{
    const auto kept = world.window(mail, QStringLiteral("Unsaved"));
    start();
    events.take();
    world.sim().setRefusesClose(kept, true);

    const auto refused = world.run(tracker->close(*tracker->repository->windowWithID(kept)));
    // The optional from run() tells whether the task finished, and the result inside tells whether
    // the close worked. A refusal has to come back as an error with the window still stored.
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, ActionResult<>(std::unexpected(WindowActionError(WindowManipulationError::windowNotClosed))));
    EXPECT_TRUE(tracker->repository->windowWithID(kept));

    const auto closed = world.run(tracker->close(*tracker->repository->windowWithID(inbox)));
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->has_value());
    EXPECT_FALSE(tracker->repository->windowWithID(inbox));
    EXPECT_EQ(events.take(), std::vector<QString> {key(inbox, '-')});
}

TEST_F(WindowTrackerTest, PreviewsAreCapturedOnlyWhenStale)
{
    start();
    events.take();
    world.run(tracker->refreshPreviews(mail));
    EXPECT_TRUE(events.take().empty()) << "discovery's preview is still fresh";
    world.executor.advance(Seconds(31));
    world.run(tracker->refreshPreviews(mail));
    EXPECT_EQ(events.take(), std::vector<QString> {key(inbox, 'p')});

    world.executor.advance(Seconds(31));
    // The preview is stale again but can't be captured. The call still returns the window and
    // publishes nothing.
    tracker->discovery.screenshotService.headless = true;
    const auto windows = world.run(tracker->refreshPreviews(mail));
    EXPECT_TRUE(events.take().empty());
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->size(), 1u);
}

} // namespace

namespace {

TEST_F(WindowTrackerTest, RegistrationsThatWaitOnApplicationsNeverRunOnTheCallersThread)
{
    // Lists the queue behind each observer registration made on Mail since the log was last
    // cleared.
    auto registrations = [this] {
        std::vector<QString> queues;
        for (const auto& call : world.sim().callLog()) {
            if (call.call == QLatin1String("addNotification") && call.element.pid == mail)
                queues.push_back(call.queue);
        }
        return queues;
    };
    world.sim().hangApp(mail);
    world.sim().clearCallLog();
    tracker->startTracking();
    // Checked before the clock moves, so a registration made directly inside startTracking() would
    // already show in the log.
    EXPECT_TRUE(registrations().empty()) << "a hung application would freeze the main thread";
    settle(60);
    const auto atStart = registrations();
    // Even with Mail hung, each observed notification is tried once, and all of them on the
    // tracker's own lane.
    EXPECT_EQ(atStart.size(), AccessibilityWatcher::observedNotifications().size());
    for (const auto& queue : atStart)
        EXPECT_EQ(queue, WindowTracker::laneLabel);

    world.sim().clearCallLog();
    world.desktop.sleepAndWake();
    EXPECT_TRUE(registrations().empty());
    settle(60);
    EXPECT_FALSE(registrations().empty());
}

} // namespace

namespace {

// Calls its action when the last copy goes.
struct Farewell {
    // Copying is deleted, and with it the implicit move, so one object runs its action once.
    explicit Farewell(std::function<void()> action) : action(std::move(action)) {}
    Farewell(const Farewell&) = delete;
    Farewell& operator=(const Farewell&) = delete;
    ~Farewell() { action(); }
    std::function<void()> action;
};

// The tracker's destructor ends subscriptions that the main thread may be calling at that moment,
// so whichever queue lets go of the tracker last, it is destroyed on main.
TEST_F(WindowTrackerTest, TheTrackerIsDestroyedOnMainWhicheverQueueLetsGoOfItLast)
{
    // Each case starts work that may still hold the tracker when the test lets go of its own
    // reference, so the last release can happen on another queue.
    struct Case {
        const char* name;
        std::function<void()> begin;
        // The queue whose AX call lets the test's reference go; none: let go at once.
        QString dropOn;
    };
    const std::vector<Case> cases {
        {"the first scan", [this] { tracker->startTracking(); }, {}},
        {"deferred work",
            [this] {
                tracker->debounce(QStringLiteral("later"), Seconds(WindowTracker::debounceInterval),
                    []() -> QCoro::Task<> { co_return; });
            },
            {}},
        {"the recovery after a wake",
            [this] {
                start();
                world.desktop.sleepAndWake();
            },
            {}},
        {"a focus on the accessibility queue",
            [this] {
                start();
                world.sim().setMain(inbox);
            },
            WindowTracker::axQueueLabel},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The case before gave its tracker up, so each case gets a new one.
        if (!tracker)
            tracker = WindowTracker::create(world.context);
        QString endedOn = QStringLiteral("alive");
        auto farewell = std::make_shared<Farewell>([this, &endedOn] {
            const auto* queue = world.executor.currentQueue();
            endedOn = queue ? queue->name() : QStringLiteral("no queue");
        });
        const auto witness = tracker->eventSubject.subscribe([farewell](const WindowEvent&) {});
        // Leaves the copy in the subscriber's callback as the last one. It goes when the tracker's
        // subject goes, and the action then notes which queue was running; "alive" remains if that
        // didn't happen.
        farewell.reset();
        testCase.begin();
        if (testCase.dropOn.isEmpty()) {
            tracker.reset();
        } else {
            // Set after begin(), so that the calls made while tracking starts can't release the
            // tracker too early. Later matching calls reset an empty pointer, which does nothing.
            world.sim().setCallHook([this, &testCase](const lumenfly::SimWindowSystem::AXCall& call) {
                if (call.queue == testCase.dropOn)
                    tracker.reset();
            });
        }
        world.executor.advance(Seconds(60));
        world.sim().setCallHook({});
        EXPECT_FALSE(tracker) << "the case never reached its queue";
        EXPECT_EQ(endedOn.toStdString(), world.executor.main().name().toStdString());
    }
}

} // namespace
