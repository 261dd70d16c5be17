#include "app/HeapTrim.h"

#include <QEvent>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <malloc.h>

namespace lumenfly {

struct HeapTrim::Checks {
    explicit Checks(Heap heap) : heap(std::move(heap)) {}

    void run()
    {
        {
            std::lock_guard lock(mutex);
            const std::size_t free = heap.freeBytes();
            // Trimmed pages still count as free; only what was freed since is there to give back.
            lowest = std::min(lowest, free);
            if (free - lowest >= trimThreshold) {
                heap.trim();
                lowest = free;
            }
        }
        isScheduled.store(false, std::memory_order_release);
    }

    const Heap heap;
    std::atomic<bool> isScheduled {false};
    std::mutex mutex;
    // Nothing trimmed yet: all that is free may be given back.
    std::size_t lowest = 0;
};

HeapTrim::HeapTrim(Executor& executor, Heap heap) : executor(executor), checks(std::make_shared<Checks>(std::move(heap)))
{
    // Whatever the loop did may have freed memory: window events, a panel closed, a search ended.
    activity = executor.onAboutToBlock([this] { scheduleCheck(); });
}

HeapTrim::~HeapTrim()
{
    activity.cancel();
    scheduled.cancel();
}

HeapTrim::Heap HeapTrim::systemHeap()
{
    return {
        .freeBytes = [] { return mallinfo2().fordblks; },
        .trim = [] { malloc_trim(0); },
    };
}

void HeapTrim::watch(QWindow& window)
{
    // Qt keeps one entry per filter, however often it is installed.
    window.installEventFilter(this);
}

bool HeapTrim::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide)
        scheduleCheck();
    return QObject::eventFilter(watched, event);
}

void HeapTrim::scheduleCheck()
{
    if (checks->isScheduled.exchange(true, std::memory_order_acq_rel))
        return;
    scheduled = executor.pool().after(checkDelay, [checks = checks] { checks->run(); });
}

} // namespace lumenfly
