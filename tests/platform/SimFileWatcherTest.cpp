#include "support/Printers.h"

#include "platform/sim/SimFileWatcher.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

std::vector<QString> pathsOf(const std::vector<FileTreeEvent>& events)
{
    std::vector<QString> paths;
    for (const auto& event : events)
        paths.push_back(event.path);
    return paths;
}

} // namespace

TEST(SimFileWatcher, TreeWatchesGetTheEventsBelowTheirRootsInOneBatch)
{
    SimFileWatcher watcher;
    std::vector<std::vector<FileTreeEvent>> applicationBatches;
    std::vector<std::vector<FileTreeEvent>> homeBatches;
    auto applications = watcher.watchTrees({QStringLiteral("/Applications"), QStringLiteral("/System/Applications")}, Seconds(0.2),
        [&](const std::vector<FileTreeEvent>& events) { applicationBatches.push_back(events); });
    auto home = watcher.watchTrees({QStringLiteral("/home/u/")}, Seconds(1),
        [&](const std::vector<FileTreeEvent>& events) { homeBatches.push_back(events); });
    ASSERT_TRUE(applications && home);

    watcher.deliverTreeEvents({
        {QStringLiteral("/Applications/Foo.app"), false},
        {QStringLiteral("/ApplicationsOld/Bar.app"), false},
        {QStringLiteral("/home/u/Applications"), false},
        {QStringLiteral("/System/Applications"), true},
    });

    ASSERT_EQ(applicationBatches.size(), 1u);
    EXPECT_EQ(pathsOf(applicationBatches[0]), (std::vector<QString> {QStringLiteral("/Applications/Foo.app"), QStringLiteral("/System/Applications")}))
        << "a sibling whose name only starts like a root is not below it";
    EXPECT_TRUE(applicationBatches[0][1].mustRescan);
    ASSERT_EQ(homeBatches.size(), 1u);
    EXPECT_EQ(pathsOf(homeBatches[0]), std::vector<QString> {QStringLiteral("/home/u/Applications")});

    applications->cancel();
    watcher.deliverTreeEvents({{QStringLiteral("/Applications"), false}});
    EXPECT_EQ(applicationBatches.size(), 1u);
    EXPECT_EQ(watcher.treeWatches().size(), 1u);
}

TEST(SimFileWatcher, AFolderHandlerMayEndAnotherWatchBeforeItsTurn)
{
    SimFileWatcher watcher;
    watcher.setWatchable(QStringLiteral("/gone"), false);
    EXPECT_FALSE(watcher.watchFolder(QStringLiteral("/gone/"), [] {}).has_value());

    std::optional<Subscription> second;
    int firstCalls = 0;
    int secondCalls = 0;
    auto first = watcher.watchFolder(QStringLiteral("/tmp/row"), [&] {
        ++firstCalls;
        second.reset();
    });
    second = watcher.watchFolder(QStringLiteral("/tmp/row/"), [&] { ++secondCalls; });

    watcher.changeFolder(QStringLiteral("/tmp/row"));

    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_TRUE(watcher.isWatchingFolder(QStringLiteral("/tmp/row")));
}
