/*
 * Runs all queues on one thread against a clock that moves only when told to. Work enters through
 * a Lane and waits in `posted` when it is ready at once, or in `timers` when it has a delay.
 * Timers that fall due move to `dueTimers`, and runOne takes the earlier front of the two ready
 * queues. The public advance, runUntilIdle and runUntil are loops around runOne that differ in
 * when they let the clock jump to the next timer. A DriveScope guards each of them against being
 * entered again from running work.
 */
#include "runtime/ManualExecutor.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <thread>
#include <utility>

namespace lumenfly {
namespace {

using Nanoseconds = std::chrono::nanoseconds;

// Whole nanoseconds, so that ten steps of 0.1 s land exactly on a timer set for 1 s.
Nanoseconds toTicks(Seconds duration)
{
    // A negative duration counts as zero, so the clock cannot run backwards and no timer is set in
    // the past.
    return std::max(Nanoseconds::zero(), std::chrono::round<Nanoseconds>(duration));
}

Seconds toSeconds(Nanoseconds ticks)
{
    return std::chrono::duration_cast<Seconds>(ticks);
}

// 2024-01-01 00:00:00 UTC.
constexpr Nanoseconds wallTimeAtStart = std::chrono::seconds(1704067200);
constexpr Nanoseconds monotonicAtStart = std::chrono::seconds(1000);

} // namespace

WallTime ManualClock::now() const
{
    return WallTime(std::chrono::duration_cast<WallTime::duration>(wallTimeAtStart + continuousTime));
}

Seconds ManualClock::continuous() const
{
    return toSeconds(monotonicAtStart + continuousTime);
}

Seconds ManualClock::uptime() const
{
    return toSeconds(monotonicAtStart + uptimeTime);
}

void ManualClock::advance(Seconds duration)
{
    const auto ticks = toTicks(duration);
    continuousTime += ticks;
    uptimeTime += ticks;
}

void ManualClock::sleepMachine(Seconds duration)
{
    continuousTime += toTicks(duration);
}

struct ManualExecutor::Impl {
    class Lane;
    class DriveScope;
    class CurrentLane;
    struct Work {
        // Borrowed: lanes are never removed while the Impl lives, so queued work can keep a plain
        // pointer.
        Lane* lane;
        std::function<void()> run;
        // Null for plain posts, which cannot be cancelled. For scheduled work the flag is shared
        // with the WorkItem handed to the caller.
        std::shared_ptr<std::atomic<bool>> cancelled;
        // The uptime at which it was posted or fell due.
        Nanoseconds readyAt;

        bool isCancelled() const { return cancelled && cancelled->load(); }
    };

    Impl();

    void enqueue(Lane* lane, std::function<void()>&& run, std::shared_ptr<std::atomic<bool>>&& cancelled);
    WorkItem schedule(Lane* lane, Seconds delay, std::function<void()> run);
    void moveClockTo(Nanoseconds uptime);
    bool hasDueTimer() const;
    void releaseFirstTimer();
    void releaseDueTimers();
    bool runOne();
    void runReady();

    std::thread::id owningThread = std::this_thread::get_id();
    ManualClock clock;
    std::unique_ptr<Lane> mainLane;
    std::unique_ptr<Lane> poolLane;
    std::unique_ptr<Lane> blockingLane;
    std::map<QString, std::unique_ptr<Lane>> serialLanes;

    // Ready work waits in two runs, each in order of readiness already, and runOne merges them:
    // posts carry the clock's reading when posted, and a timer set later falls due after those
    // released before it.
    std::deque<Work> posted;
    std::deque<Work> dueTimers;
    // Keyed by due time, then by sequence number, so timers due at the same instant keep the order
    // in which they were scheduled.
    std::map<std::pair<Nanoseconds, std::uint64_t>, Work> timers;
    std::uint64_t nextSequence = 0;
    // Main-lane work in `posted` and `dueTimers` together, cancelled items included, but not
    // timers still waiting. Code that moves work into or out of those queues must keep it exact,
    // because the about-to-block hooks wait for it to reach zero.
    std::size_t readyOnMain = 0;

    Lane* current = nullptr;
    bool isDriving = false;
    // Remembers that main-lane work has run since the hooks last did, so that work on other lanes
    // alone does not set them off.
    bool hasRunOnMainSinceBlocking = false;
    SubscriberList<> aboutToBlockHooks;
};

class ManualExecutor::Impl::Lane final : public Queue {
public:
    Lane(Impl& owner, QString name) : owner(owner), laneName(std::move(name)) {}

