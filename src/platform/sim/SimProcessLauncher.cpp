#include "platform/sim/SimProcessLauncher.h"

#include "runtime/ManualExecutor.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <utility>

namespace lumenfly {
namespace {

using Nanoseconds = std::chrono::nanoseconds;

// Whole nanoseconds, as the manual clock counts, so a wait lands exactly on a scripted moment.
Nanoseconds ticks(Seconds duration)
{
    return std::chrono::round<Nanoseconds>(duration);
}

} // namespace

struct SimProcessLauncher::State {
    ProcessLaunch launch;
    Script script;
    ManualClock* clock = nullptr;
    Nanoseconds startedAt {};

    std::size_t nextWrite = 0;
    std::optional<ProcessExit> exit;
    std::vector<bool> isMemberRunning;
    CapturedStream output;
    CapturedStream error;
    std::vector<SentSignal> signalsSent;
    bool isReleased = false;
    // Something changed that no wait has returned for yet.
    bool hasNews = false;

    Nanoseconds elapsed() const { return ticks(clock->uptime()) - startedAt; }

    bool isLeaderRunning() const { return !exit.has_value(); }

    int membersLeft() const { return static_cast<int>(std::ranges::count(isMemberRunning, true)); }

    // A stream stays open while someone who holds it runs.
    void closeStreamsWithoutWriters()
    {
        bool isHeld = isLeaderRunning();
        for (std::size_t index = 0; index < isMemberRunning.size(); ++index)
            isHeld = isHeld || (isMemberRunning[index] && script.leftBehind[index].holdsOutput);
        if (!isHeld && (output.isOpen || error.isOpen)) {
            output.isOpen = error.isOpen = false;
            hasNews = true;
        }
    }

    void write(const Write& write)
    {
        CapturedStream& stream = write.stream == Stream::output ? output : error;
        if (!stream.isOpen)
            return;
        const std::int64_t limit = write.stream == Stream::output ? launch.outputLimit : launch.errorLimit;
        const auto room = static_cast<qsizetype>(std::max<std::int64_t>(0, limit - stream.bytes.size()));
        const qsizetype kept = std::min(room, write.bytes.size());
        stream.bytes.append(write.bytes.left(kept));
        stream.dropped += write.bytes.size() - kept;
        hasNews = true;
    }

    // The next moment at which the script changes anything, if there is one.
    std::optional<Nanoseconds> nextEvent() const
    {
        std::optional<Nanoseconds> next;
        if (nextWrite < script.writes.size() && (output.isOpen || error.isOpen))
            next = ticks(script.writes[nextWrite].at);
        if (isLeaderRunning() && script.exitsAt)
            next = std::min(next.value_or(Nanoseconds::max()), ticks(*script.exitsAt));
        return next;
    }

    // Lets everything due by now happen; at one moment, writes come before the exit.
    void catchUp()
    {
        const Nanoseconds now = elapsed();
        while (nextWrite < script.writes.size() && ticks(script.writes[nextWrite].at) <= now)
            write(script.writes[nextWrite++]);
        if (isLeaderRunning() && script.exitsAt && ticks(*script.exitsAt) <= now)
            end(ProcessExit {script.exitCode, false});
    }

    void end(ProcessExit how)
    {
        exit = how;
        hasNews = true;
        closeStreamsWithoutWriters();
    }

    void signal(ProcessSignal signal)
    {
        catchUp();
        signalsSent.push_back({std::chrono::duration_cast<Seconds>(elapsed()), signal});
        const bool isKill = signal == ProcessSignal::kill;
        if (isLeaderRunning() && (isKill || !script.ignoresTerminate))
            end(ProcessExit {isKill ? SIGKILL : SIGTERM, true});
        for (std::size_t index = 0; index < isMemberRunning.size(); ++index) {
            if (isKill || !script.leftBehind[index].ignoresTerminate)
                isMemberRunning[index] = false;
        }
        closeStreamsWithoutWriters();
    }
};

class SimProcessLauncher::Handle final : public LaunchedProcess {
public:
    explicit Handle(std::shared_ptr<State> state) : state(std::move(state)) {}

    ~Handle() override
    {
        if (state->isLeaderRunning())
            state->signal(ProcessSignal::kill);
        state->output.isOpen = state->error.isOpen = false;
        state->isReleased = true;
    }

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    void waitFor(Seconds timeout) override
    {
        Q_ASSERT(state->clock);
        if (isInterrupted->exchange(false))
            return;
        state->catchUp();
        if (std::exchange(state->hasNews, false))
            return;
        const Nanoseconds now = state->elapsed();
        const Nanoseconds until = now + std::max(Nanoseconds::zero(), std::chrono::ceil<Nanoseconds>(timeout));
        const Nanoseconds wakeAt = std::min(until, state->nextEvent().value_or(Nanoseconds::max()));
        state->clock->advance(std::chrono::duration_cast<Seconds>(wakeAt - now));
        state->catchUp();
        state->hasNews = false;
    }

    void stopReading() override
    {
        state->catchUp();
        state->output.isOpen = state->error.isOpen = false;
    }

    const CapturedStream& output() const override { return state->output; }
    const CapturedStream& error() const override { return state->error; }

    std::optional<ProcessExit> exitStatus() override
    {
        state->catchUp();
        return state->exit;
    }

    void signalGroup(ProcessSignal signal) override { state->signal(signal); }

    bool hasGroupMembersLeft() override
    {
        state->catchUp();
        return state->membersLeft() > 0;
    }

    std::function<void()> interrupter() override
    {
        return [flag = isInterrupted] { *flag = true; };
    }

private:
    std::shared_ptr<State> state;
    std::shared_ptr<std::atomic<bool>> isInterrupted = std::make_shared<std::atomic<bool>>(false);
};

std::expected<std::unique_ptr<LaunchedProcess>, QString> SimProcessLauncher::start(const ProcessLaunch& launch)
{
    if (startFailure)
        return std::unexpected(*startFailure);
    Q_ASSERT(clock);
    auto state = std::make_shared<State>();
    state->launch = launch;
    state->script = script;
    std::ranges::stable_sort(state->script.writes, {}, [](const Write& write) { return ticks(write.at); });
    state->clock = clock;
    state->startedAt = ticks(clock->uptime());
    state->isMemberRunning.assign(script.leftBehind.size(), true);
    processes.push_back(state);
    return std::make_unique<Handle>(std::move(state));
}

std::vector<SimProcessLauncher::Started> SimProcessLauncher::started() const
{
    std::vector<Started> records;
    for (const auto& state : processes)
        records.push_back({state->launch, state->signalsSent, state->isLeaderRunning(), state->membersLeft(), state->isReleased});
    return records;
}

} // namespace lumenfly
