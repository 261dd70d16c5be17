#include "platform/Bookmark.h"
#include "providers/RowTexts.h"
#include "providers/files/BookmarkedRecords.h"
#include "support/BookmarkBytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

QString touch(const QTemporaryDir& folder, const QString& name)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
}

CustomItemData record(const QString& name, QByteArray bookmark)
{
    return {QUuid::createUuid(), std::move(bookmark), name, CustomItemData::Kind::file, {}};
}

} // namespace

// One row holding each way a bookmark can fare; only a file gone from a mounted volume may cost
// its record, and only where the row asks for that.
TEST(BookmarkedRecords, KeepsWhatMayComeBackAndRenewsWhatMoved)
{
    QTemporaryDir folder;
    const QString kept = touch(folder, QStringLiteral("kept.txt"));
    const QString moved = touch(folder, QStringLiteral("moved.txt"));
    const QString gone = touch(folder, QStringLiteral("gone.txt"));
    const QString onStick = touch(folder, QStringLiteral("stick.txt"));
    TabRow row(TabRowType::customItems);
    row.items.set({record(QStringLiteral("kept"), *makeBookmark(kept)), record(QStringLiteral("moved"), *makeBookmark(moved)),
        record(QStringLiteral("gone"), *makeBookmark(gone)), record(QStringLiteral("stick"), test::onUnmountedVolume(*makeBookmark(onStick))),
        record(QStringLiteral("foreign"), QByteArray("bplist00\x01\x02", 10))});
    const QByteArray movedBookmark = row.items.get()[1].bookmarkData;
    const QString renamed = folder.filePath(QStringLiteral("renamed.txt"));
    ASSERT_TRUE(QFile::rename(moved, renamed));
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QFile::remove(onStick));

    for (const bool removeGone : {false, true}) {
        SCOPED_TRACE(removeGone);
        const auto before = row.items.get();
        const auto resolution = resolveRecords(row, removeGone);
        ASSERT_EQ(resolution.found.size(), 2u);
        EXPECT_EQ(resolution.found[0].url, QUrl::fromLocalFile(kept));
        EXPECT_EQ(resolution.found[1].url, QUrl::fromLocalFile(renamed));
        EXPECT_NE(resolution.found[1].record.bookmarkData, movedBookmark);
        EXPECT_EQ(resolveBookmark(resolution.found[1].record.bookmarkData)->isStale, false);
        EXPECT_TRUE(resolution.changed);
        EXPECT_EQ(names(row.items.get()), removeGone ? QStringList({"kept", "moved", "stick", "foreign"})
                                                     : QStringList({"kept", "moved", "gone", "stick", "foreign"}));
        EXPECT_EQ(row.items.get().back().bookmarkData, before.back().bookmarkData) << "bytes we cannot read stay as they were";
    }
    EXPECT_FALSE(resolveRecords(row, true).changed) << "nothing left to renew or remove";
}
