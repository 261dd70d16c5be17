/*
 * Runs SystemConfigurationStorage on real files in a temporary home and checks what a load returns
 * and what whole or broken saves leave on disk. A configuration is kept in a main file and a
 * backup. save() writes the same bytes to the main file and then to the backup; load() turns to
 * the backup only when the main file is absent or cannot be read. The fixture's storage() builds a
 * new object for each call, so only the files carry state from one step to the next. It can be
 * given a writer that breaks off at a chosen stage, and its reader fails for the paths in
 * unreadablePaths.
 */
#include "ModelTestSupport.h"

#include "model/ConfigurationDocument.h"
#include "model/SystemConfigurationStorage.h"
#include "support/Refusals.h"
#include "support/WithinBound.h"

#include <QDir>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// The two link states differ from missing: an entry exists at the path, but it leads to no file.
// The trace of the table test prints these as numbers, from 0 for good to 7 for missing.
enum class FileState { good, futureSchema, undecodable, empty, unreadable, danglingLink, linkLoop, missing };

// Version 7 is the one that loads and the one a save writes; tests pass a higher number to get a
// future schema. The name goes in unescaped, so it must hold no quote or backslash.
QByteArray documentNamed(const char* tabName, int version = 7)
{
    return QStringLiteral(R"({"schemaVersion":%1,"tabs":[{"name":"%2","rows":[{"type":"shelf"}]}]})")
        .arg(version)
        .arg(QString::fromUtf8(tabName))
        .toUtf8();
}

// What a load came back with, in one line: "loaded <first tab's name>", "future <version>",
// "missing" or "unreadable".
std::string describe(const ConfigurationLoadResult& result)
{
    // A document without tabs still counts as loaded and shows "-" for the name.
    if (const auto* loaded = std::get_if<ConfigurationLoadResult::Loaded>(&result.value))
        return "loaded " + (loaded->tabs.empty() ? std::string("-") : loaded->tabs.front()->name.get().toStdString());
    if (const auto* future = std::get_if<ConfigurationLoadResult::FutureSchema>(&result.value))
        return "future " + std::to_string(future->version);
    // Whatever is neither loaded, future nor missing comes out as "unreadable".
    return std::holds_alternative<ConfigurationLoadResult::Missing>(result.value) ? "missing" : "unreadable";
}

class SystemConfigurationStorageTest : public testing::Test {
protected:
    // A file in `state`; unreadable ones exist but every read of them fails.
    void prepare(const QString& path, FileState state, const char* name, int futureVersion)
    {
        switch (state) {
        case FileState::good: return writeFile(path, documentNamed(name));
        case FileState::futureSchema: return writeFile(path, documentNamed(name, futureVersion));
        case FileState::undecodable: return writeFile(path, "{\"schemaVersion\": 7, \"tabs\": [");
        case FileState::empty: return writeFile(path, "");
        // The content is a good document, so nothing but the failing read can make such a file
        // unusable.
        case FileState::unreadable:
            unreadablePaths.insert(path);
            return writeFile(path, documentNamed(name));
        // Nothing creates the ".elsewhere" target, so the link leads nowhere. The loop below is a
        // link that names itself.
        case FileState::danglingLink: return link(path + QStringLiteral(".elsewhere"), path);
        case FileState::linkLoop: return link(path, path);
        case FileState::missing: return;
        }
    }

    static void link(const QString& target, const QString& path)
    {
        // A link can only be made in a folder that exists, and the table test removes that folder
        // before each case.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(QFile::link(target, path));
    }

    // The refusal comes from the reader itself and not from file permissions, which would not stop
    // a test running as root. The reader captures this, so a storage must not outlive the fixture.
    SystemConfigurationStorage storage(AtomicFileWriter writer = {})
    {
        return SystemConfigurationStorage(home.configurationFile(), std::move(writer), [this](const QString& path) -> std::expected<QByteArray, QString> {
            if (unreadablePaths.contains(path))
                return std::unexpected(QStringLiteral("Permission denied"));
            return readFile(path);
        });
    }

    TemporaryHome home;
    std::set<QString> unreadablePaths;
};

} // namespace

