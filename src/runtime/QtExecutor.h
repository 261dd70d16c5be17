#pragma once

#include "runtime/Executor.h"

#include <memory>

namespace lumenfly {

// The application's queues on Qt: main is the GUI thread, each serial queue has a worker thread
// of its own, the pool is a QThreadPool, blocking work has a QThreadPool of its own that grows
// whenever all its threads are busy, and timers wait on a thread of their own. Make and destroy it
// on the GUI thread while the QCoreApplication exists. Work still pending when it is destroyed is
// dropped; work already running is waited for, blocking work included.
class QtExecutor final : public Executor {
public:
    QtExecutor();
    ~QtExecutor() override;
    QtExecutor(const QtExecutor&) = delete;
    QtExecutor& operator=(const QtExecutor&) = delete;

    const Clock& clock() const override;
    Queue& main() override;
    Queue& serialQueue(const QString& name) override;
    Queue& pool() override;
    Queue& blockingPool() override;
    Queue* currentQueue() const override;
    [[nodiscard]] Subscription onAboutToBlock(std::function<void()> hook) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace lumenfly
