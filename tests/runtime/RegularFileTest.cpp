/*
 * Checks how RegularFile tells apart what stands at a path. One check accepts a regular file or
 * nothing, the other a folder or nothing, while reading succeeds on a regular file that fits its
 * limit. Both tests work in a temporary folder of their own, first with ordinary entries and then
 * with the kinds from specialFileCases().
 */
#include "runtime/RegularFile.h"
#include "support/FixtureFiles.h"
#include "support/NotRegularFiles.h"

#include <QTemporaryDir>

using namespace lumenfly;
using namespace lumenfly::test;

TEST(RegularFileTest, ReadsARegularFileAndRefusesEveryOtherKindWithoutWaiting)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("file"));
    writeFile(file, "contents");
    EXPECT_EQ(RegularFile::read(file, 100).value_or("<refused>"), QByteArray("contents"));
    // The file holds 8 bytes, so a limit of 3 refuses it as a whole instead of returning its first
    // 3 bytes.
    EXPECT_FALSE(RegularFile::read(file, 3).has_value());
    EXPECT_TRUE(RegularFile::checkRegularOrMissing(file).has_value());
    EXPECT_TRUE(RegularFile::checkRegularOrMissing(folder.filePath(QStringLiteral("missing"))).has_value());
    EXPECT_FALSE(RegularFile::read(folder.path(), 100).has_value());

    for (const auto& c : specialFileCases()) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("special"));
        // The path is the same in each round, so the entry of the round before has to give way to
        // the new kind.
        makeSpecialFile(c.kind, path);
        // A FIFO without a writer would block a plain open() here for ever.
        EXPECT_FALSE(RegularFile::read(path, 100).has_value());
        EXPECT_FALSE(RegularFile::open(path).has_value());
        EXPECT_FALSE(RegularFile::checkRegularOrMissing(path).has_value());
    }
}

TEST(RegularFileTest, AFolderOrNothingPassesAndEveryOtherKindIsRefused)
{
    QTemporaryDir folder;
    EXPECT_TRUE(RegularFile::checkFolderOrMissing(folder.path()).has_value());
    EXPECT_TRUE(RegularFile::checkFolderOrMissing(folder.filePath(QStringLiteral("missing"))).has_value());
    const QString file = folder.filePath(QStringLiteral("file"));
    writeFile(file, "contents");
    const auto aFile = RegularFile::checkFolderOrMissing(file);
    // Stops the test on a value, because error() may be read only when there is none.
    ASSERT_FALSE(aFile.has_value());
    EXPECT_EQ(aFile.error(), QStringLiteral("a file"));

    for (const auto& c : specialFileCases()) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("special"));
        makeSpecialFile(c.kind, path);
        EXPECT_FALSE(RegularFile::checkFolderOrMissing(path).has_value());
    }
}
