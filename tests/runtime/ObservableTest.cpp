/*
 * Checks three ways of telling listeners about something: a value that reports its changes, a
 * plain stream of events, and notifications sent by name. Each registration hands back a token,
 * and delivery ends when it is cancelled or, as shown for Subject, goes out of scope. Delivery
 * happens inside the sending call, so the tests read their local results right after it.
 */
#include "runtime/NotificationCenter.h"
#include "runtime/Observable.h"
#include "runtime/Subject.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumenfly;

TEST(Observable, NotifiesOnlyOnARealChange)
{
    Observable<int> value(1);
    std::vector<int> seen;
    auto token = value.observe([&](const int& v) { seen.push_back(v); });

    // set tells whether the value changed, and assignment follows the same check: 1 to 1 and 2 to
    // 2 stay silent. The starting value is not reported on observing either.
    EXPECT_FALSE(value.set(1));
    EXPECT_TRUE(value.set(2));
    value = 2;
    value = 3;
    EXPECT_EQ(seen, (std::vector<int> {2, 3}));
}

TEST(Observable, UsesTheCallersEquality)
{
    // Case-insensitive equality: a change of case alone is no change.
    Observable<QString> name(QStringLiteral("Tab"),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; });
    int calls = 0;
    auto token = name.observe([&](const QString&) { ++calls; });

    name = QStringLiteral("TAB");
    EXPECT_EQ(calls, 0);
    // A value judged equal is not stored, so the old spelling stays.
    EXPECT_EQ(name.get(), QStringLiteral("Tab"));
    name = QStringLiteral("Row");
    EXPECT_EQ(calls, 1);
}

TEST(Subject, SubscriptionEndsWithItsToken)
{
    Subject<int> events;
    std::vector<int> first, second;
    auto keep = events.subscribe([&](const int& e) { first.push_back(e); });
    {
        auto shortLived = events.subscribe([&](const int& e) { second.push_back(e); });
        events.send(1);
    }
    events.send(2);
    keep.cancel();
    events.send(3);

    EXPECT_EQ(first, (std::vector<int> {1, 2}));
    EXPECT_EQ(second, (std::vector<int> {1}));
    EXPECT_FALSE(events.hasSubscribers());
}

TEST(Subject, ASubscriberEndedDuringDeliveryIsNotCalledAgain)
{
    Subject<int> events;
    Subscription second;
    int secondCalls = 0;
    // Captures second by reference because it is filled only on the next line. This subscriber is
    // called first and ends the other before its turn in the same delivery.
    auto first = events.subscribe([&](const int&) { second.cancel(); });
    second = events.subscribe([&](const int&) { ++secondCalls; });

    events.send(1);
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, DeliversByNameWithUserInfo)
{
    NotificationCenter center;
    std::vector<QString> received;
    // A post without user info has no "row" string, so value_or supplies the dash.
    auto token = center.addObserver(QStringLiteral("lumenFly.advanceSelection"),
        [&](const PValue& info) { received.push_back(info["row"].toString().value_or(QStringLiteral("-"))); });

    center.post(QStringLiteral("lumenFly.advanceSelection"), PValue::Dictionary {{QStringLiteral("row"), QStringLiteral("r1")}});
    center.post(QStringLiteral("lumenFly.activateSelection"));
    center.post(QStringLiteral("lumenFly.advanceSelection"));
    token.cancel();
    center.post(QStringLiteral("lumenFly.advanceSelection"));

    EXPECT_EQ(received, (std::vector<QString> {QStringLiteral("r1"), QStringLiteral("-")}));
}
