#include "TemporaryUserFolders.h"
#include "platform/Bookmark.h"
#include "providers/RowTexts.h"
#include "providers/files/BookmarkedRecords.h"
#include "runtime/ManualExecutor.h"
#include "support/BookmarkBytes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

QString touch(const QString& path)
{
    writeFile(path, {});
    return path;
}

CustomItemData record(const QString& name, QByteArray bookmark)
{
    return {QUuid::createUuid(), std::move(bookmark), name, CustomItemData::Kind::file, {}};
}

} // namespace

// One row holding each way a bookmark can fare on the main thread, where only the recorded paths
// are looked at: nothing leaves the row, a missing file keeps a tile, a volume that is not mounted
// or bytes we cannot read get none.
TEST(BookmarkedRecords, KeepsEveryRecordAndTellsWhichFilesAreMissing)
{
    TemporaryUserFolders user;
    const QString kept = touch(user.home(QStringLiteral("Documents/kept.txt")));
    const QString moved = touch(user.home(QStringLiteral("Documents/moved.txt")));
    const QString replaced = touch(user.home(QStringLiteral("Documents/replaced.txt")));
    const QString onStick = touch(user.home(QStringLiteral("Documents/stick.txt")));
    TabRow row(TabRowType::customItems);
    row.items.set({record(QStringLiteral("kept"), *makeBookmark(kept)), record(QStringLiteral("moved"), *makeBookmark(moved)),
        record(QStringLiteral("replaced"), *makeBookmark(replaced)),
        record(QStringLiteral("stick"), onUnmountedVolume(*makeBookmark(onStick))),
        record(QStringLiteral("foreign"), QByteArray("bplist00\x01\x02", 10))});
    const auto before = row.items.get();
    ASSERT_TRUE(QFile::rename(moved, user.home(QStringLiteral("Downloads/moved.txt"))));
    // An editor's safe save: a new file takes the old one's path.
    ASSERT_TRUE(QFile::remove(replaced));
    touch(replaced);
    ASSERT_TRUE(QFile::remove(onStick));

    const auto resolution = resolveRecords(row);

    ASSERT_EQ(resolution.found.size(), 3u);
    EXPECT_EQ(resolution.found[0].url, QUrl::fromLocalFile(kept));
    EXPECT_FALSE(resolution.found[0].isMissing);
    EXPECT_EQ(resolution.found[1].url, QUrl::fromLocalFile(moved)) << "where it was, until a search finds it";
    EXPECT_TRUE(resolution.found[1].isMissing);
    EXPECT_EQ(resolution.found[2].url, QUrl::fromLocalFile(replaced));
    EXPECT_FALSE(resolution.found[2].isMissing);
    EXPECT_TRUE(resolution.changed) << "the replaced file's bookmark is renewed";
    EXPECT_FALSE(resolveBookmark(row.items.get()[2].bookmarkData)->isStale);
    EXPECT_EQ(names(row.items.get()), names(before));
    EXPECT_EQ(row.items.get()[1].bookmarkData, before[1].bookmarkData);
    EXPECT_EQ(row.items.get().back().bookmarkData, before.back().bookmarkData) << "bytes we cannot read stay as they were";
    EXPECT_FALSE(resolveRecords(row).changed) << "nothing left to renew";
}

// A search runs on the pool, renews what it finds and looks for each bookmark once in its life:
// a record out of reach stays missing until the next provider looks again.
TEST(BookmarkedRecords, ASearchRenewsWhatItFindsAndLooksForEachBookmarkOnce)
{
    TemporaryUserFolders user;
    const QString moved = touch(user.home(QStringLiteral("Documents/Projects/moved.txt")));
    const QString hidden = touch(user.home(QStringLiteral("Documents/Projects/hidden.txt")));
    auto row = std::make_shared<TabRow>(TabRowType::customItems);
    row->items.set({record(QStringLiteral("moved"), *makeBookmark(moved)), record(QStringLiteral("hidden"), *makeBookmark(hidden))});
    const QString movedTo = user.home(QStringLiteral("Downloads/moved.txt"));
    ASSERT_TRUE(QFile::rename(moved, movedTo));
    // Below a hidden folder, where no search goes.
    const QString hiddenAway = user.home(QStringLiteral(".stash/hidden.txt"));
    ASSERT_TRUE(QDir().mkpath(user.home(QStringLiteral(".stash"))));
    ASSERT_TRUE(QFile::rename(hidden, hiddenAway));
    const QByteArray hiddenBookmark = row->items.get()[1].bookmarkData;

    ManualExecutor executor;
    int founds = 0;
    {
        MovedFileSearch search(executor);
        search.start(row, resolveRecords(*row), [&] { ++founds; });
        EXPECT_EQ(founds, 0) << "nothing is found on the main thread";
        executor.runUntilIdle();
        EXPECT_EQ(founds, 1);
        EXPECT_EQ(resolveBookmark(row->items.get()[0].bookmarkData, BookmarkSearch::none()),
            (Bookmark::Resolved {QUrl::fromLocalFile(movedTo), false}));
        EXPECT_EQ(row->items.get()[1].bookmarkData, hiddenBookmark);

        // Brought within reach, it is not looked for again by the same search.
        ASSERT_TRUE(QFile::rename(hiddenAway, user.home(QStringLiteral("Documents/hidden.txt"))));
        search.start(row, resolveRecords(*row), [&] { ++founds; });
        executor.runUntilIdle();
        EXPECT_EQ(founds, 1);
        EXPECT_EQ(row->items.get()[1].bookmarkData, hiddenBookmark);
    }
    MovedFileSearch next(executor);
    next.start(row, resolveRecords(*row), [&] { ++founds; });
    executor.runUntilIdle();
    EXPECT_EQ(founds, 2);
    EXPECT_EQ(resolveBookmark(row->items.get()[1].bookmarkData, BookmarkSearch::none()),
        (Bookmark::Resolved {QUrl::fromLocalFile(user.home(QStringLiteral("Documents/hidden.txt"))), false}));
}

// The user removes the record while the search runs: nothing comes back, and a search whose owner
// is gone touches nothing.
TEST(BookmarkedRecords, ASearchChangesNoRecordTheUserChangedMeanwhileNorOutlivesItsOwner)
{
    TemporaryUserFolders user;
    const QString file = touch(user.home(QStringLiteral("Documents/report.txt")));
    auto row = std::make_shared<TabRow>(TabRowType::customItems);
    row->items.set({record(QStringLiteral("report"), *makeBookmark(file))});
    ASSERT_TRUE(QFile::rename(file, user.home(QStringLiteral("Downloads/report.txt"))));
    ManualExecutor executor;
    int founds = 0;

    MovedFileSearch search(executor);
    search.start(row, resolveRecords(*row), [&] { ++founds; });
    removeRecord(*row, row->items.get().front().id);
    executor.runUntilIdle();
    EXPECT_EQ(founds, 0);
    EXPECT_TRUE(row->items.get().empty());

    row->items.set({record(QStringLiteral("again"), *makeBookmark(user.home(QStringLiteral("Downloads/report.txt"))))});
    const QByteArray bookmark = row->items.get().front().bookmarkData;
    ASSERT_TRUE(QFile::rename(user.home(QStringLiteral("Downloads/report.txt")), user.home(QStringLiteral("Documents/report.txt"))));
    {
        MovedFileSearch gone(executor);
        gone.start(row, resolveRecords(*row), [&] { ++founds; });
    }
    executor.runUntilIdle();
    EXPECT_EQ(founds, 0);
    EXPECT_EQ(row->items.get().front().bookmarkData, bookmark);
}
