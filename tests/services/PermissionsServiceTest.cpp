/*
 * Runs the permissions service against a simulated desktop, a temporary home and virtual time, and
 * watches its observable flags and the number of live screen-recording probes. A test changes what
 * the desktop would answer, which the service does not notice until its next check: a turn of the
 * poll, an activation of its own application or an explicit refresh. The probe count doubles as a
 * trace, since once the user has been asked each check may probe, and the count then shows how
 * many checks ran and when.
 */
#include "services/PermissionsService.h"

#include "platform/sim/SimDesktop.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/ManualExecutor.h"

#include "support/FixtureFiles.h"
#include "support/StoredResult.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// This application among the simulated ones, a home of its own, and the service on virtual time.
// Everything is granted until a test says otherwise.
class PermissionsWorld {
public:
    PermissionsWorld()
    {
        desktop.windows().attachExecutor(&executor);
        // One spec serves both launches; the fields that differ are set again before the second.
        SimDesktop::LaunchSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.lumenfly");
        spec.activationPolicy = ActivationPolicy::accessory;
        ownPid = desktop.launchApp(spec);
        spec.bundleIdentifier = QStringLiteral("com.example.other");
        spec.activationPolicy = ActivationPolicy::regular;
        otherPid = desktop.launchApp(spec);
        // The same simulated windows object fills three of the four seams, so trust, the capture
        // preflight and the live probe are all steered from one place.
        service = std::make_unique<PermissionsService>(executor,
            PermissionsService::Seams {desktop.workspace(), desktop.windows(), desktop.windows(), desktop.windows()}, ownPid,
            home.path());
        // Read last, so that elapsed time counts from a finished setup and does not depend on
        // where the clock begins.
        start = executor.clock().uptime();
    }

    double elapsed() const { return (executor.clock().uptime() - start).count(); }
    // Takes a point on the test's time line, not a duration: after `advanceTo(1.5)`,
    // `advanceTo(10)` moves the clock by 8.5 seconds. Targets within a test therefore have to
    // increase.
    void advanceTo(double seconds) { executor.advance(Seconds(seconds - elapsed())); }
    int liveProbes() { return desktop.windows().shareableContentRequests(); }

    QString sharedFileList() const
    {
        return QDir(home.path()).filePath(QStringLiteral("Library/Application Support/com.apple.sharedfilelist"));
    }
    // A file where the folder should be: listing it fails as a folder without access does.
    void makeRecentItemsUnlistable() { writeFile(sharedFileList(), "not a folder"); }

    // The service works on the executor, the desktop and the home, so it is declared after them
    // and is destroyed before them.
    ManualExecutor executor;
    SimDesktop desktop;
    QTemporaryDir home;
    std::int32_t ownPid = 0;
    std::int32_t otherPid = 0;
    std::unique_ptr<PermissionsService> service;
    Seconds start {};
};

TEST(PermissionsServiceTest, OwnActivationRechecksEveryPermission)
{
    PermissionsWorld world;
    // Opening this pane records that the user was asked, without which no live probe would take
    // place. Starting to monitor does not itself probe live, as the count of 0 below shows.
    world.service->openScreenRecordingSettings();
    world.service->startMonitoring();
    ASSERT_TRUE(world.service->accessibilityGranted.get());
    ASSERT_TRUE(world.service->recentItemsReadable.get());
    ASSERT_TRUE(world.service->screenRecordingGranted.get());

    // Changing the answers notifies nobody; the flags keep their old values until something makes
    // the service check again.
    world.desktop.windows().setTrusted(false);
    world.desktop.windows().setScreenCaptureAllowed(false);
    world.makeRecentItemsUnlistable();
    world.desktop.activateApp(world.otherPid);
    world.executor.runUntilIdle();
    EXPECT_TRUE(world.service->accessibilityGranted.get()) << "another application's activation is not ours";
    EXPECT_TRUE(world.service->screenRecordingGranted.get());
    EXPECT_EQ(world.liveProbes(), 0);

    world.desktop.activateApp(world.ownPid);
    world.executor.runUntilIdle();
    EXPECT_FALSE(world.service->accessibilityGranted.get());
    EXPECT_FALSE(world.service->recentItemsReadable.get());
    EXPECT_FALSE(world.service->screenRecordingGranted.get()) << "a granted Screen Recording is probed live at every check";
    EXPECT_EQ(world.liveProbes(), 1);
    // No virtual time has passed, so the poll cannot have had a turn and the activation alone
    // caused these changes.
    EXPECT_DOUBLE_EQ(world.elapsed(), 0.0);
}

