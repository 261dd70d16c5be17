/*
 * Times window discovery and window capture against a private X server filled with real client
 * processes. The benchmarks share one Desktop, started by the first that asks and kept until the
 * application object goes; if it could not start, each of them skips with the same stored error.
 * Two go straight to the backend objects, one goes through the capture service and its threads,
 * and one builds the window module on a desktop opened separately on the same display. Results are
 * checked inside the loops, so a short or failed answer ends the run instead of passing for a fast
 * one.
 */
#include "TestClient.h"
#include "XServer.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/WindowDiscovery.h"
#include "Glassmith/discovery/WindowRepository.h"
#include "platform/sim/SimDesktop.h"
#include "platform/x11/X11Applications.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11ScreenCapture.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XReadCache.h"
#include "platform/x11/XWindows.h"
#include "runtime/QtExecutor.h"
#include "support/EventLoop.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using namespace lumenfly;

namespace {

using namespace std::chrono_literals;

// Ten clients of five windows make the 50 that discovery must find. The captures index the window
// list directly, so capturedCount must not exceed windowCount; 30 takes every window of the first
// six clients.
constexpr int clientCount = 10;
constexpr int windowsPerClient = 5;
constexpr std::size_t windowCount = clientCount * windowsPerClient;
constexpr std::size_t capturedCount = 30;

// A private X server with a window manager and ten real client processes of five 400 × 300
// windows each, and the backend on the server's connection as the desktop wires it.
struct Desktop {
    // Declared first and so destroyed last: the backend objects below are built on this server's
    // connection.
    std::unique_ptr<test::XServer> server;
    std::vector<std::unique_ptr<test::TestClient>> clients;
    // In opening order, client by client: index 7 is the third window of the second client.
    std::vector<xcb_window_t> windows;
    std::unique_ptr<X11Capture> capture;
    std::unique_ptr<X11WindowServer> windowServer;
    std::unique_ptr<X11Applications> applications;
    std::unique_ptr<X11ScreenCapture> screenCapture;

