#include "runtime/TaskGroup.h"

#include "runtime/Awaitables.h"

#include <mutex>

namespace lumenfly {

namespace {

std::atomic<int> runningInAllGroups {0};

// The frame keeps the callable, and with it a coroutine lambda's captures, until the task ends.
QCoro::Task<> runCounted(std::shared_ptr<std::atomic<int>> running, std::function<QCoro::Task<>(CancellationToken)> work,
    CancellationToken token)
{
    struct Ending {
        std::atomic<int>& running;
        ~Ending()
        {
            --running;
            --runningInAllGroups;
        }
    } ending {*running};
    auto task = work(std::move(token));
    co_await std::move(task);
}

} // namespace

TaskGroup::TaskGroup() : running(std::make_shared<std::atomic<int>>(0)), guard(std::make_shared<detail::OwnerGuard>()) {}

TaskGroup::~TaskGroup()
{
    // Cancelled first, so a block that watches the token can end early while this waits for it.
    // Its cancellable waits wake now, while everything they may still touch stands: a later turn
    // of their queue may never come when the owner goes at quitting.
    {
        const detail::WakeWaitersAtOnce wakeNow;
        source.cancel();
    }
    std::unique_lock lock(guard->mutex);
    guard->isGone = true;
}

int TaskGroup::runningEverywhere()
{
    return runningInAllGroups.load();
}

void TaskGroup::start(std::function<QCoro::Task<>(CancellationToken)> work)
{
    ++*running;
    ++runningInAllGroups;
    runCounted(running, std::move(work), source.token());
}

} // namespace lumenfly
