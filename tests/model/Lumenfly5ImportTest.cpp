/*
 * Checks the import of a state property list into a new tab, from raw bytes to the message shown
 * for the outcome. Fixtures are written as PValue trees and encoded through libplist, so
 * Lumenfly5ImportSource parses real binary or XML data. The parameterised tests run once per
 * encoding and look at the parsed rows. Later tests cover finding and reading the state file, then
 * ConfigurationStore::importTab with its tab limit and saving, and last the text for each outcome.
 */
#include "ModelTestSupport.h"

#include "model/ConfigurationStore.h"
#include "model/ImportOutcome.h"
#include "model/Lumenfly5ImportSource.h"
#include "model/PropertyListParser.h"
#include "model/SystemConfigurationStorage.h"
#include "platform/Bookmark.h"
#include "runtime/BuildSettings.h"
#include "runtime/Localization.h"
#include "runtime/PValue.h"
#include "support/Refusals.h"
#include "support/WithinBound.h"

#include <plist/plist.h>

#include <cstdlib>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

enum class PlistFormat { binary, xml };

// Converts a tree by calling itself for each element. A node handed to an array or dictionary
// belongs to that container from then on, so freeing the root frees the whole tree and children
// must not be freed separately. Types without a branch of their own are written as strings, and a
// value with no text becomes an empty one.
plist_t toPlist(const PValue& value)
{
    if (const auto* array = value.array()) {
        plist_t node = plist_new_array();
        for (const auto& element : *array)
            plist_array_append_item(node, toPlist(element));
        return node;
    }
    if (const auto* dictionary = value.dictionary()) {
        plist_t node = plist_new_dict();
        // The UTF-8 copy of the key lives until the end of the full expression, which is long
        // enough because libplist makes its own copy.
        for (const auto& [key, element] : *dictionary)
            plist_dict_set_item(node, key.toUtf8().constData(), toPlist(element));
        return node;
    }
    // The branch is chosen by the stored type and not by whether toInt gives a number. The cast
    // suits the non-negative numbers of these fixtures; a negative one would turn into a huge
    // unsigned value.
    if (const auto integer = value.toInt(); value.type() == PValue::Type::integer)
        return plist_new_uint(static_cast<uint64_t>(*integer));
    if (value.type() == PValue::Type::boolean)
        return plist_new_bool(*value.toBool());
    return plist_new_string(value.toString().value_or(QString()).toUtf8().constData());
}

// The fixture as the older version would have written it, in either encoding.
QByteArray encode(const PValue& value, PlistFormat format)
{
    plist_t root = toPlist(value);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == PlistFormat::binary)
        plist_to_bin(root, &bytes, &length);
    else
        plist_to_xml(root, &bytes, &length);
    // The tree can go before the bytes are used, as libplist wrote them to a separate buffer.
    plist_free(root);
    QByteArray result(bytes, static_cast<qsizetype>(length));
    // libplist allocated the buffer for the caller to release. QByteArray has copied it by now, so
    // freeing it leaves the result intact.
    std::free(bytes);
    return result;
}

// Without a name the key is left out altogether, which is how an item without a stored name looks
// to the import.
PValue::Dictionary item(const char* itemClass, const QString& path, const char* name = nullptr)
{
    PValue::Dictionary state {{QStringLiteral("Path"), path}};
    if (name)
        state[QStringLiteral("Item Name")] = name;
    return {{QStringLiteral("ItemClassNameKey"), itemClass}, {QStringLiteral("ItemStateKey"), state}};
}

// A null state leaves the key out, so a row with no state can be told apart from a row whose state
// has the wrong type.
PValue::Dictionary row(const char* providerClass, PValue state = {})
{
    PValue::Dictionary made {{QStringLiteral("TabRowProviderClassNameKey"), providerClass}};
    if (!state.isNull())
        made[QStringLiteral("TabRowProviderStateKey")] = state;
    return made;
}

PValue customRow(const char* name, PValue::Array items)
{
    return row("CustomProvider", PValue::Dictionary {{QStringLiteral("CustomProviderNameKey"), name}, {QStringLiteral("ItemDetailsKey"), items}});
}

