#include "runtime/QtExecutor.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace lumenfly {
namespace {

class WorkEvent final : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(type()), work(std::move(work)) {}

    static QEvent::Type type()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }

    std::function<void()> work;
};

// Runs posted work on the thread it lives in; Qt delivers posted events to one receiver in order.
class Receiver final : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != WorkEvent::type())
            return QObject::event(event);
        static_cast<WorkEvent*>(event)->work();
        return true;
    }
};

class PoolWork final : public QRunnable {
public:
    explicit PoolWork(std::function<void()> work) : work(std::move(work)) {}

    void run() override
    {
        work();
    }

private:
    std::function<void()> work;
};

// Which executor's queue runs work on this thread right now.
struct RunningWork {
    const void* executor = nullptr;
    Queue* queue = nullptr;
};
thread_local RunningWork runningWork;

class RunningScope {
public:
    RunningScope(const void* executor, Queue* queue) : previous(std::exchange(runningWork, {executor, queue})) {}
    ~RunningScope() { runningWork = previous; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    RunningWork previous;
};

int timerMilliseconds(Seconds delay)
{
    // Rounded up, so a timer never fires before its time.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    return static_cast<int>(std::clamp<decltype(milliseconds)>(milliseconds, 0, INT_MAX));
}

} // namespace

struct QtExecutor::Impl {
    class QtQueue;
    class ThreadQueue;
    class PoolQueue;

    Impl();
    ~Impl();

    void deliver(Receiver* receiver, std::function<void()> work);
    void startOn(QThreadPool& threads, std::function<void()> work);
    WorkItem schedule(Queue& target, Seconds delay, std::function<void()> work);
    // On the timer thread.
    void armTimer();
    void runDue();
    std::function<void()> running(Queue* queue, std::function<void()> work) const;

    SystemClock clock;
    QThread* const mainThread;

    // Posts hold it shared while handing work over; shutdown takes it once to refuse new work,
    // so nothing reaches a receiver after its thread has been stopped.
    mutable std::shared_mutex closingMutex;
    std::atomic<bool> isClosed {false};

    std::unique_ptr<ThreadQueue> mainQueue;
    QThread timerThread;
    Receiver* timerReceiver = nullptr;
    // Work waiting for its time, soonest first, under one Qt timer: Qt walks all of a thread's
    // timers to start or stop one, and an open panel's tiles keep thousands of waits.
    struct Waiting {
        Queue* target;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> work;
    };
    std::mutex waitingMutex;
    std::multimap<std::chrono::steady_clock::time_point, Waiting> waiting;
    // How many were waiting after cancelled work was last given up.
    std::size_t sweptSize = 0;
    // Made on the timer thread, a child of its receiver.
    QTimer* waitTimer = nullptr;
    QThreadPool threadPool;
    std::unique_ptr<PoolQueue> poolQueue;
    // Never short of a thread, so one blocking wait never holds up another.
    QThreadPool blockingThreads;
    std::unique_ptr<PoolQueue> blockingQueue;

    struct SerialQueue {
        std::unique_ptr<QThread> thread;
        std::unique_ptr<ThreadQueue> queue;
    };
    std::mutex serialMutex;
    std::map<QString, SerialQueue> serialQueues;

    SubscriberList<> aboutToBlockHooks;
};

class QtExecutor::Impl::QtQueue : public Queue {
public:
    QtQueue(Impl& owner, QString name) : owner(owner), queueName(std::move(name)) {}

    QString name() const override { return queueName; }
    WorkItem after(Seconds delay, std::function<void()> work) override
    {
        return owner.schedule(*this, delay, std::move(work));
    }

protected:
    Impl& owner;

private:
    QString queueName;
};