    QString name() const override { return laneName; }
    void post(std::function<void()> work) override { owner.enqueue(this, std::move(work), nullptr); }
    WorkItem after(Seconds delay, std::function<void()> work) override
    {
        return owner.schedule(this, delay, std::move(work));
    }
    bool isCurrent() const override { return owner.current == this; }

private:
    Impl& owner;
    QString laneName;
};

// Marks the executor as driven for one call; a call made from inside its own work does nothing,
// because running other work there would break the one-at-a-time order of the lanes.
class ManualExecutor::Impl::DriveScope {
public:
    explicit DriveScope(Impl& owner) : owner(owner), isNested(owner.isDriving)
    {
        Q_ASSERT(std::this_thread::get_id() == owner.owningThread);
        if (isNested)
            qWarning("ManualExecutor: driven from inside its own work; ignored");
        owner.isDriving = true;
    }
    ~DriveScope()
    {
        // Only the outermost scope clears the flag; a nested one would otherwise mark the executor
        // as free while its work is still running.
        if (!isNested)
            owner.isDriving = false;
    }
    DriveScope(const DriveScope&) = delete;
    DriveScope& operator=(const DriveScope&) = delete;

    bool isNestedCall() const { return isNested; }

private:
    Impl& owner;
    bool isNested;
};

// Makes a lane the current one for a scope and puts the former one back at the end, even when the
// work throws.
class ManualExecutor::Impl::CurrentLane {
public:
    CurrentLane(Impl& owner, Lane* lane) : owner(owner), previous(std::exchange(owner.current, lane)) {}
    ~CurrentLane() { owner.current = previous; }
    CurrentLane(const CurrentLane&) = delete;
    CurrentLane& operator=(const CurrentLane&) = delete;

private:
    Impl& owner;
    Lane* previous;
};

ManualExecutor::Impl::Impl()
    : mainLane(std::make_unique<Lane>(*this, QStringLiteral("main")))
    , poolLane(std::make_unique<Lane>(*this, QStringLiteral("pool")))
    , blockingLane(std::make_unique<Lane>(*this, QStringLiteral("blocking")))
{
}

void ManualExecutor::Impl::enqueue(Lane* lane, std::function<void()>&& run, std::shared_ptr<std::atomic<bool>>&& cancelled)
{
    Q_ASSERT(std::this_thread::get_id() == owningThread);
    if (lane == mainLane.get())
        ++readyOnMain;
    posted.emplace_back(lane, std::move(run), std::move(cancelled), clock.uptimeTime);
}

WorkItem ManualExecutor::Impl::schedule(Lane* lane, Seconds delay, std::function<void()> run)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const auto ticks = toTicks(delay);
    // Without a delay the work is simply next in line, behind what is already posted.
    if (ticks == Nanoseconds::zero()) {
        // The flag is copied because enqueue takes it over, while the WorkItem returned below
        // still needs it.
        enqueue(lane, std::move(run), std::shared_ptr(cancelled));
    } else {
        const auto dueAt = clock.uptimeTime + ticks;
        // With uptime at 5 s and a delay of 2 s the work is due at 7 s. Time the machine sleeps
        // does not bring that closer.
        timers.emplace(std::pair(dueAt, nextSequence++), Work {lane, std::move(run), cancelled, dueAt});
    }
    return WorkItem(cancelled);
}

void ManualExecutor::Impl::moveClockTo(Nanoseconds uptime)
{
    // Work may already have moved the clock past the time asked for; the clock then stays where it
    // is.
    if (uptime <= clock.uptimeTime)
        return;
    // Both readings move by the same step, not to the same value, since continuous time runs ahead
    // of uptime after sleepMachine.
    const auto step = uptime - clock.uptimeTime;
    clock.uptimeTime += step;
    clock.continuousTime += step;
}

// Apart from the release itself, so that the check after every work item stays cheap.
inline bool ManualExecutor::Impl::hasDueTimer() const
{
    return !timers.empty() && timers.begin()->first.first <= clock.uptimeTime;
}

void ManualExecutor::Impl::releaseFirstTimer()
{
    // Taking the node out of the map lets the work be moved instead of copied.
    auto node = timers.extract(timers.begin());
    if (node.mapped().lane == mainLane.get())
        ++readyOnMain;
    dueTimers.push_back(std::move(node.mapped()));
}

inline void ManualExecutor::Impl::releaseDueTimers()
{
    while (hasDueTimer())
        releaseFirstTimer();
}

