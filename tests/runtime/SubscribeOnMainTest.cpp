/*
 * Sends events from a serial queue and checks that subscribeOnMain hands them over on main, in
 * order, for as long as the listener lives. The listener owns its subscription, so destroying it
 * ends the delivery. The typed suite repeats the test for the executors in test::Harnesses.
 */
#include "ExecutorHarness.h"

#include "runtime/SubscribeOnMain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace lumenfly;

namespace {

template <typename Harness>
class SubscribeOnMainTest : public ::testing::Test {
protected:
    Harness harness;
};

TYPED_TEST_SUITE(SubscribeOnMainTest, test::Harnesses, test::HarnessNames);

// Writes into itself on every event: one delivered after it is gone is a use after free.
struct Listener {
    std::vector<int> received;
    Subscription subscription;
};

TYPED_TEST(SubscribeOnMainTest, EventsFromAnyQueueArriveOnMainUntilTheOwnerGoes)
{
    auto& executor = this->harness.executor;
    Subject<int> subject;
    std::atomic<int> offMain {0};
    std::atomic<int> delivered {0};
    auto listener = std::make_unique<Listener>();
    // The callback holds a plain pointer to the listener and does not keep it alive; the
    // subscription stored in that listener has to stop the calls.
    listener->subscription = subscribeOnMain<int>(executor, subject, [&, owner = listener.get()](const int& value) {
        if (!executor.main().isCurrent())
            ++offMain;
        owner->received.push_back(value);
        ++delivered;
    });

    executor.serialQueue(QStringLiteral("sender")).post([&] {
        subject.send(1);
        subject.send(2);
    });
    ASSERT_TRUE(this->harness.runUntil([&] { return delivered.load() == 2; }));
    EXPECT_EQ(listener->received, (std::vector<int> {1, 2}));
    EXPECT_EQ(offMain.load(), 0);

    // Sent but not yet delivered: the count is still 2 when the owner goes, so the event is caught
    // halfway.
    subject.send(3);
    EXPECT_EQ(delivered.load(), 2);
    listener.reset();
    EXPECT_FALSE(subject.hasSubscribers());
    std::atomic<bool> isDrained {false};
    // Posted after the third event, this marker shows that main has had its turn.
    executor.main().post([&] { isDrained = true; });
    ASSERT_TRUE(this->harness.runUntil([&] { return isDrained.load(); }));
    EXPECT_EQ(delivered.load(), 2);
}

} // namespace