    ~Desktop()
    {
        // The service's threads use the rest.
        screenCapture.reset();
        // The clients go while the server still runs. The other members follow in reverse order of
        // declaration.
        clients.clear();
    }
};

// Returns null with the reason in error when a step fails; whatever was started by then is ended
// by its owning pointers on the way out.
std::unique_ptr<Desktop> startDesktop(QString& error)
{
    if (!test::XServer::isAvailable()) {
        error = QStringLiteral("Xvfb or openbox is not installed (scripts/install-deps.sh installs both).");
        return nullptr;
    }
    auto started = test::XServer::start();
    if (!started) {
        error = started.error();
        return nullptr;
    }
    auto desktop = std::make_unique<Desktop>();
    desktop->server = std::move(*started);
    for (int client = 0; client < clientCount; ++client) {
        auto process = std::make_unique<test::TestClient>();
        for (int window = 0; window < windowsPerClient; ++window) {
            // The first arg fills every %1 and the second fills %2: client 3, window 2 gives
            // "title=Client3-2 ... class=bench3,Bench3". All windows of a client share a class,
            // and no two clients do.
            const auto opened = process->open(QStringLiteral("w%1").arg(window),
                QStringLiteral("title=Client%1-%2 width=400 height=300 class=bench%1,Bench%1").arg(client).arg(window));
            if (!opened) {
                error = opened.error();
                return nullptr;
            }
            desktop->windows.push_back(*opened);
        }
        desktop->clients.push_back(std::move(process));
    }
    const XConnection& connection = desktop->server->connection();
    const XWindows windows(connection);
    // An opened window reaches the window manager's list only some time later, so the list is
    // polled for up to 20 s. A failed read counts as an empty list and is simply tried again.
    const bool isListed = test::spinUntil(
        [&] { return windows.clientsFrontToBack().value_or(std::vector<xcb_window_t>()).size() == windowCount; }, 20s);
    if (!isListed) {
        error = QStringLiteral("The window manager did not list the %1 windows.").arg(windowCount);
        return nullptr;
    }
    // Each object is handed references to those made before it, so this order is fixed.
    desktop->capture = std::make_unique<X11Capture>(connection);
    desktop->windowServer = std::make_unique<X11WindowServer>(connection, *desktop->capture);
    desktop->applications = std::make_unique<X11Applications>(connection, ApplicationIdentity({}));
    desktop->screenCapture = std::make_unique<X11ScreenCapture>(connection, *desktop->windowServer, *desktop->applications,
        *desktop->capture);
    return desktop;
}

// Started once for every benchmark, and stopped while the application object still exists, which
// the test clients' processes need.
Desktop* desktop(benchmark::State& state)
{
    // Static, so that benchmarks after the first can still report why the start failed; a failed
    // start is not tried again.
    static QString error;
    static std::unique_ptr<Desktop> started = [] {
        auto made = startDesktop(error);
        // Post routines run from the application object's destructor. Left to static destruction,
        // the desktop would outlive that object.
        qAddPostRoutine([] { started.reset(); });
        return made;
    }();
    if (!started)
        state.SkipWithError(error.toUtf8().constData());
    return started.get();
}

// What discovery asks the X server each time: the window list with every window's facts, and the
// running applications with theirs.
void discoveryOfFiftyWindows(benchmark::State& state)
{
    // The local variable hides the function of the same name, hence the leading colons.
    Desktop* desktop = ::desktop(state);
    if (!desktop)
        return;
    for (auto _ : state) {
        const auto list = desktop->windowServer->copyWindowList(WindowListOption::all, 0);
        const auto applications = desktop->applications->runningApplications();
        if (!list || !list->array() || list->array()->size() != windowCount || applications.size() != std::size_t(clientCount)) {
            state.SkipWithError("the listing did not give the 50 windows of 10 applications");
            break;
        }
        benchmark::DoNotOptimize(applications.data());
    }
}
BENCHMARK(discoveryOfFiftyWindows)->Unit(benchmark::kMillisecond);

// One application's discovery, counted in done when it ends. The application is copied into the
// coroutine, but discovery is only referred to and must outlive it.
QCoro::Task<> discoverInto(const glassmith::WindowDiscovery& discovery, RunningApplication application, std::shared_ptr<int> done)
{
    auto pending = discovery.discoverAll(std::move(application));
    const auto found = co_await std::move(pending);
    benchmark::DoNotOptimize(found.size());
    ++*done;
}

// The window module's own discovery of every application's windows, on the production executor
// over the X11 desktop as Lumenfly wires it: the window list, the accessibility elements and the
// applications, until the last application's windows are built.
void moduleDiscoveryOfFiftyWindows(benchmark::State& state)
{
    Desktop* desktop = ::desktop(state);
    if (!desktop)
        return;
    // Supplies the platform that the X11 desktop is laid over; declared first, it outlives
    // everything built on it.
    SimDesktop others;
    auto x11 = X11Desktop::open(others.workspace(), desktop->server->displayName());
    if (!x11) {
        state.SkipWithError(x11.error().toUtf8().constData());
        return;
    }
    const Platform platform = (*x11)->over(others.platform());
    QtExecutor executor;
    glassmith::ModuleContext context(platform, executor);
    const glassmith::WindowDiscovery discovery(context, std::make_shared<glassmith::WindowRepository>(context));
    std::vector<RunningApplication> applications;
    for (const auto& application : platform.workspace.runningApplications()) {
        // This process is left out should the workspace list it, so that exactly the ten clients
        // are counted.
        if (application.pid != QCoreApplication::applicationPid())
            applications.push_back(application);
    }
    if (applications.size() != std::size_t(clientCount)) {
        state.SkipWithError("the workspace did not list the 10 applications");
        return;
    }
    for (auto _ : state) {
        // Every pass starts with nothing kept from the one before.
        state.PauseTiming();
        // The condition never holds, so this just runs the event loop for the whole limit, 20 ms
        // longer than a cached read lives. The cache's type arguments serve only to name the
        // constant.
        test::spinUntil([] { return false; }, XReadCache<int, int>::lifetime + 20ms);
        state.ResumeTiming();
        auto done = std::make_shared<int>(0);
        // Each call returns when its coroutine first suspends, and the coroutine goes on without
        // the dropped task. All ten discoveries are thus under way together and finish in the
        // event loop spun below.
        for (const auto& application : applications)
            discoverInto(discovery, application, done);
        if (!test::spinUntil([&] { return *done == clientCount; }, 20s)) {
            state.SkipWithError("discovery did not end");
            break;
        }
    }
}
// Much of the time goes in waiting, which this thread's CPU time would miss, so the wall clock is
// used.
BENCHMARK(moduleDiscoveryOfFiftyWindows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Thirty 400 × 300 windows through the screen-capture service, until the last completion.
void captureThirtyWindowsThroughTheService(benchmark::State& state)
{
    Desktop* desktop = ::desktop(state);
    if (!desktop)
        return;
    for (auto _ : state) {
        // The completions refer to these locals, so a pass must not end before all thirty have
        // run.
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t completed = 0;
        std::size_t captured = 0;
        for (std::size_t index = 0; index < capturedCount; ++index) {
            desktop->screenCapture->captureWindowImage(desktop->windows[index], [&](std::optional<QImage> image, std::optional<QString>) {
                const std::lock_guard lock(mutex);
                // Failed captures still raise completed, so the wait below ends and the shortfall
                // shows in captured.
                captured += image && image->width() == 400 && image->height() == 300 ? 1 : 0;
                // Notified with the mutex held: the waiter cannot see the full count and destroy
                // the condition variable while it is still being used here.
                if (++completed == capturedCount)
                    finished.notify_one();
            });
        }
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so completions that all came before this line
        // are not missed.
        finished.wait(lock, [&] { return completed == capturedCount; });
        if (captured != capturedCount) {
            state.SkipWithError("a window was not captured at 400 × 300");
            break;
        }
    }
}
BENCHMARK(captureThirtyWindowsThroughTheService)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same thirty, one after another on this thread, straight from the capture.
void captureThirtyWindowsDirectly(benchmark::State& state)
{
    Desktop* desktop = ::desktop(state);
    if (!desktop)
        return;
    for (auto _ : state) {
        // Each capture ends before the next begins, which makes this the baseline for what the
        // service adds or gains.
        for (std::size_t index = 0; index < capturedCount; ++index) {
            const auto image = desktop->capture->captureWindow(desktop->windows[index]);
            if (!image) {
                state.SkipWithError("a window was not captured");
                // Leaves both loops; a break would only end the inner one.
                return;
            }
            benchmark::DoNotOptimize(image->constBits());
        }
    }
}
BENCHMARK(captureThirtyWindowsDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
