/*
 * Checks that a path is reported absent only when nothing can be there, while a path that cannot
 * be examined counts as possibly existing.
 */
#include "runtime/FileExistence.h"
#include "support/FixtureFiles.h"

#include <QTemporaryDir>

using namespace lumenfly;
using namespace lumenfly::test;

TEST(FileExistenceTest, OnlyAPathThatIsCertainlyNotThereIsAbsent)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("file"));
    writeFile(file, "x");
    const QString dangling = folder.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("gone")), dangling));
    const QString loop = folder.filePath(QStringLiteral("loop"));
    // A link to itself can never be followed to a file, yet the link is there.
    ASSERT_TRUE(QFile::link(loop, loop));

    struct Case {
        const char* name;
        QString path;
        bool mayExist;
    };
    // On Linux, looking below a plain file fails with ENOTDIR and a 300-character name with
    // ENAMETOOLONG; neither is the ENOENT of a missing file.
    const Case cases[] = {
        {"nothing there", folder.filePath(QStringLiteral("missing")), false},
        {"in a missing folder", folder.filePath(QStringLiteral("missing/file")), false},
        {"a file", file, true},
        {"a folder", folder.path(), true},
        {"a dangling link", dangling, true},
        {"a link loop", loop, true},
        {"below a file, which lstat refuses", file + QStringLiteral("/below"), true},
        {"a name too long for lstat", folder.filePath(QString(300, u'n')), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mayExist(c.path), c.mayExist);
    }
}
