#include "runtime/ClockJumpWatch.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace lumenfly {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = 10s;

bool isReadable(int descriptor)
{
    pollfd waiting {descriptor, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
}

// The real timer wakes nobody while the clock runs on: it is armed far ahead and waits for a jump.
TEST(ClockJumpWatchTest, TheKernelsTimerIsArmedForJumpsOnly)
{
    const FileDescriptor timer(ClockJumpWatch::openCancelledOnJump());
    ASSERT_TRUE(timer.isOpen());
    EXPECT_FALSE(isReadable(timer.get()));
    itimerspec armed {};
    ASSERT_EQ(::timerfd_gettime(timer.get(), &armed), 0);
    EXPECT_GT(armed.it_value.tv_sec, 100L * 365 * 24 * 3600);
    EXPECT_EQ(armed.it_interval.tv_sec, 0);
    EXPECT_EQ(armed.it_interval.tv_nsec, 0);
}

// Jumps raised between two turns of the loop are told once; the watch goes on after each.
TEST(ClockJumpWatchTest, TellsEachBurstOfJumpsOnceAndGoesOnWatching)
{
    const FileDescriptor signal(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    int told = 0;
    const ClockJumpWatch watch(::dup(signal.get()), [&] { ++told; });
    ASSERT_TRUE(watch.isWatching());
    const auto jump = [&](int times) {
        for (int time = 0; time < times; ++time) {
            const std::uint64_t one = 1;
            ASSERT_EQ(::write(signal.get(), &one, sizeof one), ssize_t(sizeof one));
        }
    };
    jump(3);
    ASSERT_TRUE(test::spinUntil([&] { return !isReadable(signal.get()); }, patience));
    EXPECT_EQ(told, 1);
    jump(1);
    ASSERT_TRUE(test::spinUntil([&] { return !isReadable(signal.get()); }, patience));
    EXPECT_EQ(told, 2);
}

} // namespace
} // namespace lumenfly
