/*
 * Checks that a write replaces a file as a whole or leaves the old contents alone, and which
 * permission bits the result carries. The fixture writes "old" to the target in a new temporary
 * folder, so each test starts with one file and a folder listing shows leftovers. A failure is
 * staged by handing the writer a callback that is asked about a stage and stops the write by
 * returning true.
 */
#include "runtime/AtomicFileWriter.h"

#include "support/FileModes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    // A marker, not empty bytes, so that a lost file cannot pass for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class AtomicFileWriterTest : public testing::Test {
protected:
    QTemporaryDir folder;
    // Reads the folder while being initialised, so it must stay declared after it.
    QString target = folder.filePath(QStringLiteral("configuration.json"));

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(AtomicFileWriter().write(target, "old").has_value());
    }
    // Hidden files are listed too, or a temporary file whose name starts with a dot would go
    // unseen.
    QStringList entries() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST_F(AtomicFileWriterTest, ReplacesTheContentsAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(AtomicFileWriter().write(target, "new").has_value());
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(entries(), QStringList {QStringLiteral("configuration.json")});
}

TEST_F(AtomicFileWriterTest, AnInterruptedWriteLeavesTheOldFileWhole)
{
    struct Case {
        const char* name;
        AtomicFileWriter::Stage stage;
        int filesLeft; // the target, plus the temporary file a crash before the rename leaves
    };
    // The cases share one folder, so the one that leaves an extra file comes last and cannot raise
    // the other's count.
    const Case cases[] = {
        {"refused before the temporary file", AtomicFileWriter::Stage::createTemporary, 1},
        {"interrupted before the rename", AtomicFileWriter::Stage::rename, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AtomicFileWriter failing([&](AtomicFileWriter::Stage stage, const QString&) { return stage == c.stage; });
        const auto result = failing.write(target, "new contents");
        ASSERT_FALSE(result.has_value());
        EXPECT_FALSE(result.error().isEmpty());
        EXPECT_EQ(contentsOf(target), "old");
        EXPECT_EQ(entries().size(), c.filesLeft);
        // Whatever was left behind, the next write still succeeds.
        ASSERT_TRUE(AtomicFileWriter().write(target, "old").has_value());
        EXPECT_EQ(contentsOf(target), "old");
    }
}

TEST_F(AtomicFileWriterTest, AMissingFolderIsAnErrorNotACrash)
{
    const auto result = AtomicFileWriter().write(folder.filePath(QStringLiteral("absent/file.json")), "x");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().contains(QStringLiteral("temporary")));
}

TEST_F(AtomicFileWriterTest, KeepsTheModeOfTheFileItReplaces)
{
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(AtomicFileWriter().write(target, "new").has_value());
    // Qt reports the current user's rights beside the owner's; the test owns the file, so both
    // pairs are set.
    EXPECT_EQ(QFile::permissions(target), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(AtomicFileWriterTest, WritesFilesOnlyTheirOwnerMayRead)
{
    // Under this mask a file created as 0666 comes out as 0644, so a 0600 result cannot be owed to
    // the umask.
    const ScopedUmask usualUmask(022);
    struct Case {
        const char* name;
        int before; // -1: no file yet
        int after;
    };
    const Case cases[] = {
        {"new", -1, 0600},
        {"readable by others", 0644, 0600},
        {"writable by the group", 0660, 0600},
        {"the owner's script", 0755, 0700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromUtf8(c.name));
        if (c.before >= 0) {
            ASSERT_TRUE(AtomicFileWriter().write(path, "old").has_value());
            // Set with chmod because the umask does not apply to it: 0660 stays 0660.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(c.before)), 0);
        }
        ASSERT_TRUE(AtomicFileWriter().write(path, "new").has_value());
        EXPECT_EQ(modeOf(path), c.after);
    }
}
