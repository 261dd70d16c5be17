#include "platform/Bookmark.h"
#include "support/BookmarkBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

class BookmarkTest : public testing::Test {
protected:
    QString make(const char* name, const QByteArray& contents = "x")
    {
        const QString path = folder.filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(BookmarkTest, ResolvesToTheFileItWasMadeFor)
{
    const QString path = make("report.txt");
    const auto bookmark = makeBookmark(path);
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(resolveBookmark(*bookmark), (Bookmark::Resolved {QUrl::fromLocalFile(path), false}));
    EXPECT_EQ(makeBookmark(folder.path()).has_value(), true) << "folders are bookmarked too";
    EXPECT_FALSE(makeBookmark(folder.filePath(QStringLiteral("absent"))));
    EXPECT_FALSE(makeBookmark(QString()));
}

TEST_F(BookmarkTest, FollowsARenameWithinItsFolderAndSaysItIsStale)
{
    const QString path = make("draft.txt");
    const auto bookmark = makeBookmark(path);
    const QString renamed = folder.filePath(QStringLiteral("final.txt"));
    ASSERT_TRUE(QFile::rename(path, renamed));
    EXPECT_EQ(resolveBookmark(*bookmark), (Bookmark::Resolved {QUrl::fromLocalFile(renamed), true}));

    // Another file now at the recorded path is found there, and the bookmark is stale.
    make("draft.txt");
    EXPECT_EQ(resolveBookmark(*bookmark), (Bookmark::Resolved {QUrl::fromLocalFile(path), true}));

    QFile::remove(path);
    QFile::remove(renamed);
    EXPECT_EQ(resolveBookmark(*bookmark), std::unexpected(Bookmark::Failure::gone));
}

// A deleted file's inode number goes to the next file made; that file is not the one recorded.
TEST_F(BookmarkTest, AnotherFileWithTheSameInodeNumberIsNotTakenForTheRecordedOne)
{
    const QString newcomer = make("unrelated-download.zip");
    QByteArray bookmark = *makeBookmark(newcomer);
    constexpr qsizetype birthOffset = 5 + 2 * 8;
    if (qFromLittleEndian<qint64>(bookmark.constData() + birthOffset) == 0)
        GTEST_SKIP() << "this file system keeps no birth times";
    // As if recorded for a file born earlier under another name, since deleted.
    qToLittleEndian(qFromLittleEndian<qint64>(bookmark.constData() + birthOffset) - 1'000'000'000, bookmark.data() + birthOffset);
    bookmark.replace(QFile::encodeName(newcomer), QFile::encodeName(folder.filePath(QStringLiteral("report.pdf"))));
    EXPECT_EQ(resolveBookmark(bookmark), std::unexpected(Bookmark::Failure::gone));
}

TEST_F(BookmarkTest, AFileOnAVolumeThatIsNotMountedIsNotGone)
{
    const QString path = make("on-stick.txt");
    const QByteArray unmounted = test::onUnmountedVolume(*makeBookmark(path));
    EXPECT_EQ(resolveBookmark(unmounted), (Bookmark::Resolved {QUrl::fromLocalFile(path), true}))
        << "the path still names a file, found there";
    QFile::remove(path);
    EXPECT_EQ(resolveBookmark(unmounted), std::unexpected(Bookmark::Failure::volumeUnavailable));

    const QByteArray underMissingFolders = test::onUnmountedVolume(*makeBookmark(make("x.txt")))
                                               .replace(QFile::encodeName(folder.path()).constData(), "/media/absent-stick/photos");
    EXPECT_EQ(resolveBookmark(underMissingFolders), std::unexpected(Bookmark::Failure::volumeUnavailable));
}

TEST_F(BookmarkTest, BytesWeDidNotWriteResolveToNothing)
{
    const QString path = make("a.txt");
    QByteArray withNul = *makeBookmark(path);
    withNul.insert(withNul.size() - 5, '\0');
    for (const QByteArray& bytes : {QByteArray(), QByteArray("book\x00mark", 9), QByteArray::fromBase64("AAAAHGJvb2sAAAAA"), withNul})
        EXPECT_EQ(resolveBookmark(bytes), std::unexpected(Bookmark::Failure::foreign));
}

// A file whose path holds nothing is looked for through its own folder's tree and then the given
// trees, on its own device, within the search's depth and entry limits; never in an excluded tree
// or below a hidden folder.
TEST_F(BookmarkTest, ASearchFindsAMovedFileWithinItsLimits)
{
    const QString root = folder.path();
    auto at = [&](const QString& relative) { return QDir(root).filePath(relative); };
    BookmarkSearch wide;
    wide.folders = {at(QStringLiteral("home/Downloads")), at(QStringLiteral("home"))};
    wide.excluded = {at(QStringLiteral("home/Data/Trash"))};
    wide.depth = 3;
    BookmarkSearch narrow = wide;
    narrow.maximumEntries = 5;
    BookmarkSearch shallow = wide;
    shallow.depth = 1;
    struct Case {
        const char* label;
        // Nothing: deleted.
        const char* movedTo;
        BookmarkSearch search;
        bool isFound;
        // The file's folder moves to the new one's place, with the file inside.
        bool movesItsFolder = false;
    };
    const Case cases[] = {
        {"renamed in place", "home/Documents/Projects/final.txt", {}, true},
        {"into a sub-folder", "home/Documents/Projects/Old/report.txt", wide, true},
        {"into a sub-folder, default search", "home/Documents/Projects/Old/report.txt", {}, false},
        {"to Downloads", "home/Downloads/report.txt", wide, true},
        {"its folder renamed with it", "home/Documents/Work/report.txt", shallow, true, true},
        {"deeper than the search goes", "home/Documents/a/b/c/report.txt", wide, false},
        {"past the entries the search may look at", "home/Downloads/report.txt", narrow, false},
        {"to the Trash", "home/Data/Trash/files/report.txt", wide, false},
        {"below a hidden folder", "home/.stash/report.txt", wide, false},
        {"out of every tree", "elsewhere/report.txt", wide, false},
        {"nowhere", nullptr, wide, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(QDir(root).removeRecursively());
        for (const char* made : {"home/Documents/Projects", "home/Downloads", "home/Data/Trash/files", "home/.stash", "elsewhere"})
            ASSERT_TRUE(QDir().mkpath(at(QString::fromUtf8(made))));
        // Entries the narrow search spends its few looks on before it reaches Downloads.
        for (int index = 0; index < 8; ++index)
            make(QStringLiteral("home/Documents/Projects/other %1.txt").arg(index).toUtf8().constData());
        const QString path = make("home/Documents/Projects/report.txt");
        const QByteArray bookmark = *makeBookmark(path);
        const QString movedTo = c.movedTo ? at(QString::fromUtf8(c.movedTo)) : QString();
        if (movedTo.isEmpty()) {
            ASSERT_TRUE(QFile::remove(path));
        } else if (c.movesItsFolder) {
            ASSERT_TRUE(QDir().rename(QFileInfo(path).absolutePath(), QFileInfo(movedTo).absolutePath()));
        } else {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(movedTo).absolutePath()));
            ASSERT_TRUE(QFile::rename(path, movedTo));
        }

        const auto resolved = resolveBookmark(bookmark, c.search);

        if (c.isFound)
            EXPECT_EQ(resolved, (Bookmark::Resolved {QUrl::fromLocalFile(movedTo), true}));
        else
            EXPECT_EQ(resolved, std::unexpected(Bookmark::Failure::gone));
        EXPECT_EQ(resolveBookmark(bookmark, BookmarkSearch::none()), std::unexpected(Bookmark::Failure::gone))
            << "without a search only the recorded path is looked at";
    }
}

TEST_F(BookmarkTest, AnOlderBookmarkWithoutABirthTimeIsFollowedAndACancelledSearchFindsNothing)
{
    const QString path = make("report.txt");
    QByteArray older = *makeBookmark(path);
    constexpr qsizetype birthOffset = 5 + 2 * 8;
    older.remove(birthOffset, 8);
    older[4] = 1;
    EXPECT_EQ(bookmarkedPath(older), path);
    const QString moved = folder.filePath(QStringLiteral("Archive/report.txt"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Archive")));
    ASSERT_TRUE(QFile::rename(path, moved));
    BookmarkSearch search;
    search.depth = 1;

    EXPECT_EQ(resolveBookmark(older, search), (Bookmark::Resolved {QUrl::fromLocalFile(moved), true}));
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_EQ(resolveBookmark(older, search, cancelled.token()), std::unexpected(Bookmark::Failure::gone));
    EXPECT_EQ(bookmarkedPath(QByteArray("bplist00", 8)), std::nullopt);
}

// Several bookmarks share one walk and its limits; each still fares as it would alone.
TEST_F(BookmarkTest, SeveralBookmarksAreResolvedInOneSearch)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    const QString atPath = make("at path.txt");
    const QString renamed = make("renamed.txt");
    const QString moved = make("moved.txt");
    const QString deleted = make("deleted.txt");
    const QString onStick = make("stick.txt");
    const std::vector<QByteArray> bookmarks = {*makeBookmark(atPath), *makeBookmark(renamed), *makeBookmark(moved),
        *makeBookmark(deleted), test::onUnmountedVolume(*makeBookmark(onStick)), QByteArray("bplist00", 8)};
    ASSERT_TRUE(QFile::rename(renamed, folder.filePath(QStringLiteral("renamed again.txt"))));
    ASSERT_TRUE(QFile::rename(moved, folder.filePath(QStringLiteral("sub/moved.txt"))));
    ASSERT_TRUE(QFile::remove(deleted));
    ASSERT_TRUE(QFile::remove(onStick));
    BookmarkSearch search;
    search.depth = 1;

    using Result = std::expected<Bookmark::Resolved, Bookmark::Failure>;
    const std::vector<Result> expected = {
        Bookmark::Resolved {QUrl::fromLocalFile(atPath), false},
        Bookmark::Resolved {QUrl::fromLocalFile(folder.filePath(QStringLiteral("renamed again.txt"))), true},
        Bookmark::Resolved {QUrl::fromLocalFile(folder.filePath(QStringLiteral("sub/moved.txt"))), true},
        std::unexpected(Bookmark::Failure::gone),
        std::unexpected(Bookmark::Failure::volumeUnavailable),
        std::unexpected(Bookmark::Failure::foreign),
    };
    EXPECT_EQ(resolveBookmarks(bookmarks, search), expected);

    // The folder's own entries use up what the search may look at before it enters "sub".
    search.maximumEntries = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    const auto limited = resolveBookmarks(bookmarks, search);
    EXPECT_EQ(limited[1], expected[1]);
    EXPECT_EQ(limited[2], std::unexpected(Bookmark::Failure::gone));
}
