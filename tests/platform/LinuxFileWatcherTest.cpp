#include "platform/linux/LinuxFileWatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
    EXPECT_FALSE(watcher.watchTrees({folder.filePath("missing")}, 0.05s, [](const auto&) {}).has_value());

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
    ASSERT_TRUE(touch(second + "/later.desktop"));
    QDeadlineTimer quiet(200);
    while (!quiet.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(batches.received.size(), seen);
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
