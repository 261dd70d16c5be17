#pragma once

#include "runtime/Executor.h"

#include <coroutine>
#include <functional>
#include <memory>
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

} // namespace lumenfly
