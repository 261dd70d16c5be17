/*
 * Checks that the application's files and folders end up open to their owner alone, using real
 * permission bits in a temporary directory. The tests lay out entries with given modes or leave
 * them missing, call PrivateFiles, and read the modes back. The fixture sets a umask of 022 for
 * every test, so a private result has to come from the code under test and not from a strict umask
 * on the machine.
 */
#include "runtime/PrivateFiles.h"

#include "support/FileModes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

class PrivateFilesTest : public testing::Test {
protected:
    // Makes the folders above as needed. The mode is set by chmod after writing because a mode
    // given at creation is cut by the umask: 0664 under 022 would come out as 0644. Writing first
    // also matters for 0444, which its owner could not normally open for writing. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void makeFile(const QString& relative, int mode, const QByteArray& contents = "x")
    {
        const QString path = root.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
    }
    // Only the last folder gets the mode; any made on the way to it keep what the umask leaves.
    void makeFolder(const QString& relative, int mode)
    {
        const QString path = root.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
    }
    int modeAt(const QString& relative) const { return modeOf(root.filePath(relative)); }

    // What most installations run with: new files 0644 and folders 0755.
    ScopedUmask usualUmask {022};
    QTemporaryDir root;
};

} // namespace

TEST_F(PrivateFilesTest, AnInstallationMadeUnderAWideUmaskIsShutToOthers)
{
    makeFolder(QStringLiteral("app"), 0755);
    makeFile(QStringLiteral("app/configuration.json"), 0644, "{}");
    makeFile(QStringLiteral("app/Database.store-wal"), 0664);
    makeFolder(QStringLiteral("app/Plugins"), 0775);
    makeFile(QStringLiteral("app/Plugins/cpu.5s.sh"), 0755);
    makeFile(QStringLiteral("app/Plugins/README.md"), 0444);
    makeFile(QStringLiteral("app/setuid"), 04755);
    // What links point to is outside: it keeps its modes.
    makeFolder(QStringLiteral("outside"), 0755);
    makeFile(QStringLiteral("outside/shared.txt"), 0644);
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside/shared.txt")), root.filePath(QStringLiteral("app/link-to-file"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside")), root.filePath(QStringLiteral("app/link-to-folder"))));

    PrivateFiles::restrictToOwner(root.filePath(QStringLiteral("app")));

    struct Case {
        const char* path;
        int mode;
    };
    // Group and other bits go while the owner's stay: 0664 becomes 0600, 0775 becomes 0700, and
    // the read-only 0444 becomes 0400 without gaining write permission. The 04755 file must read
    // back as plain 0700. The two outside rows would change if the links were followed.
    const Case cases[] = {
        {"app", 0700},
        {"app/configuration.json", 0600},
        {"app/Database.store-wal", 0600},
        {"app/Plugins", 0700},
        {"app/Plugins/cpu.5s.sh", 0700},
        {"app/Plugins/README.md", 0400},
        {"app/setuid", 0700},
        {"outside", 0755},
        {"outside/shared.txt", 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(modeAt(QString::fromUtf8(c.path)), c.mode);
    }
    QFile configuration(root.filePath(QStringLiteral("app/configuration.json")));
    ASSERT_TRUE(configuration.open(QIODevice::ReadOnly));
    EXPECT_EQ(configuration.readAll(), "{}") << "only modes change";
}

TEST_F(PrivateFilesTest, FoldersAreMadeOrMadePrivate)
{
    // Both levels are missing at this point. Only the last is made 0700; the one above comes out
    // as 0777 cut by the umask 022, which is 0755.
    ASSERT_TRUE(PrivateFiles::makeFolder(root.filePath(QStringLiteral("data/Lumenfly 7"))));
    EXPECT_EQ(modeAt(QStringLiteral("data/Lumenfly 7")), 0700);
    EXPECT_EQ(modeAt(QStringLiteral("data")), 0755) << "the folders above are the user's";

    makeFolder(QStringLiteral("existing"), 0775);
    ASSERT_TRUE(PrivateFiles::makeFolder(root.filePath(QStringLiteral("existing"))));
    EXPECT_EQ(modeAt(QStringLiteral("existing")), 0700);

    // A regular file stands where a parent folder would have to be, so the call must report
    // failure.
    makeFile(QStringLiteral("a file"), 0600);
    EXPECT_FALSE(PrivateFiles::makeFolder(root.filePath(QStringLiteral("a file/below"))));
}

TEST_F(PrivateFilesTest, AFilePreparedForAnotherWriterIsPrivateAndKeepsItsContents)
{
    // A missing file is created empty with mode 0600, so the program that writes it later finds it
    // private already.
    ASSERT_TRUE(PrivateFiles::prepareFile(root.filePath(QStringLiteral("new.store"))));
    EXPECT_EQ(modeAt(QStringLiteral("new.store")), 0600);
    EXPECT_EQ(QFileInfo(root.filePath(QStringLiteral("new.store"))).size(), 0);

    makeFile(QStringLiteral("old.store"), 0644, "SQLite format 3");
    ASSERT_TRUE(PrivateFiles::prepareFile(root.filePath(QStringLiteral("old.store"))));
    EXPECT_EQ(modeAt(QStringLiteral("old.store")), 0600);
    // The contents written above are 15 bytes long, so an unchanged size shows that the file was
    // not truncated.
    EXPECT_EQ(QFileInfo(root.filePath(QStringLiteral("old.store"))).size(), 15);

    // The parent folder is missing, and prepareFile does not create it, unlike makeFolder.
    EXPECT_FALSE(PrivateFiles::prepareFile(root.filePath(QStringLiteral("missing/file.store"))));
}

TEST_F(PrivateFilesTest, TheApplicationFoldersAreMadePrivateAtStart)
{
    // Points only the data and cache folders into the temporary directory; any other name, HOME
    // included, counts as unset.
    const Paths paths([base = root.path()](const char* name) -> std::optional<QString> {
        if (qstrcmp(name, "XDG_DATA_HOME") == 0)
            return base + QStringLiteral("/data");
        if (qstrcmp(name, "XDG_CACHE_HOME") == 0)
            return base + QStringLiteral("/cache");
        return std::nullopt;
    });
    makeFolder(QStringLiteral("cache"), 0755);
    // The caches folder exists beforehand with a folder inside it, while the data folder does not
    // exist at all, so one call has to cover both tightening and making. The folder name is taken
    // from paths so that it matches what the call will look for.
    makeFolder(QStringLiteral("cache/") + QFileInfo(paths.applicationCachesFolder()).fileName() + QStringLiteral("/Shelf"), 0755);

    PrivateFiles::secureApplicationFolders(paths);

    EXPECT_EQ(modeOf(paths.applicationSupportFolder()), 0700) << "made";
    EXPECT_EQ(modeOf(paths.applicationCachesFolder()), 0700);
    EXPECT_EQ(modeOf(paths.applicationCachesFolder() + QStringLiteral("/Shelf")), 0700);
    EXPECT_EQ(modeAt(QStringLiteral("cache")), 0755);
}
