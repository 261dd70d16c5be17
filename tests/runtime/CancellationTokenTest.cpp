/*
 * Checks that a callback runs exactly once whether it is added before, during or after the cancel,
 * and that a default token stays uncancelled. The tests hold the returned subscriptions until the
 * cancel is over.
 */
#include "runtime/CancellationToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace lumenfly;

namespace {

TEST(CancellationToken, CallsEachCallbackOnce)
{
    CancellationSource source;
    const auto token = source.token();
    int first = 0, second = 0, ended = 0, late = 0;
    auto keepFirst = token.onCancel([&] { ++first; });
    auto keepSecond = token.onCancel([&] { ++second; });
    // Ending a subscription withdraws its callback only; the token stays uncancelled.
    token.onCancel([&] { ++ended; }).cancel();
    EXPECT_FALSE(token.isCancelled());

    source.cancel();
    source.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(source.isCancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(ended, 0);

    // Added after the cancel, so it is called at once.
    auto keepLate = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(CancellationToken, ADefaultTokenIsNeverCancelled)
{
    const CancellationToken token;
    bool called = false;
    auto subscription = token.onCancel([&] { called = true; });
    EXPECT_FALSE(token.isCancelled());
    EXPECT_FALSE(subscription.isActive());
    EXPECT_FALSE(called);
}

TEST(CancellationToken, CallbacksAddedWhileAnotherThreadCancelsRunExactlyOnce)
{
    CancellationSource source;
    const auto token = source.token();
    constexpr int count = 2000;
    // Atomic, as callbacks may run on the cancelling thread or on the adding one.
    std::vector<std::atomic<int>> calls(count);
    std::vector<Subscription> subscriptions;
    subscriptions.reserve(count);
    std::atomic<int> added {0};

    std::thread canceller([&] {
        // Waits for 1000 of the 2000 callbacks, so the cancel tends to land while the rest are
        // still being added.
        while (added.load() < count / 2)
            std::this_thread::yield();
        source.cancel();
    });
    for (int index = 0; index < count; ++index) {
        subscriptions.push_back(token.onCancel([&calls, index] { ++calls[index]; }));
        ++added;
    }
    canceller.join();

    for (int index = 0; index < count; ++index)
        ASSERT_EQ(calls[index].load(), 1) << "callback " << index;
}

} // namespace
