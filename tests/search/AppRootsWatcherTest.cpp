#include "SearchFixtures.h"

#include "platform/sim/SimFileWatcher.h"
#include "runtime/AppLog.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;
using namespace std::chrono_literals;

namespace {

const QStringList macRoots {"/Applications", "/System/Applications", "/System/Applications/Utilities", "/Users/u/Applications"};

// An index over the mac roots (which do not exist here) that counts its scans.
struct WatchedIndex {
    WatchedIndex()
    {
        std::vector<QUrl> roots;
        for (const auto& root : macRoots)
            roots.push_back(QUrl::fromLocalFile(root));
        index = AppIndex::create(executor, files, roots, std::make_shared<FakeRunningApps>(), [this](const std::vector<QUrl>&) {
            ++scans;
            return std::vector<AppIndex::InstalledApp> {};
        });
    }

    void deliver(const QString& path, bool mustRescan = false)
    {
        files.deliverTreeEvents({{path, mustRescan}});
        executor.runUntilIdle();
    }

    ManualExecutor executor;
    SimFileWatcher files;
    int scans = 0;
    std::shared_ptr<AppIndex> index;
};

} // namespace

TEST(AppRootsWatcher, OnlyChangesThatCanAddOrReplaceABundleAreRelevant)
{
    struct RelevanceCase {
        const char* path;
        bool isRelevant;
    };
    const RelevanceCase cases[] = {
        {"/Applications", true},
        {"/Applications/", true},
        {"/Applications/Foo.app", true},
        {"/Applications/Foo.app/Contents", true},
        {"/Applications/Foo.app/Contents/Resources", false},
        {"/Applications/Games/Chess.app/Contents", true},
        {"/Applications/Foo.app/Plugins.app/Contents", false},
        {"/Applications/Games/Chess.app", false},
        {"/Applications/Games", true},
        {"/Applications/Foo.APP/Contents", true},
        // Too deep for the second root, directly in the third.
        {"/System/Applications/Utilities/Foo.app", true},
        {"/System/Applications/Games/Old", false},
        {"/ApplicationsOld/Foo.app/Contents/Resources", true},
        {"/Users", true},
        {"/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AppIndex::isRelevantChange(c.path, macRoots), c.isRelevant);
    }
    EXPECT_TRUE(AppIndex::isRelevantChange("/Applications/Foo.app/Contents/Resources", {}));
}

TEST(AppRootsWatcher, RescansOnceTheFoldersAreQuiet)
{
    WatchedIndex watched;
    ASSERT_EQ(watched.files.treeWatches().size(), 1u);
    EXPECT_EQ(watched.files.treeWatches()[0].roots, macRoots);
    EXPECT_DOUBLE_EQ(watched.files.treeWatches()[0].latency.count(), 0.2);

    // Three relevant batches 0.3 s apart: one rescan, 0.5 s after the third.
    for (int batch = 0; batch < 3; ++batch) {
        if (batch > 0)
            watched.executor.advance(0.3s);
        watched.deliver("/Applications");
    }
    watched.executor.advance(0.49s);
    EXPECT_EQ(watched.scans, 0);
    watched.executor.advance(0.01s);
    EXPECT_EQ(watched.scans, 1);

    // An irrelevant batch neither rescans nor cancels the pending rescan.
    watched.deliver("/Applications/Foo.app/Contents");
    watched.executor.advance(0.3s);
    watched.deliver("/Applications/Foo.app/Contents/Resources");
    watched.executor.advance(0.2s);
    EXPECT_EQ(watched.scans, 2);
    watched.deliver("/Applications/Foo.app/Contents/Resources");
    watched.executor.advance(5s);
    EXPECT_EQ(watched.scans, 2);

    // Lost events call for a rescan wherever they were.
    watched.deliver("/Applications/Foo.app/Contents/Resources", true);
    watched.executor.advance(0.5s);
    EXPECT_EQ(watched.scans, 3);

    // A rescan still pending when the index goes does not run.
    watched.deliver("/Applications");
    watched.index.reset();
    watched.executor.advance(5s);
    EXPECT_EQ(watched.scans, 3);
}

TEST(AppRootsWatcher, AnIndexThatCannotWatchSaysSoAndStillScans)
{
    LogCaptureSink log;
    ScopedLogSink installed(log);
    ManualExecutor executor;
    SimFileWatcher files;
    files.setTreesWatchable(false);
    auto index = AppIndex::create(executor, files, {}, std::make_shared<FakeRunningApps>(), [](const std::vector<QUrl>&) {
        return std::vector<AppIndex::InstalledApp> {{QUrl::fromLocalFile("/a/Notes.app"), std::nullopt, "Notes", 0, 1, "/a/Notes.app"}};
    });
    EXPECT_TRUE(log.contains(AppLog::search().category, LogType::error, "FSEvents stream did not start, app roots are not watched"));

    index->reload();
    executor.runUntilIdle();
    EXPECT_EQ(index->apps().size(), 1u);
}