PValue stateWithRows(PValue::Array rows)
{
    return PValue::Dictionary {{QStringLiteral("kTabRowProviderStatesKey"), std::move(rows)}};
}

// Goes through encoding and parsing on each call, so the tests see what the parser makes of the
// bytes and not the PValue tree they began with.
std::expected<ImportSource::Rows, ImportError> loadRows(const PValue& state, PlistFormat format)
{
    return Lumenfly5ImportSource(encode(state, format)).loadRows();
}

// Gives a store whose tabs have no rows. A caller that wants to switch on failures or inspect
// saves passes `storage` and gets a pointer to the fake; the store owns it, so the pointer is good
// only while the store lives.
std::unique_ptr<ConfigurationStore> storeWithTabs(int count, FakeStorage** storage = nullptr)
{
    auto fake = std::make_unique<FakeStorage>();
    fake->onLoad = [count] {
        std::vector<std::shared_ptr<PanelTab>> tabs;
        for (int index = 0; index < count; ++index)
            tabs.push_back(std::make_shared<PanelTab>());
        return ConfigurationLoadResult {ConfigurationLoadResult::Loaded {std::move(tabs), std::make_unique<Preferences>()}};
    };
    if (storage)
        *storage = fake.get();
    return std::make_unique<ConfigurationStore>(std::move(fake), virtualClock());
}

// The parameter is the encoding. A test body calls GetParam to pass it to its fixtures, and each
// run gets a temporary home of its own.
class Lumenfly5ImportTest : public testing::TestWithParam<PlistFormat> {
protected:
    TemporaryHome home;
};

} // namespace

TEST_P(Lumenfly5ImportTest, ReadsTheRowsItKnowsAndCountsSkippedItems)
{
    // The unknown provider's row is dropped, while the known rows keep their order. The dock row
    // carries an item list too, but the result has no items for it: they are read for custom rows.
    const auto loaded = loadRows(stateWithRows({
                                     row("ActiveApplicationsProvider"),
                                     row("MailboxProvider"),
                                     customRow("Old", {item("FileItem", QStringLiteral("/tmp/a.txt"), "A"), item("FolderItem", QString())}),
                                     row("DockItemsProvider", PValue::Dictionary {{QStringLiteral("ItemDetailsKey"), PValue::Array {item("FileItem", "/x")}}}),
                                 }),
        GetParam());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->rows,
        (std::vector<ImportedRow> {
            {TabRowType::applications, {}, {}},
            {TabRowType::customItems, QStringLiteral("Old"), {{QStringLiteral("A"), QStringLiteral("/tmp/a.txt"), CustomItemData::Kind::file}}},
            {TabRowType::dockItems, {}, {}},
        }));
    // Counts the folder with the empty path. Neither the dropped mailbox row nor the dock row's
    // unread item adds to it.
    EXPECT_EQ(loaded->skipped, 1);
}

TEST_P(Lumenfly5ImportTest, ItemEntriesThatCannotBeUsedAreSkipped)
{
    PValue::Dictionary withoutState {{QStringLiteral("ItemClassNameKey"), "FileItem"}};
    PValue::Dictionary stateNoDictionary {{QStringLiteral("ItemClassNameKey"), "FileItem"}, {QStringLiteral("ItemStateKey"), "/x"}};
    // Six entries, of which the last is usable. The others are a bare string, an unknown item
    // class, an item without state, one whose state is a string and one whose path is the number
    // 7, hence five skipped. A bad entry costs itself and not the row.
    const auto loaded = loadRows(stateWithRows({customRow("Mixed",
                                     {
                                         "not a dictionary",
                                         item("AliasItem", "/x"),
                                         withoutState,
                                         stateNoDictionary,
                                         PValue::Dictionary {{QStringLiteral("ItemClassNameKey"), "FileItem"},
                                             {QStringLiteral("ItemStateKey"), PValue::Dictionary {{QStringLiteral("Path"), 7}}}},
                                         item("ApplicationItem", "/Applications/Mail.app"),
                                     })}),
        GetParam());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->skipped, 5);
    ASSERT_EQ(loaded->rows.at(0).items.size(), 1u);
    EXPECT_EQ(loaded->rows[0].items[0], (ImportedItem {QString(), QStringLiteral("/Applications/Mail.app"), CustomItemData::Kind::application}));

    // The row's state is a string where a dictionary belongs. The row is still imported, without
    // name or items.
    const auto stateless = loadRows(stateWithRows({row("CustomProvider", "no dictionary")}), GetParam());
    ASSERT_TRUE(stateless);
    EXPECT_EQ(stateless->rows, (std::vector<ImportedRow> {{TabRowType::customItems, {}, {}}}));
}