TEST(PermissionsServiceTest, PollSlowsDownOnlyWhileAccessibilityAndScreenRecordingAreGranted)
{
    // Accessibility's trust is turned around half a second after the first check; the poll sees it
    // at its next check.
    struct PaceCase {
        const char* name;
        bool isTrusted;
        bool isCaptureAllowed;
        bool areRecentItemsReadable;
        double noticedAt;
    };
    // The first check comes at 1 second. The next follows 4 seconds later at the slow pace, hence
    // 5, or 1 second later at the fast one, hence 2. Unreadable recent items do not speed it up.
    const PaceCase cases[] = {
        {"all granted", true, true, true, 5.0},
        {"Full Disk Access missing", true, true, false, 5.0},
        {"Screen Recording missing", true, false, true, 2.0},
        {"Accessibility missing", false, true, true, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionsWorld world;
        world.desktop.windows().setTrusted(c.isTrusted);
        world.desktop.windows().setScreenCaptureAllowed(c.isCaptureAllowed);
        if (!c.areRecentItemsReadable)
            world.makeRecentItemsUnlistable();
        std::optional<double> noticedAt;
        const auto observation = world.service->accessibilityGranted.observe([&](bool isGranted) {
            // Skips a report of the value the case starts with, so that the time recorded is that
            // of the turnaround.
            if (isGranted != c.isTrusted)
                noticedAt = world.elapsed();
        });
        world.service->startMonitoring();
        world.advanceTo(1.5);
        ASSERT_FALSE(noticedAt);
        world.desktop.windows().setTrusted(!c.isTrusted);
        world.advanceTo(10);
        ASSERT_TRUE(noticedAt);
        EXPECT_DOUBLE_EQ(*noticedAt, c.noticedAt);
    }
}

TEST(PermissionsServiceTest, PollRunsOnlyWhereSomethingItReadsCanChange)
{
    // Once the user was asked for Screen Recording, every turn of the poll probes it live.
    struct PollCase {
        const char* name;
        bool areAnswersFixed;
        bool hasRecentItemsFolder;
        bool polls;
    };
    // Recent items are the one answer that can still change when the system's own are fixed, and
    // there has to be a folder for that. With neither, no poll is needed.
    const PollCase cases[] = {
        {"answers that can change", false, false, true},
        {"fixed answers, the recent-items folder there", true, true, true},
        {"fixed answers, no recent-items folder", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionsWorld world;
        world.desktop.windows().setPermissionsFixed(c.areAnswersFixed);
        if (c.hasRecentItemsFolder)
            ASSERT_TRUE(QDir().mkpath(world.sharedFileList()));
        // Set directly, because `markScreenRecordingRequested` would send a probe of its own and
        // the count could no longer stand for the poll.
        world.service->didRequestScreenRecording = true;
        world.service->startMonitoring();
        world.advanceTo(10);
        EXPECT_EQ(world.liveProbes() > 0, c.polls);
    }
}

TEST(PermissionsServiceTest, PreflightAloneDecidesBeforeTheUserWasAsked)
{
    PermissionsWorld world;
    world.desktop.windows().setScreenCaptureAllowed(false);
    world.service->startMonitoring();
    ASSERT_FALSE(world.service->screenRecordingGranted.get());

    world.desktop.windows().setScreenCaptureAllowed(true);
    // Just past the poll's first turn at 1 second, which picks up the new preflight answer.
    world.advanceTo(1.5);
    EXPECT_TRUE(world.service->screenRecordingGranted.get());
    world.advanceTo(20);
    EXPECT_EQ(world.liveProbes(), 0);
}

TEST(PermissionsServiceTest, LiveProbesAreRateLimitedUntilGranted)
{
    // The log is installed before the world is built and outlives it, so it is in place for the
    // service's whole life.
    LogCaptureSink log;
    ScopedLogSink installed(log);
    PermissionsWorld world;
    world.desktop.windows().setScreenCaptureAllowed(false);
    world.service->openScreenRecordingSettings();
    world.service->startMonitoring();

    // While the permission is missing the poll turns once a second. The probe at 1 closes the gate
    // for 10 seconds, so the turns at 2 to 10 send none and the one at 11 does.
    world.advanceTo(1.5);
    EXPECT_EQ(world.liveProbes(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("permissions"), LogType::debug, QStringLiteral("screen recording live probe → false")));
    world.advanceTo(10.5);
    EXPECT_EQ(world.liveProbes(), 1) << "checks within 10 s of the last probe answer the stored flag";
    world.advanceTo(11.5);
    EXPECT_EQ(world.liveProbes(), 2);

    // Probes at 11.5, between two turns, and starts the 10 seconds over from there.
    world.service->markScreenRecordingRequested();
    world.executor.runUntilIdle();
    EXPECT_EQ(world.liveProbes(), 3) << "a request probes whatever the gate says";

    world.desktop.windows().setScreenCaptureAllowed(true);
    // Capture is allowed by now, but the turn at 21 is only 9.5 seconds after the forced probe, so
    // the flag stays false. The turn at 22 is 10.5 seconds after it and finds out.
    world.advanceTo(21.5);
    EXPECT_EQ(world.liveProbes(), 3);
    EXPECT_FALSE(world.service->screenRecordingGranted.get());
    world.advanceTo(22.5);
    EXPECT_EQ(world.liveProbes(), 4);
    EXPECT_TRUE(world.service->screenRecordingGranted.get());
    EXPECT_TRUE(log.contains(QStringLiteral("permissions"), LogType::debug, QStringLiteral("screen recording live probe → true")));

    // Granted: every check probes, now at the slower pace (26 and 30).
    world.advanceTo(30.5);
    EXPECT_EQ(world.liveProbes(), 6);
    const auto lastProbe = world.service->srProbeGate.get().lastLiveProbe;
    ASSERT_TRUE(lastProbe);
    // The gate holds a reading of the clock in seconds and not a time since the test began, so the
    // start is taken off first.
    EXPECT_NEAR(*lastProbe - world.start.count(), 30.0, 1e-6);
}

TEST(PermissionsServiceTest, ClockReadingBeforeTheLastProbeMakesOneDue)
{
    struct Step {
        double clock;
        bool probesLive;
    };
    // 100 is the first probe and 105 comes too soon after it. 50 lies before the last probe, so it
    // counts as due and becomes the new mark; 59.5 is then 9.5 seconds on and waits, while 60 is
    // exactly 10 and probes.
    const Step steps[] = {{100, true}, {105, false}, {50, true}, {59.5, false}, {60, true}};
    PermissionsWorld world;
    world.desktop.windows().setScreenCaptureAllowed(false);
    world.service->didRequestScreenRecording = true;
    double reading = 0;
    // The gate now reads a number the test sets, which can jump backwards as the executor's clock
    // is not made to here. Monitoring is not started, so the calls below are the only probes.
    world.service->now = [&reading] { return reading; };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.clock);
        reading = step.clock;
        // The count runs through the whole test, so each step looks at the difference.
        const int before = world.liveProbes();
        const auto granted = store(world.service->probeScreenRecording(false));
        world.executor.runUntilIdle();
        ASSERT_TRUE(granted->has_value());
        EXPECT_FALSE(**granted);
        EXPECT_EQ(world.liveProbes() - before, step.probesLive ? 1 : 0);
    }
}

