#pragma once

#include "runtime/Awaitables.h"
#include "runtime/CancellationToken.h"
#include "runtime/Executor.h"

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumenfly {

// Awaits a system call that answers once through a completion, possibly at once or on another
// thread: the coroutine resumes with the answer on the queue it awaited from (main from none).
template <typename Answer>
class [[nodiscard]] CompletionAwaiter {
public:
    using Deliver = std::function<void(Answer)>;

    CompletionAwaiter(Executor& executor, std::function<void(Deliver)> request)
        : executor(executor), request(std::move(request))
    {
    }

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> coroutine)
    {
        Queue* current = executor.currentQueue();
        Queue* home = current ? current : &executor.main();
        // Posted even when the answer comes at once, so the caller never resumes inside the call.
        request([answer = answer, home, coroutine](Answer value) {
            *answer = std::move(value);
            home->post([coroutine] { coroutine.resume(); });
        });
    }
    Answer await_resume() { return std::move(**answer); }

private:
    Executor& executor;
    std::function<void(Deliver)> request;
    std::shared_ptr<std::optional<Answer>> answer = std::make_shared<std::optional<Answer>>();
};

namespace detail {

// Owned by the waiting frame alone; the completion and the cancellation hold it weakly, and the
// first of them to claim it wakes the coroutine.
template <typename Answer>
struct CompletionState : std::enable_shared_from_this<CompletionState<Answer>> {
    CompletionState(std::coroutine_handle<> coroutine, Executor& executor, Queue& home)
        : coroutine(coroutine), executor(executor), home(home)
    {
    }

    void answered(Answer answer)
    {
        if (isClaimed.exchange(true))
            return;
        value = std::move(answer);
        isAnswered.store(true, std::memory_order_release);
        wakeInTurn();
    }

    void cancel()
    {
        const bool wakesNow = WakeWaitersAtOnce::wakesAtOnce(executor, home);
        if (isClaimed.exchange(true)) {
            // Answered, but the turn that would deliver it may never come when the owner goes.
            if (wakesNow && isAnswered.load(std::memory_order_acquire))
                wake();
            return;
        }
        if (wakesNow)
            wake();
        else
            wakeInTurn();
    }

    void wake()
    {
        if (!isWoken.exchange(true))
            coroutine.resume();
    }

    void wakeInTurn()
    {
        home.post([weak = this->weak_from_this()] {
            if (const auto self = weak.lock())
                self->wake();
        });
    }

    // The cancellation may already have woken the coroutine while it was being set up.
    void keep(Subscription newSubscription)
    {
        std::lock_guard lock(mutex);
        if (!isClaimed.load())
            subscription = std::move(newSubscription);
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
    std::atomic<bool> isClaimed {false};
    std::atomic<bool> isAnswered {false};
    std::atomic<bool> isWoken {false};
    std::optional<Answer> value;
    std::mutex mutex;
    Subscription subscription;
};

} // namespace detail

// The same, for a wait its owner may end: the answer, or nothing when the token is cancelled first
// (at once if already cancelled, and then nothing is asked). A late answer is dropped.
template <typename Answer>
class [[nodiscard]] CancellableCompletion {
public:
    using Deliver = std::function<void(Answer)>;

    CancellableCompletion(Executor& executor, std::function<void(Deliver)> request, CancellationToken cancellation)
        : executor(executor), request(std::move(request)), cancellation(std::move(cancellation))
    {
    }

    bool await_ready() const { return cancellation.isCancelled(); }
    void await_suspend(std::coroutine_handle<> coroutine)
    {
        Queue* current = executor.currentQueue();
        Queue& home = current ? *current : executor.main();
        auto waiting = std::make_shared<detail::CompletionState<Answer>>(coroutine, executor, home);
        state = waiting;
        // From here on the coroutine may be resumed, and this awaiter gone, at any moment; `waiting`
        // and the copies keep what the rest needs.
        const std::weak_ptr<detail::CompletionState<Answer>> weak = waiting;
        const auto token = cancellation;
        const auto ask = request;
        auto subscription = token.onCancel([weak] {
            if (const auto locked = weak.lock())
                locked->cancel();
        });
        waiting->keep(std::move(subscription));
        if (waiting->isClaimed.load())
            return;
        ask([weak](Answer answer) {
            if (const auto locked = weak.lock())
                locked->answered(std::move(answer));
        });
    }
    std::optional<Answer> await_resume()
    {
        if (!state)
            return std::nullopt;
        state->release();
        return std::move(state->value);
    }

private:
    Executor& executor;
    std::function<void(Deliver)> request;
    CancellationToken cancellation;
    std::shared_ptr<detail::CompletionState<Answer>> state;
};

} // namespace lumenfly
