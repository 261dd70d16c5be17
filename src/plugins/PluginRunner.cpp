#include "plugins/PluginRunner.h"

#include "platform/ProcessLauncher.h"
#include "runtime/AppLog.h"
#include "runtime/TextRules.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {
namespace {

// Whole nanoseconds of uptime, so that a wait that ends exactly at a deadline counts as reaching it.
using Ticks = std::chrono::nanoseconds;
using namespace std::chrono_literals;

// After a SIGTERM, what is left of the group gets SIGKILL this much later.
constexpr Ticks killGrace = 500ms;
// How long output is still read after the plugin's own process ended.
constexpr Ticks readingGrace = 1s;
// What one wait lasts when only the killed plugin's end is awaited.
constexpr Ticks longestWait = 24h;

Ticks uptime(const Clock& clock)
{
    return std::chrono::round<Ticks>(clock.uptime());
}

Seconds toSeconds(Ticks ticks)
{
    return std::chrono::duration_cast<Seconds>(ticks);
}

// Decodes strictly: a single bad byte, or a character cut at the end, gives nothing.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Where a run kept only the start of a stream, the cut may split a character: that half is dropped.
QByteArray withoutCutCharacter(QByteArray bytes)
{
    qsizetype start = bytes.size();
    while (start > 0 && start > bytes.size() - 4 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return bytes;
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > bytes.size() - (start - 1))
        bytes.truncate(start - 1);
    return bytes;
}

std::optional<QString> textOf(const CapturedStream& stream)
{
    return decodeUtf8(stream.dropped > 0 ? withoutCutCharacter(stream.bytes) : stream.bytes);
}

// Everything one run needs after it started; shared by the awaiting coroutine and its watch.
struct Run {
    Run(QString file, std::unique_ptr<LaunchedProcess> process, const Clock& clock, Queue& watchers)
        : file(std::move(file))
        , process(std::move(process))
        , clock(clock)
        , watchers(watchers)
    {
    }

    QString file;
    std::unique_ptr<LaunchedProcess> process;
    const Clock& clock;
    Queue& watchers;
    Ticks deadline {};
    // Set by whoever cancels, which then wakes the watch.
    std::atomic<bool> isCancelled = false;
    std::function<void()> wakeWatch;
    Subscription onCancel;