// The main queue or a serial queue: work runs in order on one thread's event loop.
class QtExecutor::Impl::ThreadQueue final : public QtQueue {
public:
    ThreadQueue(Impl& owner, QString name, QThread* thread) : QtQueue(owner, std::move(name)), thread(thread)
    {
        receiver = new Receiver;
        receiver->moveToThread(thread);
        // A worker's receiver dies on its own thread as the thread ends, taking undelivered work with it.
        if (thread != owner.mainThread)
            QObject::connect(thread, &QThread::finished, receiver, &QObject::deleteLater);
    }
    ~ThreadQueue() override
    {
        // A worker that ran has already taken its receiver along; the main thread and a worker
        // never started (asked for during shutdown) leave it to us.
        if (!thread->isFinished())
            delete receiver;
    }

    void post(std::function<void()> work) override { owner.deliver(receiver, owner.running(this, std::move(work))); }
    bool isCurrent() const override { return QThread::currentThread() == thread; }

    QObject* context() const { return receiver; }

private:
    QThread* thread;
    Receiver* receiver;
};

class QtExecutor::Impl::PoolQueue final : public QtQueue {
public:
    PoolQueue(Impl& owner, QString name, QThreadPool& threads) : QtQueue(owner, std::move(name)), threads(threads) {}

    void post(std::function<void()> work) override { owner.startOn(threads, owner.running(this, std::move(work))); }
    bool isCurrent() const override { return runningWork.executor == &owner && runningWork.queue == this; }

private:
    QThreadPool& threads;
};

QtExecutor::Impl::Impl() : mainThread(QCoreApplication::instance()->thread())
{
    mainQueue = std::make_unique<ThreadQueue>(*this, QStringLiteral("main"), mainThread);
    poolQueue = std::make_unique<PoolQueue>(*this, QStringLiteral("pool"), threadPool);
    blockingThreads.setMaxThreadCount(std::numeric_limits<int>::max());
    blockingQueue = std::make_unique<PoolQueue>(*this, QStringLiteral("blocking"), blockingThreads);

    timerThread.setObjectName(QStringLiteral("lumenfly.timers"));
    timerReceiver = new Receiver;
    timerReceiver->moveToThread(&timerThread);
    // Pending timers are children of the receiver, so they end with it on their own thread.
    QObject::connect(&timerThread, &QThread::finished, timerReceiver, &QObject::deleteLater);
    timerThread.start();

    QObject::connect(QAbstractEventDispatcher::instance(mainThread), &QAbstractEventDispatcher::aboutToBlock,
        mainQueue->context(), [this] { aboutToBlockHooks.notify(); });
}

QtExecutor::Impl::~Impl()
{
    {
        std::unique_lock lock(closingMutex);
        isClosed = true;
    }
    timerThread.quit();
    timerThread.wait();

    threadPool.clear();
    blockingThreads.clear();
    threadPool.waitForDone();
    blockingThreads.waitForDone();

    // Taken out under the lock but joined without it: work on a worker may still ask for a queue.
    std::map<QString, SerialQueue> stopping;
    {
        std::lock_guard lock(serialMutex);
        stopping.swap(serialQueues);
    }
    for (auto& [name, serial] : stopping)
        serial.thread->quit();
    for (auto& [name, serial] : stopping)
        serial.thread->wait();
    stopping.clear();

    // Drops the main thread's undelivered work and the about-to-block connection.
    mainQueue.reset();
}

void QtExecutor::Impl::deliver(Receiver* receiver, std::function<void()> work)
{
    std::shared_lock lock(closingMutex);
    if (!isClosed) {
        QCoreApplication::postEvent(receiver, new WorkEvent(std::move(work)));
    }
}

void QtExecutor::Impl::startOn(QThreadPool& threads, std::function<void()> work)
{
    std::shared_lock lock(closingMutex);
    if (!isClosed) {
        threads.start(new PoolWork(std::move(work)));
    }
}

std::function<void()> QtExecutor::Impl::running(Queue* queue, std::function<void()> work) const
{
    return [this, queue, work = std::move(work)] {
        // Work already queued when shutdown began is dropped too, not just work posted after.
        if (isClosed.load())
            return;
        RunningScope scope(this, queue);
        work();
    };
}