TEST_F(SystemConfigurationStorageTest, LoadFallsBackToTheBackupWheneverTheMainFileFails)
{
    using enum FileState;
    struct Case {
        FileState main;
        FileState backup;
        const char* expected;
    };
    // Version 8 can come only from the main file and 9 only from the backup, so each result names
    // its source. A main file with a future schema is final: the good backup behind it is not
    // loaded. "missing" needs both paths to be empty; a dangling link at either one already makes
    // it "unreadable".
    const Case cases[] = {
        {good, good, "loaded main"},
        {good, undecodable, "loaded main"},
        {good, missing, "loaded main"},
        {futureSchema, good, "future 8"},
        {undecodable, good, "loaded backup"},
        {empty, good, "loaded backup"},
        {unreadable, good, "loaded backup"},
        {undecodable, futureSchema, "future 9"},
        {undecodable, undecodable, "unreadable"},
        {unreadable, unreadable, "unreadable"},
        {danglingLink, good, "loaded backup"},
        {danglingLink, missing, "unreadable"},
        {linkLoop, missing, "unreadable"},
        {undecodable, missing, "unreadable"},
        {empty, missing, "unreadable"},
        {missing, good, "loaded backup"},
        {missing, futureSchema, "future 9"},
        {missing, undecodable, "unreadable"},
        {missing, unreadable, "unreadable"},
        {missing, danglingLink, "unreadable"},
        {missing, missing, "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "main " << int(c.main) << ", backup " << int(c.backup));
        // Each case starts without files, since a backup or link left from the case before would
        // change the outcome.
        QDir(home.paths.applicationSupportFolder()).removeRecursively();
        unreadablePaths.clear();
        prepare(home.configurationFile(), c.main, "main", 8);
        prepare(home.backupFile(), c.backup, "backup", 9);
        EXPECT_EQ(describe(storage().load()), c.expected);
    }
}

TEST_F(SystemConfigurationStorageTest, LoadingChangesNoFile)
{
    writeFile(home.configurationFile(), "garbage");
    writeFile(home.backupFile(), documentNamed("backup", 12));
    // The main file cannot be decoded, so the answer comes from the backup. The two checks below
    // make sure that this fallback neither repairs nor replaces the main file.
    EXPECT_EQ(describe(storage().load()), "future 12");
    EXPECT_EQ(readFile(home.configurationFile()), "garbage");
    EXPECT_EQ(readFile(home.backupFile()), documentNamed("backup", 12));
}

TEST_F(SystemConfigurationStorageTest, SaveCreatesTheFolderAndWritesTwoIdenticalFiles)
{
    // Makes sure that the save below has to create the folder itself.
    ASSERT_FALSE(QFileInfo::exists(home.paths.applicationSupportFolder()));
    auto tab = std::make_shared<PanelTab>(QUuid::createUuid(), QStringLiteral("Work"));
    const Preferences preferences;
    ASSERT_TRUE(storage().save({tab}, preferences));

    const QByteArray main = readFile(home.configurationFile());
    EXPECT_EQ(readFile(home.backupFile()), main);
    // The files hold exactly what the encoder returns, with nothing added around it.
    EXPECT_EQ(main, ConfigurationDocument::fromModel({tab}, preferences).encode());
    EXPECT_EQ(describe(storage().load()), "loaded Work");
    // Building from the paths must lead to the same main file as the full path that the fixture
    // passes.
    EXPECT_EQ(SystemConfigurationStorage(home.paths).fileURL(), home.configurationFile());
    EXPECT_TRUE(SystemConfigurationStorage::applicationSupportDirectory(home.paths).endsWith(QStringLiteral("/data/Lumenfly 7")));
}

TEST_F(SystemConfigurationStorageTest, AFolderThatCannotBeMadeFailsTheSaveWithoutWriting)
{
    // The application support folder lies inside "data". With a regular file of that name in the
    // way, the folder cannot be created, whatever rights the user has.
    writeFile(home.path(QStringLiteral("data")), "a file where the folder should be");
    const Preferences preferences;
    const auto saved = storage().save({std::make_shared<PanelTab>()}, preferences);
    // The result carries either success or a message, and ASSERT guards the error() call that
    // follows.
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().isEmpty());
}

