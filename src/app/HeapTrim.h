#pragma once

#include "runtime/Executor.h"
#include "runtime/Subscription.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>

class QWindow;

namespace lumenfly {

// Gives heap memory that glibc keeps after it was freed back to the system, once there is enough
// of it to pay for the trim. A desktop that loses many windows, or a panel that hides, frees
// pictures and views, but glibc keeps their pages for allocations that may never come. A trim
// takes each arena's lock in turn and advises the kernel page by page, which stalls every
// processor's mappings: so the free heap is looked at on the pool a while after the main loop has
// been busy (at most once per checkDelay), and trimmed only when it has grown by trimThreshold
// since it was last trimmed or last seen at its lowest. Main thread only; the executor outlives it.
class HeapTrim : public QObject {
public:
    struct Heap {
        // The bytes the allocator holds free; any thread.
        std::function<std::size_t()> freeBytes;
        std::function<void()> trim;
    };

    static constexpr Seconds checkDelay {2};
    static constexpr std::size_t trimThreshold = 8 * 1024 * 1024;

    explicit HeapTrim(Executor& executor, Heap heap = systemHeap());
    ~HeapTrim() override;

    // Watching a window again changes nothing.
    void watch(QWindow& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Checks;

    static Heap systemHeap();
    void scheduleCheck();

    Executor& executor;
    // Shared with a check that may be running on the pool as this goes.
    std::shared_ptr<Checks> checks;
    WorkItem scheduled;
    Subscription activity;
};

} // namespace lumenfly
