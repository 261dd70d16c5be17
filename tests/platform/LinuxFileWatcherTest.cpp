#include "platform/linux/LinuxFileWatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;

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
