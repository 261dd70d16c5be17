#include "platform/linux/LinuxFileWatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace lumenfly;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until the condition holds; the deadline only keeps a broken watcher from
// hanging the run.
bool processEventsUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10'000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

struct Batches {
    std::vector<std::vector<FileTreeEvent>> received;
    bool onMainThread = true;

    FileWatcher::TreeHandler handler()
    {
        return [this](const std::vector<FileTreeEvent>& events) {
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            received.push_back(events);
        };
    }
    bool contains(const QString& path) const
    {
        for (const auto& batch : received)
            for (const auto& event : batch)
                if (event.path == path)
                    return true;
        return false;
    }
    // Whether every change heard of was in that folder.
    bool isOnly(const QString& path) const
    {
        for (const auto& batch : received)
            for (const auto& event : batch)
                if (event.path != path)
                    return false;
        return true;
    }
    bool contains(const FileTreeEvent& wanted) const
    {
        for (const auto& batch : received)
            if (std::ranges::find(batch, wanted) != batch.end())
                return true;
        return false;
    }
};

} // namespace

TEST(LinuxFileWatcher, WatchesAFolderUntilTheHandlerDropsItsOwnToken)
{
    QTemporaryDir folder;
    LinuxFileWatcher watcher;
    EXPECT_FALSE(watcher.watchFolder(folder.filePath(QStringLiteral("missing")), [] {}).has_value());

    int calls = 0;
    std::optional<Subscription> token;
    token = watcher.watchFolder(folder.path(), [&] {
        ++calls;
        token.reset();
    });
    ASSERT_TRUE(token.has_value());

    ASSERT_TRUE(touch(folder.filePath(QStringLiteral("new.txt"))));
    EXPECT_TRUE(processEventsUntil([&] { return calls > 0; }));

    // The watcher that was signalling has stopped: a fresh watch sees the next change, the old
    // handler does not.
    int laterCalls = 0;
    auto later = watcher.watchFolder(folder.path(), [&] { ++laterCalls; });
    ASSERT_TRUE(later.has_value());
    ASSERT_TRUE(touch(folder.filePath(QStringLiteral("later.txt"))));
    EXPECT_TRUE(processEventsUntil([&] { return laterCalls > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(LinuxFileWatcherTrees, ReportsTheFolderOfEachChangeInBatches)
{
    QTemporaryDir folder;
    const QString first = folder.filePath("first");
    const QString second = folder.filePath("second");
    QDir().mkpath(first + "/existing");
    QDir().mkpath(second);
    LinuxFileWatcher watcher;
    EXPECT_FALSE(watcher.watchTrees({}, 0.05s, [](const auto&) {}).has_value());

    Batches batches;
    auto token = watcher.watchTrees({first, second, folder.filePath("missing")}, 0.05s, batches.handler());
    ASSERT_TRUE(token.has_value());

    // Both changes fall within one latency, so they arrive together.
    ASSERT_TRUE(touch(first + "/existing/a.desktop"));
    ASSERT_TRUE(touch(second + "/b.desktop"));
    ASSERT_TRUE(processEventsUntil([&] { return batches.contains(second); }));
    ASSERT_EQ(batches.received.size(), 1u);
    EXPECT_EQ(batches.received[0], (std::vector<FileTreeEvent> {{first + "/existing", false}, {second, false}}));

    // A folder made after the watch began is watched too.
    ASSERT_TRUE(QDir().mkdir(first + "/new"));
    ASSERT_TRUE(processEventsUntil([&] { return batches.contains(first); }));
    ASSERT_TRUE(touch(first + "/new/c.desktop"));
    EXPECT_TRUE(processEventsUntil([&] { return batches.contains(first + "/new"); }));
    EXPECT_TRUE(batches.onMainThread);

    token->cancel();
    const auto seen = batches.received.size();
    // A fresh watch hears the change; a cancelled one that still listened would hear it with it.
    Batches fresh;
    auto freshToken = watcher.watchTrees({second}, 0.05s, fresh.handler());
    ASSERT_TRUE(freshToken.has_value());
    ASSERT_TRUE(touch(second + "/later.desktop"));
    ASSERT_TRUE(processEventsUntil([&] { return fresh.contains(second); }));
    EXPECT_EQ(batches.received.size(), seen);
}

// The user's own application folders often appear only with the first install.
TEST(LinuxFileWatcherTrees, ARootMadeLaterIsWatchedFromThenOn)
{
    QTemporaryDir folder;
    const QString present = folder.filePath("present");
    const QString share = folder.filePath("share");
    const QString root = share + "/applications";
    ASSERT_TRUE(QDir().mkdir(present));
    LinuxFileWatcher watcher;
    Batches batches;
    auto token = watcher.watchTrees({present, root}, 0.05s, batches.handler());
    ASSERT_TRUE(token.has_value());

    // What appears on the way to the root is not a change in the tree. The kernel reports changes
    // in order, so once a later one in the tree is heard, those before it were too.
    ASSERT_TRUE(touch(folder.filePath("unrelated.txt")));
    ASSERT_TRUE(QDir().mkdir(share));
    ASSERT_TRUE(touch(present + "/later.desktop"));
    ASSERT_TRUE(processEventsUntil([&] { return batches.contains(present); }));
    EXPECT_TRUE(batches.isOnly(present));
    batches.received.clear();

    ASSERT_TRUE(QDir().mkdir(root));
    ASSERT_TRUE(processEventsUntil([&] { return batches.contains(FileTreeEvent {root, true}); }));
    ASSERT_TRUE(touch(root + "/org.example.New.desktop"));
    EXPECT_TRUE(processEventsUntil([&] { return batches.contains(FileTreeEvent {root, false}); }));
}

TEST(LinuxFileWatcherTrees, ARootThatGoesAndComesBackIsWatchedAgain)
{
    struct LossCase {
        const char* name;
        std::function<bool(const QString& root, const QString& elsewhere)> lose;
    };
    const LossCase cases[] = {
        {"deleted", [](const QString& root, const QString&) { return QDir(root).removeRecursively(); }},
        {"moved away", [](const QString& root, const QString& elsewhere) { return QDir().rename(root, elsewhere); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString root = folder.filePath("applications");
        const QString elsewhere = folder.filePath("old");
        ASSERT_TRUE(QDir().mkpath(root + "/sub"));
        LinuxFileWatcher watcher;
        Batches batches;
        auto token = watcher.watchTrees({root}, 0.05s, batches.handler());
        ASSERT_TRUE(token.has_value());

        ASSERT_TRUE(c.lose(root, elsewhere));
        ASSERT_TRUE(processEventsUntil([&] { return batches.contains(FileTreeEvent {root, true}); }));
        batches.received.clear();

        ASSERT_TRUE(QDir().mkdir(root));
        ASSERT_TRUE(processEventsUntil([&] { return batches.contains(FileTreeEvent {root, true}); }));
        batches.received.clear();
        // A folder moved away is no longer part of the tree: of a change there and a later one in
        // the tree, which the kernel reports in that order, only the later one is heard.
        if (QFileInfo(elsewhere).isDir()) {
            const QString fence = root + "/fence";
            ASSERT_TRUE(QDir().mkdir(fence));
            ASSERT_TRUE(processEventsUntil([&] { return batches.contains(FileTreeEvent {root, false}); }));
            batches.received.clear();
            ASSERT_TRUE(touch(elsewhere + "/stale.desktop"));
            ASSERT_TRUE(touch(fence + "/later.desktop"));
            ASSERT_TRUE(processEventsUntil([&] { return batches.contains(fence); }));
            EXPECT_TRUE(batches.isOnly(fence));
        }
        ASSERT_TRUE(touch(root + "/org.example.Back.desktop"));
        EXPECT_TRUE(processEventsUntil([&] { return batches.contains(FileTreeEvent {root, false}); }));
    }
}

TEST(LinuxFileWatcherTrees, LostEventsCallForARescan)
{
    QTemporaryDir folder;
    LinuxFileWatcher watcher;
    Batches batches;
    auto token = watcher.watchTrees({folder.path()}, 0.05s, batches.handler());
    ASSERT_TRUE(token.has_value());

    // More changes than the kernel queues (16384 events by default) before anything is read.
    QFile limitFile("/proc/sys/fs/inotify/max_queued_events");
    const int limit = limitFile.open(QIODevice::ReadOnly) ? limitFile.readAll().trimmed().toInt() : 16384;
    if (limit > 100'000)
        GTEST_SKIP() << "the inotify queue is too long to overflow quickly";
    for (int file = 0; file <= limit / 2; ++file)
        ASSERT_TRUE(touch(folder.filePath(QString::number(file))));

    ASSERT_TRUE(processEventsUntil([&] {
        for (const auto& batch : batches.received)
            for (const auto& event : batch)
                if (event.path == folder.path() && event.mustRescan)
                    return true;
        return false;
    }));
}
