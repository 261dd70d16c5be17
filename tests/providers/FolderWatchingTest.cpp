/*
 * Checks when a folder row lists its folder again: after a reported change, by retrying while no
 * watch is possible, and not at all while the panel is hidden. Showing the panel lists the folder
 * and tries to watch it; a change then schedules a listing on the fixture's executor, which runs
 * only when a test advances its virtual time. Most behaviour is driven by a simulated watcher
 * whose events the test sends itself. Two tests use the real Linux watcher, whose events need the
 * Qt event loop to run before they arrive.
 */
#include "FolderFixture.h"

#include "platform/linux/LinuxFileWatcher.h"
#include "platform/sim/SimFileWatcher.h"
#include "providers/files/FolderWatcher.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;
using namespace std::chrono_literals;

namespace {

// Counts the listings that changed what the row shows.
struct Listings {
    // The callback holds a pointer to this object, so it must stay where it was made. The count is
    // declared first so that it is set before observing starts and outlives the subscription.
    explicit Listings(FolderProvider& provider) : observation(provider.observeItems([this](const auto&) { ++count; })) {}
    int count = 0;
    Subscription observation;
};

TEST(FolderWatching, ABurstOfChangesIsListedOnceAfterTheLastOne)
{
    SimFileWatcher files;
    FolderRowFixture fixture(files);
    const QString folder = fixture.folder.path();
    auto& provider = *fixture.provider;
    provider.refresh();
    EXPECT_FALSE(files.isWatchingFolder(folder)) << "a hidden panel never watches";
    provider.overlayDidShow();
    ASSERT_TRUE(files.isWatchingFolder(folder));
    Listings listings(provider);

    // Every file is on disk before its event, so each listing would show a new row.
    for (int index = 0; index < 10; ++index) {
        ASSERT_TRUE(makeFile(folder, "file " + QByteArray::number(index), 1'700'000'000 + index));
        files.changeFolder(folder);
        // Shorter than the listing delay, so each event arrives while the listing for the previous
        // one is still pending and puts it off again.
        fixture.executor.advance(0.2s);
    }
    EXPECT_EQ(listings.count, 0);
    // The last event was 0.2 s before the loop ended, so this reaches 0.29 s after it, and the
    // next step reaches 0.31 s. The listing must fall between the two.
    fixture.executor.advance(0.09s);
    EXPECT_EQ(listings.count, 0);
    fixture.executor.advance(0.02s);
    EXPECT_EQ(listings.count, 1);
    EXPECT_EQ(provider.items().size(), 10u);
    EXPECT_FALSE(provider.isRefreshPending());
    EXPECT_TRUE(provider.isWatching());
}

TEST(FolderWatching, AnUnwatchableFolderIsListedEveryThreeSecondsUntilItCanBeWatched)
{
    SimFileWatcher files;
    FolderRowFixture fixture(files);
    const QString folder = fixture.folder.path();
    auto& provider = *fixture.provider;
    // Must be set before the panel is shown, as that is when the first watch is tried.
    files.setWatchable(folder, false);
    provider.overlayDidShow();
    EXPECT_FALSE(provider.isWatching());
    EXPECT_TRUE(provider.isRetryPending());

    ASSERT_TRUE(makeFile(folder, "first"));
    // The retry is due at 3 s: nothing is listed at 2.9 s, and the last 0.1 s brings it.
    fixture.executor.advance(2.9s);
    EXPECT_TRUE(provider.items().empty());
    fixture.executor.advance(0.1s);
    EXPECT_EQ(titles(provider.items()), QStringList({"first"}));
    EXPECT_TRUE(provider.isRetryPending());

    // Becoming watchable sends no event, so the provider finds out at its next retry, 3 s later.
    files.setWatchable(folder, true);
    fixture.executor.advance(3s);
    EXPECT_TRUE(provider.isWatching());
    EXPECT_FALSE(provider.isRetryPending());

    // Watched, nothing polls: a change the watcher did not report stays unseen.
    ASSERT_TRUE(makeFile(folder, "second"));
    fixture.executor.advance(30s);
    EXPECT_EQ(provider.items().size(), 1u);
    files.changeFolder(folder);
    fixture.executor.advance(0.3s);
    EXPECT_EQ(provider.items().size(), 2u);
}

TEST(FolderWatching, HidingThePanelDropsTheWatchAndEveryPendingListing)
{
    SimFileWatcher files;
    FolderRowFixture fixture(files);
    const QString folder = fixture.folder.path();
    QTemporaryDir missingParent;
    const QString missing = missingParent.filePath(QStringLiteral("missing"));
    auto& provider = *fixture.provider;

    struct Case {
        const char* label;
        QString path;
    };
    // The first case has a listing pending after the event, the second a retry because its folder
    // does not exist. Hiding must cancel either one.
    const Case cases[] = {{"watching", folder}, {"retrying", missing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fixture.row->folderPath = std::optional<QString>(c.path);
        provider.overlayDidShow();
        files.changeFolder(c.path);
        EXPECT_TRUE(provider.isRefreshPending() || provider.isRetryPending());
        provider.overlayDidHide();

        EXPECT_FALSE(files.isWatchingFolder(c.path));
        EXPECT_FALSE(provider.isWatching());
        EXPECT_FALSE(provider.watchedURL());
        EXPECT_EQ(provider.watchedInode(), 0u);
        // Creates the missing folder of the second case and leaves the existing one of the first
        // as it is.
        ASSERT_TRUE(QDir().mkpath(c.path));
        ASSERT_TRUE(makeFile(c.path, "made while hidden"));
        // Longer than both the listing delay and the retry delay, so work that was not cancelled
        // would have run by now.
        fixture.executor.advance(10s);
        EXPECT_TRUE(provider.items().empty()) << "nothing is listed while hidden";

        // Shown again, it lists at once and watches.
        provider.overlayDidShow();
        EXPECT_EQ(titles(provider.items()), QStringList({"made while hidden"}));
        EXPECT_TRUE(files.isWatchingFolder(c.path));
        provider.overlayDidHide();
        // Empties the folder and then the row, since the next case expects no tiles while the
        // panel is hidden.
        ASSERT_TRUE(QFile::remove(c.path + QStringLiteral("/made while hidden")));
        provider.refresh();
    }
}

TEST(FolderWatching, PendingWorkOutlivingItsProviderDoesNothing)
{
    SimFileWatcher files;
    auto fixture = std::make_unique<FolderRowFixture>(files);
    const QString folder = fixture->folder.path();
    fixture->provider->overlayDidShow();
    files.changeFolder(folder);
    ASSERT_TRUE(fixture->provider->isRefreshPending());
    // Only the provider goes; the executor and the watcher live on, so both can still try to reach
    // it. The test passes if the advance and the event below run without touching the destroyed
    // provider.
    fixture->provider.reset();
    EXPECT_FALSE(files.isWatchingFolder(folder));
    fixture->executor.advance(5s);
    files.changeFolder(folder);
}

TEST(FolderWatcher, AFolderThatCannotBeWatchedHasNoSourceAndNeverCalls)
{
    QTemporaryDir root;
    const QString missing = root.filePath(QStringLiteral("missing"));
    const QString plainFile = root.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(makeFile(root.path(), "plain"));
    LinuxFileWatcher files;
    int calls = 0;
    for (const QString& path : {missing, plainFile}) {
        SCOPED_TRACE(path.toStdString());
        // The watcher lives for one pass only and is gone before the folder is made below.
        FolderWatcher watcher(files, QUrl::fromLocalFile(path), [&] { ++calls; });
        EXPECT_FALSE(watcher.source);
    }
    // The path now becomes a real folder with a file in it. Events from a leftover watch would be
    // delivered by the event loop, so it is run once before the count is checked.
    ASSERT_TRUE(QDir().mkdir(missing));
    ASSERT_TRUE(makeFile(missing, "late"));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

// Real inotify: the folder is deleted while watched and made again. Only the waits for the
// kernel's events spin the event loop; the listing delays run on virtual time.
TEST(FolderWatching, WatchingResumesAfterTheFolderIsDeletedAndMadeAgain)
{
    LinuxFileWatcher files;
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Downloads"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(makeFile(folder, "before"));
    // The row uses the given folder instead of the fixture's own temporary one, because this test
    // has to delete it and make it again.
    FolderRowFixture fixture(files, folder);
    auto& provider = *fixture.provider;
    provider.overlayDidShow();
    ASSERT_EQ(titles(provider.items()), QStringList({"before"}));
    ASSERT_TRUE(provider.isWatching());

    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The pending listing cannot run while this waits, because virtual time stands still, so the
    // state being waited for cannot slip past.
    ASSERT_TRUE(spinUntil([&] { return provider.isRefreshPending(); }, 10s));
    fixture.executor.advance(FolderProvider::refreshDelay);
    EXPECT_TRUE(provider.items().empty());
    EXPECT_FALSE(provider.accessDenied());
    // The watch belonged to the deleted folder, so the failed listing drops it and falls back to
    // retrying.
    EXPECT_FALSE(provider.isWatching());
    EXPECT_TRUE(provider.isRetryPending());

    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(makeFile(folder, "after"));
    // No event can announce the new folder, so it is the retry that finds it, lists it and watches
    // it.
    fixture.executor.advance(FolderProvider::retryDelay);
    EXPECT_EQ(titles(provider.items()), QStringList({"after"}));
    ASSERT_TRUE(provider.isWatching());
    EXPECT_FALSE(provider.isRetryPending());
    EXPECT_NE(provider.watchedInode(), 0u);

    // The new folder's changes arrive through its own watch.
    ASSERT_TRUE(makeFile(folder, "later", 1'800'000'000));
    ASSERT_TRUE(spinUntil([&] { return provider.isRefreshPending(); }, 10s));
    fixture.executor.advance(FolderProvider::refreshDelay);
    EXPECT_EQ(titles(provider.items()), QStringList({"later", "after"}));
}

} // namespace