TEST_P(Lumenfly5ImportTest, AnythingButTheExpectedShapeIsMalformed)
{
    // In turn: a list at the root instead of a dictionary, a dictionary without the rows key, and
    // a rows key that holds text. An empty rows list, checked below, has the expected shape and
    // imports nothing.
    const PValue shapes[] = {
        PValue::Array {stateWithRows({})},
        PValue::Dictionary {{QStringLiteral("otherKey"), PValue::Array {}}},
        PValue::Dictionary {{QStringLiteral("kTabRowProviderStatesKey"), "rows"}},
    };
    for (const auto& shape : shapes) {
        const auto loaded = loadRows(shape, GetParam());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, ImportError::Kind::malformedPlist);
    }
    const auto empty = loadRows(stateWithRows({}), GetParam());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rows.empty());
}

TEST_P(Lumenfly5ImportTest, AStringHoldingANulByteIsReadNotACrash)
{
    QByteArray bytes = encode(stateWithRows({row("ActiveApplicationsProvider"), customRow("Desk", {item("FileItem", "/tmp/a")})}), GetParam());
    const QByteArray className("ActiveApplicationsProvider");
    // Makes sure the name is in the encoded bytes as plain text. Otherwise the replacement below
    // would find nothing and the test would pass undamaged data along.
    ASSERT_TRUE(bytes.contains(className));
    // The NUL takes the place of one letter, so the length stays at 26 and the lengths and offsets
    // stored in the binary form remain right. The size is passed explicitly because a QByteArray
    // built from the pointer alone would stop at the NUL after "Active".
    bytes.replace(className, QByteArray("Active\0pplicationsProvider", className.size()));
    const auto loaded = Lumenfly5ImportSource(bytes).loadRows();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->rows.size(), 1u) << "the damaged class name names no provider";
}

TEST_P(Lumenfly5ImportTest, NestingUpToTheLimitImportsAndDeeperIsMalformed)
{
    // The state dictionary is the first level; a key the import does not read holds the rest,
    // down to a string, as an empty array would be no level in XML.
    const auto wrapped = [](PValue inner) {
        PValue::Array array;
        array.push_back(std::move(inner));
        return PValue(std::move(array));
    };
    // This array is level 2, below the state dictionary, which is why the loop counts from 3. With
    // a limit of 5 it would wrap three times, giving four arrays plus the dictionary: exactly 5
    // levels.
    PValue nested = PValue::Array {"bottom"};
    for (int level = 3; level <= PropertyListParser::maximumDepth; ++level)
        nested = wrapped(std::move(nested));
    PValue::Dictionary state {{QStringLiteral("kTabRowProviderStatesKey"), PValue::Array {row("DockItemsProvider")}}, {QStringLiteral("deep"), nested}};
    const auto atLimit = loadRows(state, GetParam());
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->rows, (std::vector<ImportedRow> {{TabRowType::dockItems, {}, {}}}));

    // One more array around the same value goes one level past the limit. The rows are unchanged
    // and readable, so the depth of a key the import does not use is enough to refuse the file.
    state[QStringLiteral("deep")] = wrapped(std::move(nested));
    const auto deeper = loadRows(state, GetParam());
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().kind, ImportError::Kind::malformedPlist);
}

