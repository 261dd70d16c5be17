#pragma once

#include "runtime/CancellationToken.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <type_traits>

namespace lumenfly {

namespace detail {

// Lets a block on another queue use the owner: blocks hold it shared, the group's end exclusively.
struct OwnerGuard {
    std::shared_mutex mutex;
    bool isGone = false;
};

} // namespace detail

// The tasks an object started, held by it as its last member (so it ends first): destroying the
// group cancels them all. Those in a cancellable wait (a sleep, a cancellable completion) on a queue
// of the destroying thread wake inside the destructor, so they end even if that queue never turns
// again; the others wake on their own queue.
// Rule: a task checks its token after every co_await and, once cancelled, returns without touching
// its owner; off the owner's thread it reaches the owner only through a guarded() block.
class TaskGroup {
public:
    TaskGroup();
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Cancelled when the group is destroyed; hand it to the work the owner awaits itself, too.
    CancellationToken token() const { return source.token(); }

    // Runs the work at once with the group's token. The group keeps the callable until its task
    // ends, so a coroutine lambda's captures stay valid.
    void start(std::function<QCoro::Task<>(CancellationToken)> work);

    // Tasks started here that have not ended yet.
    int runningTasks() const { return running->load(); }
    // Tasks of every group that have not ended yet: a quitting application turns its loop until
    // the ones its end cancelled are done.
    static int runningEverywhere();

    // The block, callable from any queue, run only while the group stands: it returns the block's
    // result (whether it ran, for a void block), or nothing once the group is gone. The group's
    // destructor waits for a block in flight, so keep blocks short and never end the owner in one.
    template <typename Block>
    auto guarded(Block block) const
    {
        return [guard = guard, block = std::move(block)]() mutable {
            std::shared_lock lock(guard->mutex);
            if constexpr (std::is_void_v<std::invoke_result_t<Block&>>) {
                if (guard->isGone)
                    return false;
                block();
                return true;
            } else {
                using Result = std::invoke_result_t<Block&>;
                if (guard->isGone)
                    return std::optional<Result>();
                return std::optional<Result>(block());
            }
        };
    }

private:
    CancellationSource source;
    std::shared_ptr<std::atomic<int>> running;
    std::shared_ptr<detail::OwnerGuard> guard;
};

} // namespace lumenfly
