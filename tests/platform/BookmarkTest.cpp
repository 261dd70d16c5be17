#include "platform/Bookmark.h"
#include "support/BookmarkBytes.h"

#include <QDir>
#include <QFile>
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