    PluginRunResult result;
    std::coroutine_handle<> waiter;
    Queue* home = nullptr;
};

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

void logDropped(const Run& run, const CapturedStream& stream, std::int64_t limit, const char* name)
{
    if (stream.dropped > 0)
        AppLog::providers().info("plugin %{public}s: %{public}s обрезан до %lld байт, отброшено %lld",
            {fileName(run.file), name, static_cast<long long>(limit), static_cast<long long>(stream.dropped)});
}

void logNotStarted(const QString& file, const QString& reason)
{
    AppLog::providers().error("не удалось запустить плагин %{public}s: %{public}s", {file, reason});
}

// A year stands in for any longer limit, an infinite one too, so the deadline stays representable;
// a limit that is no number or negative leaves no time.
Ticks timeLimit(Seconds timeout)
{
    if (std::isnan(timeout.count()))
        return Ticks::zero();
    const double seconds = std::clamp(timeout.count(), 0.0, 365.0 * 86400);
    return std::chrono::round<Ticks>(Seconds(seconds));
}

// Posts `work`; should the queue drop it without running it, `otherwise` runs where it is dropped.
void postOrElse(Queue& queue, std::function<void()> work, std::function<void()> otherwise)
{
    struct Ticket {
        ~Ticket()
        {
            if (otherwise)
                otherwise();
        }
        std::function<void()> work;
        std::function<void()> otherwise;
    };
    auto ticket = std::make_shared<Ticket>(std::move(work), std::move(otherwise));
    queue.post([ticket] {
        ticket->otherwise = nullptr;
        ticket->work();
    });
}

void deliver(const std::shared_ptr<Run>& run)
{
    run->home->post([run] { run->waiter.resume(); });
}

// Kills what is left of the group, unless it is known to be empty.
void killRemains(LaunchedProcess& process)
{
    if (!process.exitStatus() || process.hasGroupMembersLeft())
        process.signalGroup(ProcessSignal::kill);
}

// Gives what the plugin left in its group until `killAt` to end after its SIGTERM. The process is
// let go here, where waiting for the last of the group to be reaped blocks no one.
void killLeftovers(const std::shared_ptr<Run>& run, Ticks killAt)
{
    LaunchedProcess& process = *run->process;
    for (Ticks now = uptime(run->clock); now < killAt && process.hasGroupMembersLeft(); now = uptime(run->clock))
        process.waitFor(toSeconds(killAt - now));
    killRemains(process);
    run->process.reset();
}

// Reads both streams, enforces the deadline, hands the result to the waiting coroutine, and then
// sees that nothing of the plugin's group stays behind.
void watch(const std::shared_ptr<Run>& run)
{
    LaunchedProcess& process = *run->process;
    std::optional<Ticks> endedAt;
    bool isTerminated = false;
    bool isKilled = false;
    bool isCancelled = false;
    Ticks killAt = run->deadline + killGrace;
    while (true) {
        const Ticks now = uptime(run->clock);
        // A cancelled run ends as one whose limit is now.
        if (!isCancelled && run->isCancelled) {
            isCancelled = true;
            run->deadline = std::min(run->deadline, now);
            killAt = std::min(killAt, now + killGrace);
        }
        if (!endedAt && process.exitStatus())
            endedAt = now;
        if (!isTerminated && now >= run->deadline) {
            run->result.timedOut = !isCancelled;
            process.signalGroup(ProcessSignal::terminate);
            isTerminated = true;
        }
        if (isTerminated && !isKilled && !endedAt && now >= killAt) {
            process.signalGroup(ProcessSignal::kill);
            isKilled = true;
        }
        std::optional<Ticks> readingEnds;
        if (endedAt)
            readingEnds = std::max(*endedAt, std::min(*endedAt + readingGrace, run->deadline));
        if (endedAt && !process.output().isOpen && !process.error().isOpen)
            break;
        if (readingEnds && now >= *readingEnds) {
            process.stopReading();
            break;
        }

        // Without a deadline of its own to wait for, the watch waits for the killed plugin to end.
        std::optional<Ticks> wakeAt = readingEnds;
        if (!wakeAt && !isTerminated)
            wakeAt = run->deadline;
        else if (!wakeAt && !isKilled)
            wakeAt = killAt;
        process.waitFor(toSeconds(wakeAt ? *wakeAt - now : longestWait));
    }

    run->result.exitStatus = process.exitStatus().value_or(ProcessExit {-1, false}).status;
    run->result.stdout = textOf(process.output()).value_or(QString());
    logDropped(*run, process.output(), SystemPluginRunner::outputLimit, "stdout");
    logDropped(*run, process.error(), SystemPluginRunner::errorLimit, "stderr");
    const auto errorText = textOf(process.error());
    if (errorText && !errorText->isEmpty())
        AppLog::providers().info("plugin stderr %{public}s: %{private}s", {fileName(run->file), *errorText});

    // A SIGKILL left nothing; anything else the plugin started may still run, with no one to end it.
    const bool hasLeftovers = !isKilled && process.hasGroupMembersLeft();
    if (hasLeftovers && !isTerminated)
        process.signalGroup(ProcessSignal::terminate);
    const Ticks leftoversKillAt = isTerminated ? killAt : uptime(run->clock) + killGrace;
    // Whoever gets the result finds the plugin's descriptors closed and its process reaped.
    if (!hasLeftovers)
        run->process.reset();
    deliver(run);
    if (hasLeftovers)
        postOrElse(run->watchers, [run, leftoversKillAt] { killLeftovers(run, leftoversKillAt); },
            [run] {
                killRemains(*run->process);
                run->process.reset();
            });
}

// Nothing watches the run, so it ends here: nothing of it may stay behind.
void abandon(const std::shared_ptr<Run>& run)
{
    killRemains(*run->process);
    run->process.reset();
    logNotStarted(run->file, QStringLiteral("no thread took the run"));
    run->result = PluginRunResult {QString(), false, -1};
    deliver(run);
}

class RunAwaiter {
public:
    RunAwaiter(Executor& executor, ProcessLauncher& launcher, const QString& shellPath, QString file, Seconds timeout,
        const QMap<QString, QString>& environment, CancellationToken cancellation)
        : executor(executor)
        , launcher(launcher)
        , shellPath(shellPath)
        , file(std::move(file))
        , timeout(timeout)
        , environment(environment)
        , cancellation(std::move(cancellation))
    {
    }

