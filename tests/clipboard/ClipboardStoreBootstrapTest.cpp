#include "ClipboardFixtures.h"

#include "clipboard/ClipboardStore.h"
#include "clipboard/ClipboardStoreBootstrap.h"
#include "support/FixtureFiles.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

namespace lumenfly {
namespace {

using test::readFile;
using test::StoreFolder;
using test::writeFile;

const QString probeFailed = QStringLiteral("Container probe failed: %s");
const QString healthFailed = QStringLiteral("Store failed health check; deleting and rebuilding");
const QString recoveryFailed = QStringLiteral("Recovery failed; falling back to in-memory store");
const QString movedAside = QStringLiteral("Damaged store file moved to %s");

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(7);
    for (auto& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

std::vector<QString> coordinatorFormats(const LogCaptureSink& sink)
{
    std::vector<QString> formats;
    for (const auto& record : sink.records()) {
        EXPECT_EQ(record.category, "coordinator");
        EXPECT_EQ(record.type, LogType::error);
        formats.push_back(record.format);
    }
    return formats;
}

// Counts how often the store on disk is opened, and can make it fail.
struct CountingOpener {
    StoreFolder& folder;
    int opened = 0;
    int failures = 0;

    ClipboardStoreBootstrap::Opener opener()
    {
        return [this]() -> std::expected<std::shared_ptr<ModelContext>, StoreError> {
            ++opened;
            if (failures > 0) {
                --failures;
                return std::unexpected(StoreError {QStringLiteral("disk on fire"), QStringLiteral("disk on fire")});
            }
            return ClipboardStore::makeModelContainer(folder.paths());
        };
    }
};

TEST(ClipboardStoreBootstrapTest, HealthyOrNewStoreOpensWithOneAttemptAndTouchesNothing)
{
    StoreFolder folder;
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    {
        CountingOpener disk {folder};
        auto context = ClipboardStoreBootstrap(folder.paths(), disk.opener(), ClipboardStore::makeInMemoryModelContainer).bootstrapModelContainer();
        ASSERT_TRUE(context);
        EXPECT_EQ(disk.opened, 1);
        context->insert(test::textEntry("kept"));
        ASSERT_TRUE(context->save());
    }
    const QDateTime modified = QFileInfo(folder.storePath()).lastModified();
    CountingOpener disk {folder};
    auto context = ClipboardStoreBootstrap(folder.paths(), disk.opener(), ClipboardStore::makeInMemoryModelContainer).bootstrapModelContainer();
    EXPECT_EQ(disk.opened, 1);
    EXPECT_EQ(context->fetchCount(), 1);
    EXPECT_EQ(QFileInfo(folder.storePath()).lastModified(), modified);
    EXPECT_FALSE(QFileInfo::exists(folder.storePath(".damaged")));
    EXPECT_TRUE(sink.records().empty());
}

TEST(ClipboardStoreBootstrapTest, DamagedStoreIsMovedAsideAndANewOneStarts)
{
    struct DamageCase {
        const char* name;
        QByteArray store;
        bool hasCompanions;
    };
    const DamageCase cases[] = {
        {"random bytes", randomBytes(8192), true},
        {"random bytes without companions", randomBytes(100), false},
        {"not a database", QByteArray("hello, clipboard"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        LogCaptureSink sink;
        ScopedLogSink scoped(sink);
        writeFile(folder.storePath(), c.store);
        if (c.hasCompanions) {
            writeFile(folder.storePath("-wal"), "wal bytes");
            writeFile(folder.storePath("-shm"), "shm bytes");
        }
        // An older damaged copy gives way to the newer one.
        writeFile(folder.storePath(".damaged"), "older copy");
        writeFile(folder.storePath("-wal.damaged"), "older wal");

        auto context = ClipboardStoreBootstrap(folder.paths()).bootstrapModelContainer();
        ASSERT_TRUE(context);
        EXPECT_EQ(context->fetchCount(), 0);
        context->insert(test::textEntry("after repair"));
        EXPECT_TRUE(context->save());
        EXPECT_TRUE(ModelContext::open(folder.storePath()));

        EXPECT_EQ(readFile(folder.storePath(".damaged")), c.store);
        if (c.hasCompanions) {
            EXPECT_EQ(readFile(folder.storePath("-wal.damaged")), "wal bytes");
            EXPECT_EQ(readFile(folder.storePath("-shm.damaged")), "shm bytes");
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder.storePath("-wal.damaged")));
        }
        std::vector<QString> expected {probeFailed, healthFailed};
        for (int moved = 0; moved < (c.hasCompanions ? 3 : 1); ++moved)
            expected.push_back(movedAside);
        EXPECT_EQ(coordinatorFormats(sink), expected);
        EXPECT_TRUE(sink.contains(QStringLiteral("coordinator"), LogType::error, QStringLiteral("Damaged store file moved to ") + folder.storePath(".damaged")));
    }
}

TEST(ClipboardStoreBootstrapTest, AStoreOfAnotherSchemaIsMovedAsideWithItsJournal)
{
    StoreFolder folder;
    QDir().mkpath(QFileInfo(folder.storePath()).path());
    {
        // A real SQLite store whose last writes are still in its -wal.
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(folder.storePath().toUtf8().constData(), &handle), SQLITE_OK);
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        for (const char* sql : {"PRAGMA journal_mode = WAL", "CREATE TABLE Metadata (key TEXT, value TEXT)",
                 "INSERT INTO Metadata VALUES ('schemaVersion', '0.9')"})
            ASSERT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(handle);
    }
    ASSERT_TRUE(QFileInfo::exists(folder.storePath("-wal")));
    const QByteArray journal = readFile(folder.storePath("-wal"));

    auto context = ClipboardStoreBootstrap(folder.paths()).bootstrapModelContainer();
    ASSERT_TRUE(context);
    EXPECT_EQ(readFile(folder.storePath("-wal.damaged")), journal);
    EXPECT_TRUE(QFileInfo::exists(folder.storePath("-shm.damaged")));
}

TEST(ClipboardStoreBootstrapTest, AnOlderDamagedCopyStaysWhenThereIsNothingNewToMoveAside)
{
    StoreFolder folder;
    writeFile(folder.storePath(".damaged"), "older copy");
    ClipboardStoreBootstrap(folder.paths()).moveStoreFilesAside();
    EXPECT_EQ(readFile(folder.storePath(".damaged")), "older copy");
}

TEST(ClipboardStoreBootstrapTest, FailedRebuildFallsBackToMemory)
{
    StoreFolder folder;
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    CountingOpener disk {folder, 0, 2};
    auto context = ClipboardStoreBootstrap(folder.paths(), disk.opener(), ClipboardStore::makeInMemoryModelContainer).bootstrapModelContainer();
    ASSERT_TRUE(context);
    EXPECT_EQ(disk.opened, 2);
    context->insert(test::textEntry("this run only"));
    EXPECT_TRUE(context->save());
    EXPECT_FALSE(QFileInfo::exists(folder.storePath()));
    EXPECT_EQ(coordinatorFormats(sink), (std::vector {probeFailed, healthFailed, probeFailed, recoveryFailed}));
    EXPECT_TRUE(sink.contains(QStringLiteral("coordinator"), LogType::error, QStringLiteral("Container probe failed: disk on fire")));
}

TEST(ClipboardStoreBootstrapDeathTest, StopsWhenNotEvenMemoryWorks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StoreFolder folder;
    const auto failing = []() -> std::expected<std::shared_ptr<ModelContext>, StoreError> {
        return std::unexpected(StoreError {QStringLiteral("no"), QStringLiteral("no")});
    };
    EXPECT_DEATH(ClipboardStoreBootstrap(folder.paths(), failing, failing).bootstrapModelContainer(), "SwiftData bootstrap fatally failed");
}

} // namespace
} // namespace lumenfly