// The lambda names the runs, so a failure shows the encoding instead of an index.
INSTANTIATE_TEST_SUITE_P(Formats, Lumenfly5ImportTest, testing::Values(PlistFormat::binary, PlistFormat::xml),
    [](const auto& info) { return info.param == PlistFormat::binary ? "binary" : "xml"; });

// Plain text, no bytes at all, a binary header followed by two stray bytes, and XML that breaks
// off inside a dictionary. They share one error kind, so callers need not tell damaged data from
// data of another sort.
TEST(Lumenfly5ImportSourceTest, TextIsNoPropertyList)
{
    for (const QByteArray& text : {QByteArray("just some text\n"), QByteArray(), QByteArray("bplist00\x01\x02", 10), QByteArray("<?xml version=\"1.0\"?><plist><dict>")}) {
        const auto loaded = Lumenfly5ImportSource(text).loadRows();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, ImportError::Kind::malformedPlist);
    }
}

TEST(Lumenfly5ImportSourceTest, AFileNestedFarTooDeepIsMalformedNotACrash)
{
    // libplist would recurse once per level, and overflow the stack long before the end.
    for (const QByteArray& deep : {nestedBinaryArrays(100'000), nestedXmlArrays(200'000)}) {
        // The input is made as bytes by helpers and not through encode, since toPlist also calls
        // itself once per level and is no better suited to such depth.
        const auto loaded = Lumenfly5ImportSource(deep).loadRows();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, ImportError::Kind::malformedPlist);
    }
}

TEST(Lumenfly5ImportSourceTest, FindsAndReadsTheStateFile)
{
    TemporaryHome home;
    const QString plist = home.path(QStringLiteral("home/Library/Preferences/" LUMENFLY_PREVIOUS_STATE_NAME ".plist"));
    const QString bare = home.path(QStringLiteral("home/Library/Preferences/" LUMENFLY_PREVIOUS_STATE_NAME));
    // With neither file present the path with the extension is returned, so the read that follows
    // has a name to report as not found.
    EXPECT_EQ(Lumenfly5ImportSource::defaultFileURL(home.paths), plist);
    const auto missing = Lumenfly5ImportSource::read(plist);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ImportError::Kind::fileNotFound);

    // The file without the extension has to be written first: it is chosen only while the other is
    // absent, and once both exist the one with the extension wins.
    writeFile(bare, "bare");
    EXPECT_EQ(Lumenfly5ImportSource::defaultFileURL(home.paths), bare);
    writeFile(plist, "with extension");
    EXPECT_EQ(Lumenfly5ImportSource::defaultFileURL(home.paths), plist);
    EXPECT_EQ(Lumenfly5ImportSource::read(plist)->data, "with extension");

    // Something there that cannot be read as a file: not the same as no file.
    const QString danglingLink = home.path(QStringLiteral("dangling"));
    const QString linkLoop = home.path(QStringLiteral("loop"));
    ASSERT_TRUE(QFile::link(home.path(QStringLiteral("gone")), danglingLink));
    // A link that points to itself, so following it never reaches a file.
    ASSERT_TRUE(QFile::link(linkLoop, linkLoop));
    // A directory, a link to nothing and the looping link. They must come back as failed with a
    // description and not as fileNotFound, which would tell the user that no saved state exists.
    for (const QString& path : {home.path(QStringLiteral("home")), danglingLink, linkLoop}) {
        SCOPED_TRACE(path.toStdString());
        const auto unreadable = Lumenfly5ImportSource::read(path);
        ASSERT_FALSE(unreadable);
        EXPECT_EQ(unreadable.error().kind, ImportError::Kind::failed);
        EXPECT_FALSE(unreadable.error().localizedDescription.isEmpty());
    }
}