TEST_F(SystemConfigurationStorageTest, ASaveInterruptedBeforeARenameLeavesAFileThatLoads)
{
    struct Case {
        const char* name;
        bool interruptsMain;
        const char* loads;
    };
    // If the main file's rename is cut off, the save ends there and both files stay old. If the
    // backup's is, the main file is already new and only the backup stays old.
    const Case cases[] = {
        {"main file interrupted", true, "loaded old"},
        {"backup interrupted", false, "loaded new"},
    };
    const Preferences preferences;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A complete save puts "old" into both files, also for the second case, which begins
        // without the main file that the first one removed.
        ASSERT_TRUE(storage().save({std::make_shared<PanelTab>(QUuid::createUuid(), QStringLiteral("old"))}, preferences));
        const QString interrupted = c.interruptsMain ? home.configurationFile() : home.backupFile();
        // The hook is asked at each stage with the path being written; returning true breaks the
        // write off there. At the rename stage the new bytes are not yet under their final name.
        const AtomicFileWriter crashing([&](AtomicFileWriter::Stage stage, const QString& path) {
            return stage == AtomicFileWriter::Stage::rename && path == interrupted;
        });
        EXPECT_FALSE(storage(crashing).save({std::make_shared<PanelTab>(QUuid::createUuid(), QStringLiteral("new"))}, preferences));
        EXPECT_EQ(describe(storage().load()), c.loads);
        // Whichever file holds the old state, each file on its own still loads.
        QFile::remove(home.configurationFile());
        // This reads the backup. It is written after the main file and its rename did not happen
        // in either case, so it holds the old state both times.
        EXPECT_EQ(describe(storage().load()), "loaded old");
    }
}

TEST_F(SystemConfigurationStorageTest, LoadingRemovesTheTemporaryFilesOfSavesCutShort)
{
    const Preferences preferences;
    const std::vector tabs {std::make_shared<PanelTab>(QUuid::createUuid(), QStringLiteral("Work"))};
    ASSERT_TRUE(storage().save(tabs, preferences));
    // Each save is cut off just before a different rename and leaves one temporary file behind. A
    // later save does not clear it: two finished files and two leftovers make the four names
    // counted below.
    for (const QString& killedDuring : {home.configurationFile(), home.backupFile()}) {
        const AtomicFileWriter killed([&](AtomicFileWriter::Stage stage, const QString& path) {
            return stage == AtomicFileWriter::Stage::rename && path == killedDuring;
        });
        EXPECT_FALSE(storage(killed).save(tabs, preferences));
    }
    const QDir folder(home.paths.applicationSupportFolder());
    // The temporary names begin with a dot, so they are listed only with the Hidden flag.
    const auto names = [&] { return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); };
    ASSERT_EQ(names().size(), 4) << names().join(u' ').toStdString();

    // Names like ours that no save of ours makes.
    const QStringList others {
        QStringLiteral(".configuration.json.Ab3d5"),
        QStringLiteral(".configuration.json.Ab3d5f7"),
        QStringLiteral(".configuration.json.Ab-d_f"),
        QStringLiteral("configuration.json.Ab3d5f"),
        QStringLiteral(".configuration.json.old.Ab3d5f"),
        QStringLiteral(".notes.json.Ab3d5f"),
    };
    for (const QString& name : others)
        writeFile(folder.filePath(name), "kept");
    // These two names end in six characters as a leftover's does, but they belong to a directory
    // and a symbolic link. Only regular files may be removed, so both have to stay.
    ASSERT_TRUE(folder.mkdir(QStringLiteral(".configuration.json.Xy12Zw")));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("configuration.json")), folder.filePath(QStringLiteral(".configuration.json.Ln34Kq"))));

    // The load does the clearing, and still returns the saved tab.
    EXPECT_EQ(describe(storage().load()), "loaded Work");
    QStringList expected = others;
    expected << QStringLiteral(".configuration.json.Xy12Zw") << QStringLiteral(".configuration.json.Ln34Kq")
             << QStringLiteral("configuration.json") << QStringLiteral("configuration.json.bak");
    QStringList left = names();
    // The folder lists names in its own order, so both lists are sorted before they are compared.
    expected.sort();
    left.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(SystemConfigurationStorageTest, LoadSaveLoadSaveIsStableByteForByte)
{
    // An older schema with rows at the top level, and values a load may have to deal with: a
    // negative limit, an empty folder path and an active tab id that names none of its tabs.
    writeFile(home.configurationFile(), R"({"schemaVersion":5,"rows":[{"type":"customItems","tint":"pink","folderPath":"",
        "items":[{"id":"0a000000-0000-4000-8000-00000000000a","bookmarkData":"QUJD","displayName":"A","kind":"file","addedAt":787000000.123456789},
                 {"id":"0b000000-0000-4000-8000-00000000000b","bookmarkData":"QUJD","displayName":"B","kind":"file","addedAt":12}]},
        {"type":"folder","tileSize":"large","folderSort":"kind","name":"Inbox","folderPath":"/home/me/Inbox"}],
        "preferences":{"backgroundDim":0.1,"clipboardLimit":-3,"allowedPluginHashes":["ff","0a"],"activeTabID":"0c000000-0000-4000-8000-00000000000c",
        "overlayFractionX":0.3333333333333333,"clipboardEnabledKinds":["text","image"]}})");
    // One load and one save, returning the main file's bytes. Each cycle reads what the one before
    // it wrote.
    const auto cycle = [&] {
        // std::get throws if the file did not load. The result is moved out of the temporary,
        // which the preferences need because a unique pointer owns them.
        auto loaded = std::get<ConfigurationLoadResult::Loaded>(storage().load().value);
        EXPECT_TRUE(storage().save(loaded.tabs, *loaded.preferences));
        return readFile(home.configurationFile());
    };
    const QByteArray first = cycle();
    // The first cycle may rewrite the old input in any form; from then on the bytes must not
    // change.
    EXPECT_EQ(cycle(), first);
    // Doubles of this size lie about 0.00000012 apart, so the input's last digits cannot survive.
    // Seven decimals are enough to read the same number back, which keeps the next cycle stable.
    EXPECT_TRUE(first.contains("\"addedAt\": 787000000.1234568"));
    EXPECT_TRUE(first.contains("\"schemaVersion\": 7"));
}

