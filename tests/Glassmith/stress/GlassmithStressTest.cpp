#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "Glassmith/tracking/AccessibilityWatcher.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/QtExecutor.h"

#include "support/EventLoop.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace glassmith;
using namespace std::chrono_literals;

namespace {

using SteadyClock = std::chrono::steady_clock;

using lumenfly::test::spinUntil;

void spinFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// What befalls the desktop halfway through the bursts, and whether the module is stopped and
// started again as they come (right after the wake too, when there is one).
struct Scenario {
    const char* name;
    bool wakes = false;
    bool observersDie = false;
    bool hangsAnApplication = false;
    bool restartsTracking = false;
};

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

const Scenario scenarios[] = {
    {.name = "Bursts"},
    {.name = "WakeInTheMiddle", .wakes = true},
    {.name = "WakeWithDeadObservers", .wakes = true, .observersDie = true},
    {.name = "HungApplication", .hangsAnApplication = true},
    {.name = "TrackingRestarts", .restartsTracking = true},
    {.name = "StopDuringWakeRecovery", .wakes = true, .restartsTracking = true},
    {.name = "EverythingAtOnce", .wakes = true, .observersDie = true, .hangsAnApplication = true, .restartsTracking = true},
};

// A window the script made and has not closed. The repository keeps a minimised window whose
// element stops answering, on purpose, so a window is either one that gets minimised or one that
// gets closed, never both.
struct LiveWindow {
    std::uint32_t id = 0;
    bool getsMinimized = false;
    bool isMinimized = false;
};

// An application the script launched and has not quit. Its first window is never minimised nor
// closed: a process whose stored windows are all minimised skips the check for closed ones.
struct LiveApplication {
    std::int32_t pid = 0;
    std::vector<LiveWindow> windows;
};

// The tracker and the facade on the production executor, over a simulated desktop that the test
// changes from the main thread in bursts while the module's queues run on their own threads.
class GlassmithStressTest : public testing::TestWithParam<Scenario> {
protected:
    GlassmithStressTest()
    {
        desktop.windows().attachExecutor(executor.get());
        desktop.windows().setCallLogEnabled(false);
        // The wake probes ask the file manager.
        desktop.launchFileManager();
        events = facade->windowEvents().subscribe([last = lastEvent](const WindowEvent&) {
            last->store(SteadyClock::now().time_since_epoch().count());
        });
    }

    // Stops, lets the queues run dry and ends everything in order: the module, then the executor
    // and its threads, then what they reached.
    void TearDown() override
    {
        facade->stop();
        drain();
        events.cancel();
        const std::weak_ptr<Glassmith> weakFacade = facade;
        const std::weak_ptr<WindowTracker> weakTracker = facade->tracker;
        facade.reset();
        const bool ended = spinUntil([&] { return weakFacade.expired() && weakTracker.expired(); }, 10s);
        EXPECT_TRUE(ended) << "work still holds the facade or the tracker after tracking stopped";
        desktop.windows().attachExecutor(nullptr);
        executor.reset();
        context.reset();
    }

    // Every queue of the module runs what it was given so far, twice over, since work hops between them.
    void drain()
    {
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<lumenfly::Queue*> queues {&executor->main(),
                &executor->serialQueue(WindowTracker::laneLabel), &executor->serialQueue(WindowTracker::axQueueLabel),
                &executor->serialQueue(AccessibilityWatcher::observerQueueLabel),
                &executor->serialQueue(Glassmith::badgeQueueLabel), &executor->pool(), &executor->blockingPool()};
            auto remaining = std::make_shared<std::atomic<int>>(int(queues.size()));
            for (auto* queue : queues)
                queue->post([remaining] { --*remaining; });
            EXPECT_TRUE(spinUntil([&] { return remaining->load() == 0; }, 10s)) << "a queue never ran dry";
        }
    }

    bool quietFor(std::chrono::milliseconds duration) const
    {
        const SteadyClock::time_point last {SteadyClock::duration(lastEvent->load())};
        return SteadyClock::now() - last >= duration;
    }

    std::vector<std::string> duplicates() const
    {
        std::vector<std::string> found;
        std::set<std::uint32_t> seen;
        for (const auto& window : facade->allWindows()) {
            if (!seen.insert(window.id).second)
                found.push_back("window " + std::to_string(window.id) + " is stored twice");
        }
        return found;
    }

    // What must hold once the world stands still and the module has caught up; empty when it does.
    std::vector<std::string> inconsistencies()
    {
        auto found = duplicates();
        for (const auto& window : facade->allWindows()) {
            const auto name = "window " + std::to_string(window.id) + " of pid " + std::to_string(window.ownerPID);
            if (!desktop.workspace().runningApplication(window.ownerPID))
                found.push_back(name + " is stored after its process quit");
            else if (!desktop.windows().hasWindow(window.id))
                found.push_back(name + " is stored after it closed");
        }
        for (const auto& application : facade->trackedApplications.get()) {
            if (!desktop.workspace().runningApplication(application.pid))
                found.push_back("pid " + std::to_string(application.pid) + " is listed as tracked after it quit");
        }
        return found;
    }

    // Waits for the module to go quiet and agree with the world, then says what still disagrees.
    void expectSettled()
    {
        spinUntil([this] { return quietFor(800ms) && inconsistencies().empty(); }, 15s);
        for (const auto& inconsistency : inconsistencies())
            ADD_FAILURE() << inconsistency;
    }

