#pragma once

#include "runtime/CancellationToken.h"
#include "runtime/Executor.h"

#include <coroutine>
#include <memory>

// What QCoro::Task coroutines await to wait, change queues and observe cancellation.
//
// QCoro resumes a coroutine that awaits a task on the thread where that task ended, so a task
// that moves to another queue should come back before it ends (or its caller moves on from
// wherever it is resumed). A move leaves only after the current turn of the queue it leaves:
// QCoro 0.8 registers the awaiting coroutine without a lock, and the caller of a task does so in
// that same turn, before the task can end on another thread. The pool has no turns, so tasks that
// change queues are awaited from main or from a serial queue.

namespace lumenfly {

namespace detail {
struct SleepState;

// Held on a thread while a task group ends: a cancellable wait that the end cancels wakes at once
// when this thread runs the wait's queue, not in a later turn, which never comes when the owner is
// among the last things to go before that queue stops.
class WakeWaitersAtOnce {
public:
    WakeWaitersAtOnce();
    ~WakeWaitersAtOnce();
    WakeWaitersAtOnce(const WakeWaitersAtOnce&) = delete;
    WakeWaitersAtOnce& operator=(const WakeWaitersAtOnce&) = delete;

    // Whether a wait on that queue, cancelled on this thread now, wakes at once.
    static bool wakesAtOnce(Executor& executor, Queue& home);
};
} // namespace detail

// Waits for a duration on the queue the coroutine runs on (main if none) and resumes there.
// Yields true when the full time passed, false when cancelled first (at once if already cancelled).
class [[nodiscard]] SleepAwaiter {
public:
    SleepAwaiter(Executor& executor, Seconds duration, CancellationToken cancellation);

    bool await_ready() const { return cancellation.isCancelled(); }
    void await_suspend(std::coroutine_handle<> coroutine);
    bool await_resume();

private:
    Executor& executor;
    Seconds duration;
    CancellationToken cancellation;
    std::shared_ptr<detail::SleepState> state;
};

// Continues on the target queue. It always suspends, even when already there, so what follows
// runs in a turn of its own whichever queue the coroutine came from.
class [[nodiscard]] QueueHop {
public:
    QueueHop(Executor& executor, Queue& target) : executor(executor), target(target) {}

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> coroutine);
    void await_resume() const {}

private:
    Executor& executor;
    Queue& target;
};

inline SleepAwaiter sleepFor(Executor& executor, Seconds duration, CancellationToken cancellation = {})
{
    return SleepAwaiter(executor, duration, std::move(cancellation));
}

inline QueueHop onQueue(Executor& executor, Queue& queue)
{
    return QueueHop(executor, queue);
}

inline QueueHop resumeOnMain(Executor& executor)
{
    return QueueHop(executor, executor.main());
}

} // namespace lumenfly
