#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <type_traits>

namespace lumenfly::test {

// Long enough for any loaded machine; only a hang reaches it.
inline constexpr std::chrono::seconds readerPatience {60};

// Runs `work` on the calling thread, where the objects it touches belong, and gives what it
// returns. A reader stuck on a special file can be neither stopped nor left behind: past the bound
// a watchdog ends the test program at once with a failure that names the test, rather than
// letting it hang the suite.
template<typename Work>
std::invoke_result_t<Work&> withinBound(Work work)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool isDone = false;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, readerPatience, [&] { return isDone; }))
            return;
        std::fprintf(stderr, "%s.%s: still reading after %lld s, stuck on a file that is not a regular file\n",
            test ? test->test_suite_name() : "?", test ? test->name() : "?", static_cast<long long>(readerPatience.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    });
    // Also when the work throws.
    struct Finish {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& isDone;
        std::thread& watchdog;
        ~Finish()
        {
            {
                const std::lock_guard lock(mutex);
                isDone = true;
            }
            changed.notify_all();
            watchdog.join();
        }
    } finish {mutex, changed, isDone, watchdog};
    return work();
}

} // namespace lumenfly::test