    std::uint32_t createWindow(std::int32_t pid)
    {
        lumenfly::SimDesktop::WindowSpec spec;
        spec.pid = pid;
        spec.title = QStringLiteral("Window %1").arg(nextTitle++);
        spec.frame = randomFrame();
        return desktop.createWindow(spec);
    }

    void launch()
    {
        lumenfly::SimDesktop::LaunchSpec spec;
        const int number = nextApplication++;
        spec.localizedName = QStringLiteral("App %1").arg(number);
        spec.bundleIdentifier = QStringLiteral("com.example.stress%1").arg(number);
        LiveApplication application {desktop.launchApp(spec), {}};
        const int windows = 1 + int(random() % 3);
        for (int window = 0; window < windows; ++window)
            application.windows.push_back({createWindow(application.pid), window > 0 && window % 2 == 0});
        applications.push_back(std::move(application));
    }

    void quit(std::size_t index)
    {
        const auto pid = applications[index].pid;
        applications.erase(applications.begin() + std::ptrdiff_t(index));
        if (pid == hungPID)
            hungPID = 0;
        desktop.quitApp(pid);
    }

    lumenfly::RectF randomFrame()
    {
        std::uniform_int_distribution<int> coordinate(0, 1600);
        std::uniform_int_distribution<int> length(200, 900);
        return {double(coordinate(random)), double(coordinate(random)), double(length(random)), double(length(random))};
    }

    // A few launches and quits and a dozen window changes, all at once.
    void burst()
    {
        std::uniform_int_distribution<int> percent(0, 99);
        if (applications.size() < 3 || (applications.size() < 8 && percent(random) < 40))
            launch();
        if (applications.size() > 3 && percent(random) < 25)
            quit(random() % applications.size());
        for (int change = 0; change < 12; ++change) {
            auto& application = applications[random() % applications.size()];
            auto& windows = application.windows;
            auto& window = windows[random() % windows.size()];
            const bool isAnchor = &window == &windows.front();
            switch (random() % 6) {
            case 0:
                windows.push_back({createWindow(application.pid), percent(random) < 50});
                break;
            case 1:
                // A hung application cannot say which of its windows went, so none goes while it hangs.
                if (!isAnchor && !window.getsMinimized && application.pid != hungPID) {
                    desktop.closeWindow(window.id);
                    windows.erase(windows.begin() + (&window - windows.data()));
                }
                break;
            case 2:
                if (window.getsMinimized) {
                    window.isMinimized = !window.isMinimized;
                    desktop.minimize(window.id, window.isMinimized);
                }
                break;
            case 3:
            case 4:
                desktop.move(window.id, randomFrame());
                break;
            default:
                desktop.retitle(window.id, QStringLiteral("Title %1").arg(nextTitle++));
                break;
            }
        }
    }

    lumenfly::SimDesktop desktop;
    std::unique_ptr<lumenfly::QtExecutor> executor = std::make_unique<lumenfly::QtExecutor>();
    std::unique_ptr<ModuleContext> context = std::make_unique<ModuleContext>(desktop.platform(), *executor);
    std::shared_ptr<Glassmith> facade = Glassmith::create(*context);
    // Window events come on any thread.
    std::shared_ptr<std::atomic<SteadyClock::rep>> lastEvent = std::make_shared<std::atomic<SteadyClock::rep>>(0);
    lumenfly::Subscription events;

    std::mt19937 random {unsigned(std::hash<std::string_view> {}(GetParam().name))};
    std::vector<LiveApplication> applications;
    std::int32_t hungPID = 0;
    int nextApplication = 1;
    int nextTitle = 1;
};

TEST_P(GlassmithStressTest, TheRepositoryAgreesWithTheDesktopAfterBursts)
{
    const auto& scenario = GetParam();
    for (int i = 0; i < 3; ++i)
        launch();
    facade->start();
    facade->startBadgePolling();

    constexpr int rounds = 24;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        burst();
        if (round == rounds / 2) {
            if (scenario.hangsAnApplication) {
                hungPID = applications.front().pid;
                desktop.hangApp(hungPID);
            }
            if (scenario.wakes)
                desktop.sleepAndWake({.observersDie = scenario.observersDie});
            if (scenario.wakes && scenario.restartsTracking) {
                // Stopped while the wake's recovery waits for the accessibility service; a recovery
                // already under way starts the badge poll again when it ends.
                spinFor(50ms);
                facade->stop();
                spinFor(2s);
                facade->start();
                facade->startBadgePolling();
            }
        }
        if (round == 3 * rounds / 4 && hungPID != 0) {
            desktop.hangApp(hungPID, false);
            hungPID = 0;
        }
        if (scenario.restartsTracking && round % 6 == 3) {
            facade->stop();
            spinFor(10ms);
            burst();
            facade->start();
            facade->startBadgePolling();
        }
        // Mostly too short for the quiet periods to pass, now and then long enough for them to
        // fire while the next burst comes in.
        const std::chrono::milliseconds pauses[] = {10ms, 10ms, 40ms, 350ms};
        spinFor(pauses[random() % std::size(pauses)]);
        for (const auto& duplicate : duplicates())
            ADD_FAILURE() << duplicate;
    }
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GlassmithStressTest, testing::ValuesIn(scenarios),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