// The old state file put there as something else fails the import at once, saying what it is,
// instead of holding the settings window on a FIFO or reading a device without end.
TEST(Lumenfly5ImportSourceTest, AStateFileThatIsNotARegularFileFailsWithoutWaiting)
{
    TemporaryHome home;
    const QString plist = home.path(QStringLiteral("home/Library/Preferences/" LUMENFLY_PREVIOUS_STATE_NAME ".plist"));
    // The temporary home does not promise this directory, and a special file cannot be made in one
    // that is missing.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(plist).absolutePath()));
    for (const auto& c : specialFileCases()) {
        SCOPED_TRACE(c.name);
        makeSpecialFile(c.kind, plist);
        // A fresh sink per case, so the single refusal expected below cannot come from an earlier
        // one.
        LogCaptureSink logs;
        ScopedLogSink capture(logs);
        const auto read = withinBound([&] { return Lumenfly5ImportSource::read(plist); });
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, ImportError::Kind::failed);
        EXPECT_EQ(read.error().localizedDescription, refusedKind(c.kind));
        // The text the caller gets is also logged, once, for this path.
        EXPECT_EQ(refusalsOf(logs, plist), QStringList {refusedKind(c.kind)});
    }
}

TEST(ConfigurationStoreImportTest, AddsOneActiveTabWithFreshBookmarks)
{
    TemporaryHome home;
    const QString kept = home.path(QStringLiteral("Notes.txt"));
    writeFile(kept, "notes");
    FakeStorage* storage = nullptr;
    auto store = storeWithTabs(1, &storage);
    // Of the three items only Notes.txt exists. The second path was not created and the folder has
    // an empty path, so one item is imported and two are skipped.
    const Lumenfly5ImportSource source(encode(stateWithRows({
                                                  row("ClipboardHistoryProvider"),
                                                  customRow("Desk", {item("FileItem", kept, "Notes"), item("FileItem", home.path("deleted.txt")), item("FolderItem", "")}),
                                              }),
        PlistFormat::binary));

    const auto outcome = store->importTab(source);
    ASSERT_TRUE(outcome);
    // In order: rows, items, skipped items and whether the configuration was saved.
    EXPECT_EQ(*outcome, (ImportResult {2, 1, 2, true}));
    EXPECT_EQ(importOutcomeTextKey(outcome), QStringLiteral("settings.general.import.done"));
    ASSERT_EQ(store->tabs().size(), 2u);
    const auto& tab = *store->tabs().back();
    EXPECT_EQ(tab.name.get(), QStringLiteral("Lumenfly 5"));
    EXPECT_EQ(store->activeTabID(), tab.id);
    EXPECT_EQ(store->preferences().activeTabID.get(), tab.id);
    // The new tab was part of what went to the storage, not just added in memory.
    EXPECT_EQ(storage->lastSavedTabIDs.back(), tab.id);

    const auto& rows = tab.rows.get();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->type.get(), TabRowType::clipboard);
    EXPECT_EQ(rows[1]->name.get(), QStringLiteral("Desk"));
    EXPECT_EQ(rows[1]->tileSize.get(), TileSize::medium);
    ASSERT_EQ(rows[1]->items.get().size(), 1u);
    const auto& entry = rows[1]->items.get()[0];
    EXPECT_EQ(entry.displayName, QStringLiteral("Notes"));
    EXPECT_EQ(entry.kind, CustomItemData::Kind::file);
    // Resolving the bookmark leads back to the file, so the imported item holds a working bookmark
    // made during the import and not just a path.
    EXPECT_EQ(resolveBookmark(entry.bookmarkData)->url, QUrl::fromLocalFile(kept));
}

TEST(ConfigurationStoreImportTest, NineTabsAtMost)
{
    const QByteArray bytes = encode(stateWithRows({row("ActiveApplicationsProvider")}), PlistFormat::xml);
    // Starts one below the limit, so the same source succeeds once as the ninth tab and is refused
    // the next time. The refusal leaves the tabs as they were.
    auto eight = storeWithTabs(8);
    ASSERT_TRUE(eight->importTab(Lumenfly5ImportSource(bytes)));
    EXPECT_EQ(eight->tabs().size(), 9u);

    const auto refused = eight->importTab(Lumenfly5ImportSource(bytes));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ImportError::Kind::tabLimitReached);
    EXPECT_EQ(eight->tabs().size(), 9u);

    // Refused before the source is even read.
    const auto refusedMalformed = eight->importTab(Lumenfly5ImportSource("garbage"));
    EXPECT_EQ(refusedMalformed.error().kind, ImportError::Kind::tabLimitReached);
}

