/*
 * Measures three costs on a simulated desktop: discovering the windows of many applications,
 * merging one large discovery into the repository, and tracking a dense burst of window changes.
 * Time is virtual: a ManualExecutor supplies the clock and runs the pending work, so waits cost no
 * real time. The first benchmark drives the coroutines until a shared counter is full, and the
 * second calls the repository directly. The third subscribes to the tracker's events, drives the
 * desktop, and then compares the repository with its own record of each window. A failed check
 * ends in SkipWithError, so a run that did the wrong work reports no timing.
 */
#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/WindowDiscovery.h"
#include "Glassmith/discovery/WindowRepository.h"
#include "Glassmith/tracking/WindowTracker.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <vector>


using namespace glassmith;

namespace {

// The application is taken by value so that it lives in the coroutine's frame across the
// suspension. The discovery and the counter are references and must outlive the task.
QCoro::Task<> discoverInto(const WindowDiscovery& discovery, lumenfly::RunningApplication application, int& done)
{
    auto pending = discovery.discoverAll(std::move(application));
    const auto found = co_await std::move(pending);
    benchmark::DoNotOptimize(found.size());
    // Reached after the awaited discovery has delivered its result, so the counter tells how many
    // applications are finished, not how many were started.
    ++done;
}

// 40 applications with 5 windows each, found on virtual time without any simulated latency.
void discoverAllApplications(benchmark::State& state)
{
    lumenfly::ManualExecutor executor;
    lumenfly::SimDesktop desktop;
    desktop.windows().attachExecutor(&executor);
    desktop.windows().setCallLogEnabled(false);
    std::vector<lumenfly::RunningApplication> applications;
    for (int app = 0; app < 40; ++app) {
        lumenfly::SimDesktop::LaunchSpec launch;
        launch.localizedName = QStringLiteral("App %1").arg(app);
        launch.bundleIdentifier = QStringLiteral("com.example.app%1").arg(app);
        const auto pid = desktop.launchApp(launch);
        for (int window = 0; window < 5; ++window) {
            lumenfly::SimDesktop::WindowSpec spec;
            spec.pid = pid;
            spec.title = QStringLiteral("Window %1").arg(window);
            spec.frame = {double(10 * window), double(10 * app), 800, 600};
            // The last of each application's five windows is minimized, which makes 40 of the 200.
            spec.isMinimized = window == 4;
            desktop.createWindow(spec);
        }
        applications.push_back(*desktop.workspace().runningApplication(pid));
    }
    ModuleContext context(desktop.platform(), executor);
    WindowDiscovery discovery(context, std::make_shared<WindowRepository>(context));

    for (auto _ : state) {
        // Declared ahead of the tasks, so the counter they refer to is destroyed after them.
        int done = 0;
        std::vector<QCoro::Task<>> running;
        for (const auto& application : applications)
            running.push_back(discoverInto(discovery, application, done));
        // Runs all 40 discoveries interleaved on this thread. The 600 seconds are virtual and
        // bound a discovery that hangs; the check below tells that case from a normal end.
        executor.runUntil([&done, &applications] { return done == int(applications.size()); }, lumenfly::Seconds(600));
        if (done != int(applications.size()))
            state.SkipWithError("discovery did not end");
    }
}
BENCHMARK(discoverAllApplications)->Unit(benchmark::kMillisecond);

// Every tenth window carries the suffix after its title.
WindowSet windows(ModuleContext& context, std::int32_t pid, int count, const QString& tenthSuffix)
{
    WindowSet set;
    // Read once, so that all windows of a set carry the same times.
    const auto now = context.executor.clock().now();
    for (int i = 0; i < count; ++i) {
        // The remainder is zero for 0, 10, 20 and so on, so those windows get the suffix: 100 of
        // 1,000. Identifiers run from 100 upwards and do not depend on the suffix, which lets two
        // sets built with the same count match window for window.
        set.insert(CapturedWindow(std::uint32_t(100 + i), QStringLiteral("Document") + (i % 10 ? QString() : tenthSuffix),
            QStringLiteral("com.example.app"), pid, {double(i), 0, 800, 600}, false, false, false, true, 1, 1, now, now,
            AXUIElement(&context.platform.accessibility, {pid, std::uint64_t(i + 1)}), {}, std::nullopt,
            QStringLiteral("AXStandardWindow")));
    }
    return set;
}

// A discovery of 1,000 windows, a tenth of them retitled, merged over the same stored windows.
void mergeThousandWindows(benchmark::State& state)
{
    lumenfly::ManualExecutor executor;
    lumenfly::SimDesktop desktop;
    // The repository stores nothing for a process that is not running.
    lumenfly::SimDesktop::LaunchSpec launch;
    launch.localizedName = QStringLiteral("App");
    launch.bundleIdentifier = QStringLiteral("com.example.app");
    // The windows below are built with this process identifier, as the merge is made for it.
    const auto pid = desktop.launchApp(launch);
    ModuleContext context(desktop.platform(), executor);
    WindowRepository repository(context);
    // Both sets come from the same loop, and the executor is not advanced between them, so they
    // differ in the hundred titles alone.
    const auto stored = windows(context, pid, 1000, {});
    const auto discovered = windows(context, pid, 1000, QStringLiteral(" changed"));
    for (auto _ : state) {
        // The stored state is rebuilt outside the timing. Without this, the second iteration would
        // merge titles the first had already stored and find nothing modified.
        state.PauseTiming();
        repository.removeAll();
        repository.merge(pid, stored);
        state.ResumeTiming();
        const auto report = repository.merge(pid, discovered);
        benchmark::DoNotOptimize(report.modified.size());
        // A tenth of 1,000 windows. Any other count means that the timed merge did different work
        // from what the benchmark claims.
        if (report.modified.size() != 100)
            state.SkipWithError("the retitled windows were not merged");
    }
}
BENCHMARK(mergeThousandWindows)->Unit(benchmark::kMicrosecond);

// Meaningful as a difference between two calls on the same thread. Seconds and nanoseconds are
// joined: 2 s and 500,000,000 ns give 2.5.
double threadCPUSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The most times one window was published within any stretch of the interval.
int mostWithin(const std::map<std::uint32_t, std::vector<double>>& published, double interval)
{
    int most = 0;
    for (const auto& [window, times] : published) {
        // A sliding stretch over times in ascending order, which holds as they are appended while
        // the clock runs forward. With an interval of 0.3 and times 0, 0.1 and 0.35, the last
        // entry pushes the start to 0.1 and the result is 2.
        std::size_t first = 0;
        for (std::size_t last = 0; last < times.size(); ++last) {
            // Two times exactly one interval apart do not share a stretch. The interval must be
            // above zero: then the loop stops at the latest when both indexes meet.
            while (times[last] - times[first] >= interval)
                ++first;
            most = std::max(most, int(last - first + 1));
        }
    }
    return most;
}

// 10,000 moves, resizes and retitles spread over 20 tracked windows within one second, until the
// repository has nothing left to do. The time is the CPU time of the whole run, the simulated
// world's share included; the counters say how often one window was published within a quiet period.
void accessibilityStorm(benchmark::State& state)
{
    constexpr int applications = 5;
    constexpr int windowsPerApplication = 4;
    constexpr int notifications = 10000;
    // A tenth of a millisecond, so 10,000 steps make up one virtual second.
    const lumenfly::Seconds step(1.0 / notifications);
    int mostPerPeriod = 0;
    std::int64_t published = 0;
    for (auto _ : state) {
        lumenfly::ManualExecutor executor;
        lumenfly::SimDesktop desktop;
        desktop.windows().attachExecutor(&executor);
        desktop.windows().setCallLogEnabled(false);
        // These three lists share one index per window. Frames and titles hold what the repository
        // is expected to end with.
        std::vector<std::uint32_t> windows;
        std::vector<lumenfly::RectF> frames;
        std::vector<QString> titles;
        for (int app = 0; app < applications; ++app) {
            lumenfly::SimDesktop::LaunchSpec launch;
            launch.localizedName = QStringLiteral("App %1").arg(app);
            launch.bundleIdentifier = QStringLiteral("com.example.app%1").arg(app);
            const auto pid = desktop.launchApp(launch);
            for (int window = 0; window < windowsPerApplication; ++window) {
                lumenfly::SimDesktop::WindowSpec spec;
                spec.pid = pid;
                spec.title = QStringLiteral("Window %1").arg(window);
                spec.frame = {double(20 * window), double(20 * app), 800, 600};
                windows.push_back(desktop.createWindow(spec));
                frames.push_back(spec.frame);
                titles.push_back(*spec.title);
            }
        }
        ModuleContext context(desktop.platform(), executor);
        const auto tracker = WindowTracker::create(context);
        tracker->startTracking();
        // Lets the start of tracking play out before the subscription below, so that what it
        // publishes is not counted.
        executor.advance(lumenfly::Seconds(2));

        // The subscriber writes here by reference, so the map is declared before the subscription
        // and outlives it.
        std::map<std::uint32_t, std::vector<double>> publishedAt;
        const auto subscription = tracker->eventSubject.subscribe([&](const WindowEvent& event) {
            std::optional<std::uint32_t> window;
            if (const auto* changed = std::get_if<WindowEvent::WindowChanged>(&event.event))
                window = changed->window.id;
            else if (const auto* appeared = std::get_if<WindowEvent::WindowAppeared>(&event.event))
                window = appeared->window.id;
            else if (const auto* gone = std::get_if<WindowEvent::WindowDisappeared>(&event.event))
                window = gone->windowID;
            // Events of other kinds leave the identifier empty and are not counted.
            if (window)
                publishedAt[*window].push_back(executor.clock().continuous().count());
        });

        const auto start = threadCPUSeconds();
        const auto stormStart = executor.clock().continuous();
        for (int i = 0; i < notifications; ++i) {
            const auto index = std::size_t(i) % windows.size();
            auto& frame = frames[index];
            // All 20 windows get the same kind of change before the kind moves on. For i = 47 the
            // index is 7 and 47 / 20 = 2, so window 7 is retitled. Each window is changed 500
            // times, once every 2 ms.
            switch ((i / int(windows.size())) % 3) {
            case 0:
                frame.origin.x += 1;
                desktop.move(windows[index], frame);
                break;
            case 1:
                // A resize goes through the same call, since it takes the whole frame.
                frame.size.width += 1;
                desktop.move(windows[index], frame);
                break;
            default:
                titles[index] = QStringLiteral("Title %1").arg(i);
                desktop.retitle(windows[index], titles[index]);
                break;
            }
            executor.advance(step);
        }
        // Ends when no work nor timer is left.
        const lumenfly::Seconds limit(60);
        // The condition is never true, so the run is ended by a lack of work or by the limit.
        executor.runUntil([] { return false; }, limit);
        // Taken before the checks, so that comparing the repository is not part of the reported
        // time.
        const auto cpu = threadCPUSeconds() - start;
        state.SetIterationTime(cpu);
        // Virtual time since the first change, the storm's own second included.
        if (executor.clock().continuous() - stormStart >= limit)
            state.SkipWithError("the tracker never went quiet");

        for (std::size_t index = 0; index < windows.size(); ++index) {
            // However many changes were combined on the way, the last frame and title of each
            // window must have arrived.
            const auto stored = tracker->repository->windowWithID(windows[index]);
            if (!stored || stored->bounds != frames[index] || stored->title != titles[index])
                state.SkipWithError("the repository missed the last change of a window");
        }

        tracker->stopTracking();
        executor.runUntilIdle();
        mostPerPeriod = std::max(mostPerPeriod, mostWithin(publishedAt, WindowTracker::debounceInterval));
        for (const auto& [window, times] : publishedAt)
            published += std::int64_t(times.size());
    }
    state.counters["notifications"] = notifications;
    // The sum over all iterations, which the library divides by their number.
    state.counters["published"] = benchmark::Counter(double(published), benchmark::Counter::kAvgIterations);
    state.counters["mostPerWindowPer0.3s"] = mostPerPeriod;
}
// Manual time makes the library report the CPU seconds handed to SetIterationTime.
BENCHMARK(accessibilityStorm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