    bool await_ready() const { return false; }

    bool await_suspend(std::coroutine_handle<> waiter)
    {
        run = start();
        if (!run)
            return false;
        Queue* current = executor.currentQueue();
        run->home = current ? current : &executor.main();
        run->waiter = waiter;
        // Weakly, since the run holds the subscription.
        run->onCancel = cancellation.onCancel([weakRun = std::weak_ptr<Run>(run)] {
            if (const auto cancelled = weakRun.lock()) {
                cancelled->isCancelled = true;
                cancelled->wakeWatch();
            }
        });
        // The coroutine may resume, and this awaiter be gone, as soon as the watch is posted.
        const std::shared_ptr<Run> started = run;
        postOrElse(started->watchers, [started] { watch(started); }, [started] { abandon(started); });
        return true;
    }

    PluginRunResult await_resume()
    {
        if (!run)
            return PluginRunResult {QString(), false, -1};
        return std::move(run->result);
    }

private:
    std::shared_ptr<Run> start()
    {
        if (cancellation.isCancelled())
            return nullptr;
        const ProcessLaunch launch {
            .arguments = {shellPath, QStringLiteral("-l"), QStringLiteral("-c"), shellQuoted(file)},
            .workingDirectory = QFileInfo(file).absolutePath(),
            .environment = environment,
            .outputLimit = SystemPluginRunner::outputLimit,
            .errorLimit = SystemPluginRunner::errorLimit,
        };
        auto process = launcher.start(launch);
        if (!process) {
            logNotStarted(file, process.error());
            return nullptr;
        }
        auto started = std::make_shared<Run>(file, std::move(*process), executor.clock(), executor.blockingPool());
        started->deadline = uptime(executor.clock()) + timeLimit(timeout);
        started->wakeWatch = started->process->interrupter();
        return started;
    }

    Executor& executor;
    ProcessLauncher& launcher;
    const QString& shellPath;
    QString file;
    Seconds timeout;
    const QMap<QString, QString>& environment;
    CancellationToken cancellation;
    std::shared_ptr<Run> run;
};

} // namespace

SystemPluginRunner::SystemPluginRunner(Executor& executor, ProcessLauncher& launcher, QString shellPath)
    : shellPath(std::move(shellPath))
    , executor(&executor)
    , launcher(&launcher)
{
}

QCoro::Task<PluginRunResult> SystemPluginRunner::run(QString file, Seconds timeout, QMap<QString, QString> environment,
    CancellationToken cancellation) const
{
    // Copied first: the coroutine may outlive this runner.
    const QString shell = shellPath;
    Executor& home = *executor;
    ProcessLauncher& processes = *launcher;
    // Made before the co_await: GCC 12 may destroy a temporary awaiter of a co_await twice.
    RunAwaiter awaiter(home, processes, shell, std::move(file), timeout, environment, std::move(cancellation));
    co_return co_await awaiter;
}

} // namespace lumenfly