// Takes one item off the ready queues and runs it unless it was cancelled. A cancelled item still
// returns true, because more may be waiting behind it; false means that nothing was ready.
bool ManualExecutor::Impl::runOne()
{
    // A timer due at the very time of a post was set before the clock got there, so it goes first.
    const bool isTimerNext = !dueTimers.empty() && (posted.empty() || dueTimers.front().readyAt <= posted.front().readyAt);
    // For example, a timer due at 3 s runs before work posted at 3 s or 4 s, but after work posted
    // at 2 s.
    auto& source = isTimerNext ? dueTimers : posted;
    if (source.empty())
        return false;
    // The item leaves its queue and the count before it runs, so what it posts is counted
    // separately. If the last main item posts another to main, readyOnMain is 1 afterwards and the
    // hooks wait for that one too.
    Work work = std::move(source.front());
    source.pop_front();
    const bool isMain = work.lane == mainLane.get();
    if (isMain)
        --readyOnMain;

    if (!work.isCancelled()) {
        CurrentLane scope(*this, work.lane);
        work.run();
        hasRunOnMainSinceBlocking = hasRunOnMainSinceBlocking || isMain;
    }
    // A hung call moves the clock inside its work; what fell due meanwhile goes ahead of the work
    // posted after it, as it would on real threads.
    releaseDueTimers();

    // The hooks run as main-lane work once that lane has nothing ready, even if its last item was
    // cancelled. Work that a hook posts to main brings the hooks round again after it has run.
    if (hasRunOnMainSinceBlocking && readyOnMain == 0) {
        hasRunOnMainSinceBlocking = false;
        CurrentLane scope(*this, mainLane.get());
        aboutToBlockHooks.notify();
    }
    return true;
}

void ManualExecutor::Impl::runReady()
{
    // The clock may have been moved directly through manualClock() since the last drive, so timers
    // can be due before the first item runs.
    releaseDueTimers();
    while (runOne()) {
    }
}

ManualExecutor::ManualExecutor() : impl(std::make_unique<Impl>()) {}

ManualExecutor::~ManualExecutor() = default;

const Clock& ManualExecutor::clock() const
{
    return impl->clock;
}

ManualClock& ManualExecutor::manualClock()
{
    return impl->clock;
}

Queue& ManualExecutor::main()
{
    return *impl->mainLane;
}

Queue& ManualExecutor::serialQueue(const QString& name)
{
    // The same name gives the same lane each time. Lanes are held by pointer, so references given
    // out earlier stay valid as the map grows.
    auto& lane = impl->serialLanes[name];
    if (!lane)
        lane = std::make_unique<Impl::Lane>(*impl, name);
    return *lane;
}

Queue& ManualExecutor::pool()
{
    return *impl->poolLane;
}

Queue& ManualExecutor::blockingPool()
{
    return *impl->blockingLane;
}

Queue* ManualExecutor::currentQueue() const
{
    // Null while no work item or hook is running.
    return impl->current;
}

Subscription ManualExecutor::onAboutToBlock(std::function<void()> hook)
{
    return impl->aboutToBlockHooks.add(std::move(hook));
}

void ManualExecutor::advance(Seconds duration)
{
    Impl::DriveScope scope(*impl);
    if (scope.isNestedCall())
        return;
    // Fixed before any work runs, so time that work itself spends on the clock counts towards the
    // duration instead of adding to it.
    const auto target = impl->clock.uptimeTime + toTicks(duration);
    impl->runReady();
    while (!impl->timers.empty() && impl->timers.begin()->first.first <= target) {
        // From 10 s, advancing by 5 s with timers at 12 s and 14 s runs each with the clock at its
        // own time and ends at 15 s. The first timer is looked up anew each round because work may
        // have scheduled an earlier one.
        impl->moveClockTo(impl->timers.begin()->first.first);
        impl->runReady();
    }
    impl->moveClockTo(target);
}

void ManualExecutor::runUntilIdle()
{
    Impl::DriveScope scope(*impl);
    if (scope.isNestedCall())
        return;
    impl->runReady();
}

bool ManualExecutor::runUntil(const std::function<bool()>& isDone, Seconds limit)
{
    Impl::DriveScope scope(*impl);
    if (scope.isNestedCall())
        return isDone();
    const auto deadline = impl->clock.uptimeTime + toTicks(limit);
    impl->releaseDueTimers();
    // Asked before each item, so the run stops right after the item that fulfils the condition and
    // leaves the rest queued.
    while (!isDone()) {
        if (impl->runOne())
            continue;
        // With no timer left, waiting could change nothing, so this gives up without moving the
        // clock to the limit.
        if (impl->timers.empty())
            return false;
        const auto nextTimer = impl->timers.begin()->first.first;
        if (nextTimer > deadline) {
            // The condition may depend on the clock, so it is asked once more at the deadline. A
            // timer due exactly then still runs, as only later ones end up here.
            impl->moveClockTo(deadline);
            return isDone();
        }
        impl->moveClockTo(nextTimer);
        impl->releaseDueTimers();
    }
    return true;
}

} // namespace lumenfly
