#include "runtime/Awaitables.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>

namespace lumenfly {
namespace detail {

namespace {

thread_local int wakeAtOnceHolds = 0;

// Code outside every queue counts as main's, as a sleep begun there sleeps on main.
bool runsOnThisThread(Executor& executor, Queue& queue)
{
    if (queue.isCurrent())
        return true;
    if (executor.currentQueue() != nullptr || &queue != &executor.main())
        return false;
    const auto* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

} // namespace

WakeWaitersAtOnce::WakeWaitersAtOnce()
{
    ++wakeAtOnceHolds;
}

WakeWaitersAtOnce::~WakeWaitersAtOnce()
{
    --wakeAtOnceHolds;
}

bool WakeWaitersAtOnce::wakesAtOnce(Executor& executor, Queue& home)
{
    return wakeAtOnceHolds > 0 && runsOnThisThread(executor, home);
}

// Owned by the sleeping coroutine's frame alone. Its timer, its cancellation callback and a posted
// wake-up hold it weakly: a queue that stops with them still in it must not keep the frame alive
// through them. The first of the timer and the cancellation to claim it wakes the coroutine, the
// other does nothing.
struct SleepState : std::enable_shared_from_this<SleepState> {
    enum Outcome { pending, slept, cancelled };

    SleepState(std::coroutine_handle<> coroutine, Executor& executor, Queue& home)
        : coroutine(coroutine), executor(executor), home(home)
    {
    }

    bool claim(Outcome outcome)
    {
        int expected = pending;
        return result.compare_exchange_strong(expected, outcome);
    }

    void timerFired()
    {
        if (claim(slept))
            coroutine.resume();
    }

    void cancel()
    {
        if (!claim(cancelled))
            return;
        WorkItem pendingTimer;
        {
            std::lock_guard lock(mutex);
            pendingTimer = timer;
        }
        pendingTimer.cancel();
        if (WakeWaitersAtOnce::wakesAtOnce(executor, home)) {
            coroutine.resume();
            return;
        }
        home.post([weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->coroutine.resume();
        });
    }

    // Either may already have woken the coroutine while they were being set up.
    void keep(WorkItem newTimer, Subscription newSubscription)
    {
        {
            std::lock_guard lock(mutex);
            if (result.load() == pending) {
                timer = newTimer;
                subscription = std::move(newSubscription);
                return;
            }
        }
        newTimer.cancel();
    }

    void release()
    {
        Subscription ending;
        {
            std::lock_guard lock(mutex);
            ending = std::move(subscription);
        }
    }

    std::coroutine_handle<> coroutine;
    Executor& executor;
    Queue& home;
    std::atomic<int> result {pending};
    std::mutex mutex;
    WorkItem timer;
    Subscription subscription;
};

} // namespace detail

SleepAwaiter::SleepAwaiter(Executor& executor, Seconds duration, CancellationToken cancellation)
    : executor(executor), duration(duration), cancellation(std::move(cancellation))
{
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> coroutine)
{
    Queue* current = executor.currentQueue();
    Queue& home = current ? *current : executor.main();
    auto sleep = std::make_shared<detail::SleepState>(coroutine, executor, home);
    state = sleep;
    // From here on the coroutine may be resumed, and this awaiter gone, at any moment; `sleep`
    // keeps the state until this returns.
    const auto token = cancellation;
    const auto length = duration;
    const std::weak_ptr<detail::SleepState> weak = sleep;
    auto subscription = token.onCancel([weak] {
        if (const auto locked = weak.lock())
            locked->cancel();
    });
    auto timer = home.after(length, [weak] {
        if (const auto locked = weak.lock())
            locked->timerFired();
    });
    sleep->keep(timer, std::move(subscription));
}

bool SleepAwaiter::await_resume()
{
    if (!state)
        return false;
    state->release();
    return state->result.load() == detail::SleepState::slept;
}

void QueueHop::await_suspend(std::coroutine_handle<> coroutine)
{
    auto resume = [coroutine] { coroutine.resume(); };
    Queue* from = executor.currentQueue();
    if (from == nullptr || from == &target || from == &executor.pool()) {
        target.post(std::move(resume));
        return;
    }
    from->post([&to = target, resume] { to.post(resume); });
}

} // namespace lumenfly