// A configuration file that is not a regular file (a FIFO would hold the start for ever) is
// refused at once, with its kind in the log, and the other file of the two is what loads.
TEST_F(SystemConfigurationStorageTest, AFileThatIsNotARegularFileIsRefusedWithoutWaiting)
{
    struct Place {
        const char* name;
        bool isMain;
        const char* expected;
    };
    // With a special main file the good backup loads. With a special backup the main file is JSON
    // cut short, which forces the load to try the backup and leaves nothing to load.
    const Place places[] = {{"the main file", true, "loaded backup"}, {"the backup", false, "unreadable"}};
    for (const auto& c : specialFileCases()) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(c.name) + " as " + place.name);
            // A home of its own for each combination, so that no special file is still in place
            // for the next one.
            TemporaryHome caseHome;
            const QString main = caseHome.configurationFile();
            const QString special = place.isMain ? main : caseHome.backupFile();
            ASSERT_TRUE(QDir().mkpath(QFileInfo(main).absolutePath()));
            if (place.isMain)
                writeFile(caseHome.backupFile(), documentNamed("backup"));
            else
                writeFile(main, "{\"schemaVersion\": 7, \"tabs\": [");
            makeSpecialFile(c.kind, special);
            // The sink must be in place before the load, or the refusal would be missed.
            LogCaptureSink logs;
            ScopedLogSink capture(logs);
            // Opening a FIFO for reading can block until a writer comes, hence the bound. The
            // storage is built directly and not through storage(), so that its own reader meets
            // the special file.
            const std::string loaded = withinBound([&] { return describe(SystemConfigurationStorage(main).load()); });
            EXPECT_EQ(loaded, place.expected);
            // Exactly one refusal for this path, so a second try at the same file would fail the
            // test too.
            EXPECT_EQ(refusalsOf(logs, special), QStringList {refusedKind(c.kind)});
        }
    }
}