WorkItem QtExecutor::Impl::schedule(Queue& target, Seconds delay, std::function<void()> work)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Checked again when the work is about to run, since cancelling may come after the timer fired.
    auto unlessCancelled = [cancelled, work = std::move(work)] {
        if (!cancelled->load())
            work();
    };
    const int milliseconds = timerMilliseconds(delay);
    if (milliseconds == 0) {
        target.post(std::move(unlessCancelled));
        return WorkItem(cancelled);
    }
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool isSoonest = false;
    {
        std::lock_guard lock(waitingMutex);
        // Cancelled work gives its place up now and then, so that it never piles up.
        if (waiting.size() >= 2 * std::max<std::size_t>(sweptSize, 64)) {
            std::erase_if(waiting, [](const auto& entry) { return entry.second.cancelled->load(); });
            sweptSize = waiting.size();
        }
        const auto placed = waiting.emplace(due, Waiting {&target, cancelled, std::move(unlessCancelled)});
        isSoonest = placed == waiting.begin();
    }
    if (isSoonest)
        deliver(timerReceiver, [this] { armTimer(); });
    return WorkItem(cancelled);
}

void QtExecutor::Impl::armTimer()
{
    if (!waitTimer) {
        waitTimer = new QTimer(timerReceiver);
        waitTimer->setSingleShot(true);
        waitTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(waitTimer, &QTimer::timeout, timerReceiver, [this] { runDue(); });
    }
    std::optional<std::chrono::steady_clock::time_point> soonest;
    {
        std::lock_guard lock(waitingMutex);
        if (!waiting.empty())
            soonest = waiting.begin()->first;
    }
    if (!soonest) {
        waitTimer->stop();
        return;
    }
    waitTimer->start(timerMilliseconds(*soonest - std::chrono::steady_clock::now()));
}

void QtExecutor::Impl::runDue()
{
    std::vector<Waiting> due;
    {
        std::lock_guard lock(waitingMutex);
        const auto end = waiting.upper_bound(std::chrono::steady_clock::now());
        for (auto entry = waiting.begin(); entry != end; ++entry)
            due.push_back(std::move(entry->second));
        waiting.erase(waiting.begin(), end);
    }
    for (Waiting& work : due) {
        if (!work.cancelled->load())
            work.target->post(std::move(work.work));
    }
    armTimer();
}

QtExecutor::QtExecutor() : impl(std::make_unique<Impl>())
{
    Q_ASSERT(QThread::currentThread() == impl->mainThread);
}

QtExecutor::~QtExecutor()
{
    Q_ASSERT(QThread::currentThread() == impl->mainThread);
}

const Clock& QtExecutor::clock() const
{
    return impl->clock;
}

Queue& QtExecutor::main()
{
    return *impl->mainQueue;
}

Queue& QtExecutor::serialQueue(const QString& name)
{
    std::lock_guard lock(impl->serialMutex);
    auto& serial = impl->serialQueues[name];
    if (!serial.queue) {
        serial.thread = std::make_unique<QThread>();
        serial.thread->setObjectName(name);
        serial.queue = std::make_unique<Impl::ThreadQueue>(*impl, name, serial.thread.get());
        std::shared_lock closing(impl->closingMutex);
        // A queue asked for during shutdown exists but never runs anything.
        if (!impl->isClosed)
            serial.thread->start();
    }
    return *serial.queue;
}

Queue& QtExecutor::pool()
{
    return *impl->poolQueue;
}

Queue& QtExecutor::blockingPool()
{
    return *impl->blockingQueue;
}

Queue* QtExecutor::currentQueue() const
{
    if (QThread::currentThread() == impl->mainThread)
        return impl->mainQueue.get();
    if (runningWork.executor == impl.get())
        return runningWork.queue;
    return nullptr;
}

Subscription QtExecutor::onAboutToBlock(std::function<void()> hook)
{
    return impl->aboutToBlockHooks.add(std::move(hook));
}

} // namespace lumenfly
