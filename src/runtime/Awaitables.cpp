#include "runtime/Awaitables.h"

#include <atomic>
#include <mutex>

namespace lumenfly {
namespace detail {

// Shared by the sleeping coroutine, its timer and its cancellation callback; the first of the
// timer and the cancellation to claim it wakes the coroutine, the other does nothing.
struct SleepState {
    enum Outcome { pending, slept, cancelled };

    SleepState(std::coroutine_handle<> coroutine, Queue& home) : coroutine(coroutine), home(home) {}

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

    void cancel(const std::shared_ptr<SleepState>& self)
    {
        if (!claim(cancelled))
            return;
        WorkItem pendingTimer;
        {
            std::lock_guard lock(mutex);
            pendingTimer = timer;
        }
        pendingTimer.cancel();
        home.post([self] { self->coroutine.resume(); });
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
    auto sleep = std::make_shared<detail::SleepState>(coroutine, home);
    state = sleep;
    // From here on the coroutine may be resumed, and this awaiter gone, at any moment.
    const auto token = cancellation;
    const auto length = duration;
    auto subscription = token.onCancel([sleep] { sleep->cancel(sleep); });
    auto timer = home.after(length, [sleep] { sleep->timerFired(); });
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