// The one row has an unknown provider, which is dropped without counting as skipped. The import
// still succeeds with zeros and adds an empty tab, so an outcome without rows is no error.
TEST(ConfigurationStoreImportTest, AnEmptyStateStillAddsTheTab)
{
    auto store = storeWithTabs(1);
    const auto outcome = store->importTab(Lumenfly5ImportSource(encode(stateWithRows({row("Unknown")}), PlistFormat::binary)));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (ImportResult {0, 0, 0, true}));
    EXPECT_EQ(store->tabs().back()->name.get(), QStringLiteral("Lumenfly 5"));
    EXPECT_TRUE(store->tabs().back()->rows.get().empty());
}

TEST(ConfigurationStoreImportTest, AnImportThatCouldNotBeSavedSaysSo)
{
    const QByteArray bytes = encode(stateWithRows({row("ActiveApplicationsProvider")}), PlistFormat::binary);

    FakeStorage* storage = nullptr;
    auto failing = storeWithTabs(1, &storage);
    // Switched on after the store has loaded, so the failure hits the save made by the import.
    storage->failsToSave = true;
    const auto unsaved = failing->importTab(Lumenfly5ImportSource(bytes));
    // A failed save does not make the import fail: the outcome holds a result with `saved` false,
    // because the tab is there in memory. Callers have to look at that flag to tell the two apart.
    ASSERT_TRUE(unsaved);
    EXPECT_FALSE(unsaved->saved);
    EXPECT_EQ(importOutcomeTextKey(unsaved), QStringLiteral("settings.general.import.notSaved"));

    TemporaryHome home;
    // Here the save is refused and not failing: a main file that cannot be read blocks writing.
    // The imported tab appears all the same, and the file keeps its content.
    writeFile(home.configurationFile(), "corrupt");
    ConfigurationStore blocked(std::make_unique<SystemConfigurationStorage>(home.paths), virtualClock());
    const auto kept = blocked.importTab(Lumenfly5ImportSource(bytes));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->saved);
    EXPECT_EQ(blocked.tabs().back()->name.get(), QStringLiteral("Lumenfly 5"));
    EXPECT_EQ(readFile(home.configurationFile()), "corrupt");
}

// The numbers 3, 5 and 1 differ, so rows, items and skipped ones cannot change places in the text
// unnoticed. For the failed kind the error's own description has to show up in the message.
TEST(ImportOutcomeTest, EveryOutcomeHasItsOwnMessage)
{
    struct Case {
        ImportOutcome outcome;
        const char* key;
        const char* english;
    };
    const Case cases[] = {
        {ImportResult {3, 5, 1, true}, "settings.general.import.done", "Imported 3 rows with 5 items (1 skipped)."},
        {ImportResult {3, 5, 1, false}, "settings.general.import.notSaved", "Imported 3 rows with 5 items (1 skipped), but the configuration"},
        {std::unexpected(ImportError {ImportError::Kind::fileNotFound, {}}), "settings.general.import.notFound", "No saved state"},
        {std::unexpected(ImportError {ImportError::Kind::malformedPlist, {}}), "settings.general.import.malformed", "could not be read"},
        {std::unexpected(ImportError {ImportError::Kind::tabLimitReached, {}}), "settings.general.import.tabLimit", "There are already 9 tabs"},
        {std::unexpected(ImportError {ImportError::Kind::failed, QStringLiteral("Is a directory")}), "settings.general.import.failed",
            "The import failed: Is a directory"},
    };
    // The language comes from a callback. Fixing it to English keeps the expected texts
    // independent of the machine's locale.
    const Localization english([] { return QStringLiteral("en"); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(importOutcomeTextKey(c.outcome), QString::fromUtf8(c.key));
        const QString message = importOutcomeMessage(c.outcome, english);
        // Matches part of the message, so the table may hold just the words that set an outcome
        // apart.
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.english))) << message.toStdString();
    }
}
