#pragma once

#include "runtime/Awaitables.h"
#include "runtime/CancellationToken.h"
#include "runtime/Executor.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Ways of running work elsewhere and waiting for it. How they differ:
// - withTimeout (WithTimeout.h): the caller stops waiting at the limit; the task runs on unowned
//   and its late result is dropped. For work that cannot be cancelled and owns nothing.
// - raceDeadline: the operation gets a token that the limit (or the caller's token) cancels, and the
//   race returns only once the operation has ended, so nothing it touches outlives the caller.
// - runOn: one block on another queue; once submitted it always runs, whatever the waiter does.
// - boundedConcurrently: child tasks, at most `limit` at a time, all ended before it returns.
// Each resumes the caller on the queue it awaited from (main when it awaited from no queue).
namespace lumenfly {

// Runs the work as one block on the queue and comes back to the queue the caller awaited from.
// Once submitted the work always runs, whatever happens to the waiting task.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> runOn(Executor& executor, Queue& queue, Work work)
{
    Queue* current = executor.currentQueue();
    Queue& home = current ? *current : executor.main();
    co_await onQueue(executor, queue);
    auto result = work();
    co_await onQueue(executor, home);
    co_return result;
}

// The operation's result when it ends before the limit, else absent. Cancelling the caller's
// token ends the race at once the same way. Either way the operation's token is cancelled and the
// race returns only once the operation has ended; a late result is dropped.
template <typename T>
QCoro::Task<std::optional<T>> raceDeadline(Executor& executor, Seconds limit,
    std::function<QCoro::Task<std::optional<T>>(CancellationToken)> operation,
    CancellationToken cancellation)
{
    CancellationSource children;
    auto isDecided = std::make_shared<std::atomic<bool>>(false);
    auto endByTimer = [isDecided, children]() mutable {
        isDecided->store(true);
        children.cancel();
    };
    Queue* current = executor.currentQueue();
    Queue& home = current ? *current : executor.main();
    const WorkItem deadline = home.after(limit, endByTimer);
    const auto onCancel = cancellation.onCancel(endByTimer);
    // Arguments are made before the co_await: GCC 12 may destroy temporaries of an awaited
    // expression twice.
    const CancellationToken token = children.token();
    auto pending = operation(token);
    auto result = co_await std::move(pending);
    deadline.cancel();
    if (isDecided->exchange(true))
        co_return std::nullopt;
    children.cancel();
    co_return result;
}

namespace concurrencyDetail {

// Values of finished children, handed to the one waiting parent on its own queue.
template <typename R>
class Completions {
public:
    explicit Completions(Executor& executor) : executor(executor) {}

    void deliver(std::optional<R> value)
    {
        std::coroutine_handle<> parent;
        Queue* queue = nullptr;
        {
            std::lock_guard lock(mutex);
            done.push_back(std::move(value));
            parent = std::exchange(waiter, {});
            queue = home;
        }
        if (parent)
            queue->post([parent] { parent.resume(); });
    }

    auto next()
    {
        struct Awaiter {
            Completions& owner;
            bool await_ready() const
            {
                std::lock_guard lock(owner.mutex);
                return !owner.done.empty();
            }
            bool await_suspend(std::coroutine_handle<> coroutine)
            {
                std::lock_guard lock(owner.mutex);
                if (!owner.done.empty())
                    return false;
                Queue* current = owner.executor.currentQueue();
                owner.home = current ? current : &owner.executor.main();
                owner.waiter = coroutine;
                return true;
            }
            std::optional<R> await_resume()
            {
                std::lock_guard lock(owner.mutex);
                auto value = std::move(owner.done.front());
                owner.done.pop_front();
                return value;
            }
        };
        return Awaiter {*this};
    }

private:
    Executor& executor;
    std::mutex mutex;
    std::deque<std::optional<R>> done;
    std::coroutine_handle<> waiter;
    Queue* home = nullptr;
};

template <typename Item, typename R>
QCoro::Task<> runChild(std::shared_ptr<Completions<R>> completions,
    std::function<QCoro::Task<std::optional<R>>(Item)> step, Item item, CancellationToken cancellation)
{
    if (cancellation.isCancelled()) {
        completions->deliver(std::nullopt);
        co_return;
    }
    auto pending = step(std::move(item));
    completions->deliver(co_await std::move(pending));
}

} // namespace concurrencyDetail

// Runs the step for every item, at most limit at a time, a new one starting as one finishes.
// The present results come in the order the children finished. Once cancelled, no child starts
// and the children already running are waited for and dropped.
template <typename Item, typename R>
QCoro::Task<std::vector<R>> boundedConcurrently(Executor& executor, std::vector<Item> items, int limit,
    std::function<QCoro::Task<std::optional<R>>(Item)> step, CancellationToken cancellation)
{
    std::vector<R> results;
    if (items.empty())
        co_return results;
    results.reserve(items.size());
    auto completions = std::make_shared<concurrencyDetail::Completions<R>>(executor);
    const std::size_t width = std::max<std::size_t>(1, std::min<std::size_t>(items.size(), std::size_t(std::max(limit, 0))));
    std::size_t running = 0;
    std::size_t next = 0;
    auto launch = [&] {
        ++running;
        concurrencyDetail::runChild<Item, R>(completions, step, items[next++], cancellation);
    };
    while (next < width && !cancellation.isCancelled())
        launch();
    while (running > 0) {
        auto value = co_await completions->next();
        --running;
        if (cancellation.isCancelled())
            break;
        if (value)
            results.push_back(std::move(*value));
        if (next < items.size())
            launch();
    }
    while (running > 0) {
        co_await completions->next();
        --running;
    }
    co_return results;
}

} // namespace lumenfly
