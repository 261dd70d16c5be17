#pragma once

#include "runtime/Executor.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace lumenfly {

namespace detail {

template <typename T>
using TimeoutValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Shared by the waiting coroutine, its deadline and the task, which may end on another thread:
// whichever of the deadline and the task decides first wins, the other leaves everything alone.
template <typename T>
struct TimeoutRace {
    bool decide() { return !isDecided.exchange(true); }

    std::atomic<bool> isDecided {false};
    std::coroutine_handle<> waiter;
    Queue* home = nullptr;
    WorkItem deadline;
    std::optional<TimeoutValue<T>> value;
    std::exception_ptr error;
};

// Awaits the task for the race; its handle is dropped, so it frees itself once the task ends.
template <typename T>
QCoro::Task<> relayToRace(std::shared_ptr<TimeoutRace<T>> race, QCoro::Task<T> task)
{
    std::optional<TimeoutValue<T>> value;
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            value.emplace();
        } else {
            value.emplace(co_await task);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!race->decide())
        co_return;
    race->deadline.cancel();
    race->value = std::move(value);
    race->error = error;
    race->home->post([race] { race->waiter.resume(); });
}

template <typename T>
class TimeoutAwaiter {
public:
    TimeoutAwaiter(Executor& executor, Seconds limit, std::shared_ptr<TimeoutRace<T>> race, QCoro::Task<T> task)
        : executor(executor), limit(limit), race(std::move(race)), task(std::move(task))
    {
    }

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // Once the deadline is set or the relay started, the waiter may resume and this awaiter end.
        auto shared = race;
        auto awaited = std::move(task);
        Queue* current = executor.currentQueue();
        shared->home = current ? current : &executor.main();
        shared->waiter = waiter;
        shared->deadline = shared->home->after(limit, [shared] {
            if (shared->decide())
                shared->waiter.resume();
        });
        relayToRace<T>(std::move(shared), std::move(awaited));
    }
    void await_resume() const {}

private:
    Executor& executor;
    Seconds limit;
    std::shared_ptr<TimeoutRace<T>> race;
    QCoro::Task<T> task;
};

template <typename T>
QCoro::Task<std::optional<TimeoutValue<T>>> raceAgainstDeadline(Executor& executor, Seconds limit, QCoro::Task<T> task)
{
    auto race = std::make_shared<TimeoutRace<T>>();
    co_await TimeoutAwaiter<T>(executor, limit, race, std::move(task));
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

} // namespace detail

// The task's result if it ends within the limit, nothing once the limit passes. The task runs on
// regardless and its late result is dropped. Either way the caller resumes on the queue it awaited
// from (main if none), even when the task ended elsewhere.
template <typename T>
    requires(!std::is_void_v<T>)
QCoro::Task<std::optional<T>> withTimeout(Executor& executor, Seconds limit, QCoro::Task<T> task)
{
    return detail::raceAgainstDeadline<T>(executor, limit, std::move(task));
}

// Whether the task ended within the limit.
QCoro::Task<bool> withTimeout(Executor& executor, Seconds limit, QCoro::Task<> task);

} // namespace lumenfly
