#pragma once

#if defined(__SANITIZE_THREAD__)
#define LUMENFLY_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMENFLY_THREAD_SANITIZER 1
#endif
#endif
#ifdef LUMENFLY_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace lumenfly {

// Qt is not built for ThreadSanitizer, which therefore cannot see that Qt's event queue and thread
// pools hand a work item over from the thread that posts it to the thread that runs or drops it,
// nor Qt's waits for its threads. The poster releases the item; the taker acquires it.
inline void handOver([[maybe_unused]] void* workItem)
{
#ifdef LUMENFLY_THREAD_SANITIZER
    __tsan_release(workItem);
#endif
}

inline void takeOver([[maybe_unused]] void* workItem)
{
#ifdef LUMENFLY_THREAD_SANITIZER
    __tsan_acquire(workItem);
#endif
}

// Memory written inside it is taken as new to every thread: for an object that code of others reads
// before the thread it was handed to can take it over.
class UnwatchedWrites {
public:
    UnwatchedWrites()
    {
#ifdef LUMENFLY_THREAD_SANITIZER
        __tsan_ignore_thread_begin();
#endif
    }
    ~UnwatchedWrites()
    {
#ifdef LUMENFLY_THREAD_SANITIZER
        __tsan_ignore_thread_end();
#endif
    }
    UnwatchedWrites(const UnwatchedWrites&) = delete;
    UnwatchedWrites& operator=(const UnwatchedWrites&) = delete;
};

} // namespace lumenfly
