#pragma once

#include "runtime/Clock.h"
#include "runtime/Subscription.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace lumenfly {

// A handle to work scheduled for later; cancelling it before it runs means it never runs.
class WorkItem {
public:
    WorkItem() = default;
    explicit WorkItem(std::shared_ptr<std::atomic<bool>> cancelled) : cancelledFlag(std::move(cancelled)) {}

    void cancel() const
    {
        if (cancelledFlag)
            cancelledFlag->store(true);
    }
    bool isCancelled() const { return cancelledFlag && cancelledFlag->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelledFlag;
};

// A place where work runs: the main queue, a named serial queue, the concurrent pool, or the pool
// for blocking waits.
class Queue {
public:
    virtual ~Queue() = default;

    virtual QString name() const = 0;
    virtual void post(std::function<void()> work) = 0;
    virtual WorkItem after(Seconds delay, std::function<void()> work) = 0;
    // Whether the caller is running on this queue.
    virtual bool isCurrent() const = 0;
};

// Every thread, queue and timer of the application comes from an Executor.
class Executor {
public:
    virtual ~Executor() = default;

    virtual const Clock& clock() const = 0;
    virtual Queue& main() = 0;
    // The serial queue of that name, made on first use; work on it runs one item at a time, in order.
    virtual Queue& serialQueue(const QString& name) = 0;
    // Work that may run concurrently with other pool work.
    virtual Queue& pool() = 0;
    // Work that may block for long (waiting on a process, a pipe, a device); it never holds up the
    // pool's work, nor other work here.
    virtual Queue& blockingPool() = 0;
    // The queue whose work is running on the calling thread, if any.
    virtual Queue* currentQueue() const = 0;
    // Called each time the main queue runs out of work and is about to wait for more.
    [[nodiscard]] virtual Subscription onAboutToBlock(std::function<void()> hook) = 0;
};

} // namespace lumenfly