TEST(PermissionsServiceTest, ProbeStartedWhileAnotherWaitsFindsTheGateTaken)
{
    PermissionsWorld world;
    world.desktop.windows().setScreenCaptureAllowed(false);
    world.desktop.windows().setShareableContentLatency(Seconds(2));
    world.service->didRequestScreenRecording = true;

    // The first probe takes the gate when it starts and not when its answer arrives 2 seconds
    // later. Were it taken at the end, the second call, made at the same moment, would send a
    // request as well.
    const auto first = store(world.service->probeScreenRecording(false));
    const auto second = store(world.service->probeScreenRecording(false));
    EXPECT_TRUE(second->has_value()) << "answered from the stored flag, without waiting";
    world.advanceTo(3);
    ASSERT_TRUE(first->has_value());
    EXPECT_FALSE(**first);
    EXPECT_EQ(world.liveProbes(), 1);
}

TEST(PermissionsServiceTest, RecentItemsAreReadableUnlessTheFolderCannotBeListed)
{
    struct FolderCase {
        const char* name;
        std::optional<QString> relativeFile;
        bool isReadable;
    };
    // A missing folder counts as readable, since there is nothing that access could be refused to.
    // The last two differ in where the file goes: inside the folder, or at the folder's own path,
    // where listing fails.
    const FolderCase cases[] = {
        {"no folder", std::nullopt, true},
        {"folder with lists", QStringLiteral("Library/Application Support/com.apple.sharedfilelist/recent.sfl2"), true},
        {"file in its place", QStringLiteral("Library/Application Support/com.apple.sharedfilelist"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionsWorld world;
        if (c.relativeFile)
            writeFile(QDir(world.home.path()).filePath(*c.relativeFile), "x");
        world.service->refreshRecentItemsReadable();
        EXPECT_EQ(world.service->recentItemsReadable.get(), c.isReadable);
    }
}

TEST(PermissionsServiceTest, SecondStartRefreshesButAddsNoObserverOrPoll)
{
    PermissionsWorld world;
    world.service->openScreenRecordingSettings();
    world.service->startMonitoring();
    world.desktop.windows().setTrusted(false);
    // Accessibility was withdrawn after the first start, so the flag turning false at once shows
    // that a second start still refreshes.
    world.service->startMonitoring();
    EXPECT_FALSE(world.service->accessibilityGranted.get());
    world.desktop.windows().setTrusted(true);

    // One poll, granted: checks at 1 (then Accessibility is trusted again), 5 and 9.
    world.advanceTo(9.5);
    // A second poll would have added probes of its own to these three.
    EXPECT_EQ(world.liveProbes(), 3);
    world.desktop.activateApp(world.ownPid);
    world.executor.runUntilIdle();
    // One more, not two: the activation reached a single observer.
    EXPECT_EQ(world.liveProbes(), 4);
}

TEST(PermissionsServiceTest, WritingTheSameValueNotifiesNoObserver)
{
    PermissionsWorld world;
    std::vector<int> changes(4, 0);
    std::vector<Subscription> observations;
    Observable<bool>* flags[] = {&world.service->accessibilityGranted, &world.service->screenRecordingGranted,
        &world.service->recentItemsReadable, &world.service->didRequestScreenRecording};
    // `index` is captured by value because the loop goes on changing it, while `changes` has to be
    // the shared vector itself.
    for (std::size_t index = 0; index < changes.size(); ++index)
        observations.push_back(flags[index]->observe([&changes, index](bool) { ++changes[index]; }));

    // From here each flag is written again by several routes, the poll included, while the
    // desktop's answers stay the same.
    world.service->startMonitoring();
    world.service->openScreenRecordingSettings();
    world.service->refreshAccessibility();
    world.service->refreshScreenRecording();
    world.service->refreshRecentItemsReadable();
    world.service->markScreenRecordingRequested();
    world.advanceTo(10);
    EXPECT_EQ(changes, std::vector<int>({1, 1, 1, 1}));
}

TEST(PermissionsServiceTest, SettingsPanesOpenTheirLinks)
{
    PermissionsWorld world;
    world.service->openAccessibilitySettings();
    world.service->openFullDiskAccessSettings();
    // The other two panes must not count as asking for Screen Recording, since that mark is what
    // permits live probes.
    EXPECT_FALSE(world.service->didRequestScreenRecording.get());
    world.service->openScreenRecordingSettings();
    EXPECT_TRUE(world.service->didRequestScreenRecording.get());
    const std::vector<QUrl> expected {
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")),
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles")),
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture")),
    };
    EXPECT_EQ(world.desktop.workspace().openedURLs(), expected);
}

TEST(PermissionsServiceTest, GoneServiceStopsPollingAndIgnoresALateAnswer)
{
    PermissionsWorld world;
    world.desktop.windows().setShareableContentLatency(Seconds(2));
    world.service->startMonitoring();
    world.service->markScreenRecordingRequested();
    // The request is already out, and with the 2 second latency its answer is still pending when
    // the service goes away below.
    ASSERT_EQ(world.liveProbes(), 1);
    world.service.reset();
    // Goes well past the answer's arrival at 2 seconds and the turns the poll would have had.
    // Neither may reach the destroyed service, and the unchanged count shows that no further probe
    // was sent.
    world.advanceTo(20);
    EXPECT_EQ(world.liveProbes(), 1);
}

} // namespace
