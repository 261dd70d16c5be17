/*
 * Exercises ConfigurationStore from loading through editing to saving. Tests about files use
 * SystemConfigurationStorage in a temporary home, while tests about editing use StoreFixture,
 * whose fake storage supplies known tabs and counts saves. Loading happens while the store is
 * constructed, so a storage has to be fully set up before it is moved in. Many tests are tables of
 * cases, with a new store per case so that save counts start at zero. Edits are checked both for
 * their effect in memory and for whether they reached the storage.
 */
#include "ModelTestSupport.h"

#include "model/ConfigurationStore.h"
#include "model/SystemConfigurationStorage.h"
#include "runtime/LogCaptureSink.h"

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// The log category under which the tests look for the store's messages.
const QString persistence = QStringLiteral("persistence");

std::vector<TabRowType> typesOf(const PanelTab& tab)
{
    std::vector<TabRowType> types;
    for (const auto& row : tab.rows.get())
        types.push_back(row->type.get());
    return types;
}

// Runs the names together without a separator. That is unambiguous because the fixture's names are
// single letters, so an order of rows reads as a word such as "BCA".
std::string namesOf(const PanelTab& tab)
{
    std::string names;
    for (const auto& row : tab.rows.get())
        names += row->name.get().toStdString();
    return names;
}

// A store over a fake storage that loads `tabCount` tabs named "0", "1", ...; the first holds
// rows named "A", "B", "C".
class StoreFixture {
public:
    // Needs at least one tab, since the rows go into tabs[0], and an activeIndex below tabCount,
    // since it is used unchecked. Without an activeIndex the preferences name no active tab. The
    // load callback copies both arguments, so it does not depend on the constructor's parameters
    // staying alive.
    explicit StoreFixture(int tabCount = 1, std::optional<int> activeIndex = std::nullopt)
    {
        auto fake = std::make_unique<FakeStorage>();
        fake->onLoad = [=] {
            std::vector<std::shared_ptr<PanelTab>> tabs;
            for (int index = 0; index < tabCount; ++index)
                tabs.push_back(std::make_shared<PanelTab>(QUuid::createUuid(), QString::number(index)));
            for (const char* name : {"A", "B", "C"}) {
                auto row = std::make_shared<TabRow>(TabRowType::applications);
                row->name = QString::fromUtf8(name);
                // Copies the list, extends the copy and assigns it back, so the change goes
                // through the property's own assignment.
                auto rows = tabs[0]->rows.get();
                rows.push_back(row);
                tabs[0]->rows = rows;
            }
            auto preferences = std::make_unique<Preferences>();
            if (activeIndex)
                preferences->activeTabID = tabs[static_cast<std::size_t>(*activeIndex)]->id;
            return ConfigurationLoadResult {ConfigurationLoadResult::Loaded {std::move(tabs), std::move(preferences)}};
        };
        // Taken before the move, because `fake` is empty afterwards. The store owns the storage;
        // this pointer is for reading counters and switching failures on while the store lives.
        storage = fake.get();
        store = std::make_unique<ConfigurationStore>(std::move(fake), virtualClock());
    }

    // The index counts the tabs as they are now, so after a removal the same number can mean
    // another tab. An index out of range throws.
    QUuid tabID(int index) const { return store->tabs().at(static_cast<std::size_t>(index))->id; }
    PanelTab& firstTab() const { return *store->tabs().front(); }

    FakeStorage* storage = nullptr;
    std::unique_ptr<ConfigurationStore> store;
};

} // namespace

TEST(ConfigurationStoreTest, FirstRunCreatesTheDefaultTabAndBothFiles)
{
    TemporaryHome home;
    ConfigurationStore store(std::make_unique<SystemConfigurationStorage>(home.paths), virtualClock());
    ASSERT_EQ(store.tabs().size(), 1u);
    const auto& tab = *store.tabs().front();
    EXPECT_TRUE(tab.name.get().isEmpty());
    // The order of the default rows is part of what is checked, not just which kinds there are.
    EXPECT_EQ(typesOf(tab), (std::vector {TabRowType::applications, TabRowType::windows, TabRowType::clipboard, TabRowType::dockItems}));
    EXPECT_EQ(store.activeTabID(), tab.id);
    EXPECT_EQ(store.writeBlockedReason(), std::nullopt);
    EXPECT_TRUE(store.holdsLoadedConfiguration());
    EXPECT_TRUE(QFileInfo::exists(home.configurationFile()));
    // The first write already leaves a backup with the same content, so there is one before the
    // user has changed anything.
    EXPECT_EQ(readFile(home.backupFile()), readFile(home.configurationFile()));
}

TEST(ConfigurationStoreTest, AFailedFirstWriteIsLoggedAndSavingStaysAllowed)
{
    LogCaptureSink logs;
    ScopedLogSink scoped(logs);
    auto fake = std::make_unique<FakeStorage>();
    // Must be set before the store is constructed, since the first write happens in the
    // constructor.
    fake->failsToSave = true;
    auto* storage = fake.get();
    ConfigurationStore store(std::move(fake), virtualClock());

    EXPECT_TRUE(logs.contains(persistence, LogType::error, QStringLiteral("Не удалось создать файл конфигурации: disk full")));
    EXPECT_EQ(store.writeBlockedReason(), std::nullopt);
    EXPECT_EQ(store.tabs().front()->rows.get().size(), 4u);
    EXPECT_FALSE(store.holdsLoadedConfiguration()) << "defaults nobody saved are not the configuration";

    // A failed write is not a block: writeBlockedReason stays empty and a later save may try
    // again. Once one succeeds, the defaults count as the configuration, because the storage now
    // holds them.
    EXPECT_FALSE(store.save());
    EXPECT_TRUE(logs.contains(persistence, LogType::error, QStringLiteral("Не удалось записать конфигурацию: disk full")));
    storage->failsToSave = false;
    EXPECT_TRUE(store.save());
    EXPECT_TRUE(store.holdsLoadedConfiguration());
}

TEST(ConfigurationStoreTest, AStoredEmptyTabListStartsWithOneEmptyTabWithoutWriting)
{
    auto fake = std::make_unique<FakeStorage>();
    // Loading succeeds here with no tabs at all, which differs from a first run: the store adds
    // one tab without rows instead of the four default rows, and does not save it.
    fake->onLoad = [] { return ConfigurationLoadResult {ConfigurationLoadResult::Loaded {{}, std::make_unique<Preferences>()}}; };
    auto* storage = fake.get();
    ConfigurationStore store(std::move(fake), virtualClock());
    ASSERT_EQ(store.tabs().size(), 1u);
    EXPECT_TRUE(store.tabs().front()->rows.get().empty());
    EXPECT_EQ(storage->saves, 0);
    EXPECT_TRUE(store.holdsLoadedConfiguration());
}

TEST(ConfigurationStoreTest, TheRememberedTabIsActiveWhenItExists)
{
    const StoreFixture remembered(3, 2);
    EXPECT_EQ(remembered.store->activeTabID(), remembered.tabID(2));

    auto fake = std::make_unique<FakeStorage>();
    // An id that belongs to neither of the tabs loaded below, as if the remembered tab had gone.
    // The load callback refers to this variable, so it has to outlive the construction of the
    // store.
    const QUuid stale = QUuid::createUuid();
    fake->onLoad = [&] {
        auto preferences = std::make_unique<Preferences>();
        preferences->activeTabID = stale;
        return ConfigurationLoadResult {ConfigurationLoadResult::Loaded {{std::make_shared<PanelTab>(), std::make_shared<PanelTab>()}, std::move(preferences)}};
    };
    ConfigurationStore store(std::move(fake), virtualClock());
    EXPECT_EQ(store.activeTabID(), store.tabs().front()->id);
    EXPECT_EQ(store.activeTab(), store.tabs().front());
    // The store falls back to the first tab but leaves the remembered id as it was loaded. The
    // preference changes when a tab is selected, added or removed, not by the fallback.
    EXPECT_EQ(store.preferences().activeTabID.get(), stale);
}

TEST(ConfigurationStoreTest, AFileWeCannotUseIsNeverWrittenOver)
{
    struct Case {
        const char* name;
        QByteArray main;
        QByteArray backup;
        ConfigurationStore::WriteBlockedReason reason;
        const char* log;
        // The main file grown to this size with NUL bytes, which JSON readers take for its end.
        qint64 grownTo = 0;
    };
    const char* const unreadable = "Файл конфигурации есть, но не читается — запись отключена до перезапуска";
    // The 64 arrays sit inside the outer object, which makes 65 levels. They hang under a key that
    // is not read, so the depth alone makes the file unreadable.
    const QByteArray nestedTooDeeply = R"({"schemaVersion":7,"tabs":[],"unread":)" + QByteArray("[").repeated(64) + QByteArray("]").repeated(64) + "}";
    // In the newer schema case a backup of the supported version lies beside the main file. It
    // must not be taken as a reason to allow writing, as that would replace the newer file with an
    // older layout.
    const Case cases[] = {
        {"corrupt, no backup", "not json", {}, ConfigurationStore::WriteBlockedReason::corrupt, unreadable},
        {"newer schema", R"({"schemaVersion":9})", R"({"schemaVersion":7,"tabs":[]})", ConfigurationStore::WriteBlockedReason::futureSchema,
            "Файл конфигурации схемы 9 новее поддерживаемой 7 — запись отключена"},
        {"nested too deeply", nestedTooDeeply, {}, ConfigurationStore::WriteBlockedReason::corrupt, unreadable},
        {"over 32 MB", R"({"schemaVersion":7,"tabs":[]})", {}, ConfigurationStore::WriteBlockedReason::corrupt, unreadable, 33 * 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        writeFile(home.configurationFile(), c.main);
        // Growing the file keeps the valid JSON at its start, so only the size can be the cause of
        // the refusal: 33 MB against the limit of 32.
        if (c.grownTo > 0) {
            ASSERT_TRUE(QFile::resize(home.configurationFile(), c.grownTo));
        }
        // Read after the resize, so that the comparison at the end covers the added NUL bytes too.
        const QByteArray mainBefore = readFile(home.configurationFile());
        if (!c.backup.isEmpty())
            writeFile(home.backupFile(), c.backup);
        LogCaptureSink logs;
        ScopedLogSink scoped(logs);

        ConfigurationStore store(std::make_unique<SystemConfigurationStorage>(home.paths), virtualClock());
        EXPECT_EQ(store.writeBlockedReason(), c.reason);
        EXPECT_TRUE(logs.contains(persistence, LogType::error, QString::fromUtf8(c.log)));
        ASSERT_EQ(store.tabs().size(), 1u);
        EXPECT_TRUE(store.tabs().front()->rows.get().empty());
        // The limit a store has when no preferences could be loaded.
        EXPECT_EQ(store.preferences().clipboardLimit.get(), 50);
        EXPECT_FALSE(store.holdsLoadedConfiguration());

        const auto added = store.addTab(QStringLiteral("edited"));
        EXPECT_EQ(store.tabs().back(), added) << "edits still apply in memory";
        EXPECT_FALSE(store.save());
        EXPECT_FALSE(store.holdsLoadedConfiguration());
        // Two refusals are logged, one for the save that addTab makes by itself and one for the
        // explicit save above.
        EXPECT_EQ(logs.withFormat(QStringLiteral("Запись конфигурации отклонена: файл на диске нельзя перезаписывать")).size(), 2u);
        EXPECT_TRUE(readFile(home.configurationFile()) == mainBefore) << "a file it could not read is kept as it was";
        // A refused save must neither create a backup that was not there nor remove one that was.
        EXPECT_EQ(QFileInfo::exists(home.backupFile()), !c.backup.isEmpty());
    }
}

TEST(ConfigurationStoreTest, AConfigurationReadInPartIsNotTheWholeOneUntilSaved)
{
    struct Case {
        const char* name;
        QByteArray json;
        bool isWhole;
    };
    // The partial cases lose something at different levels: a row, a tab or the whole list. None
    // of them blocks writing; what they change is holdsLoadedConfiguration, which tells callers
    // that the file may hold more than the store does. The type "Shelf" is unknown because of its
    // capital letter.
    const Case cases[] = {
        {"read whole", R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"shelf","folderPath":"/shelf"}]}]})", true},
        {"a row whose type is no text", R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"shelf"},{"type":1,"folderPath":"/shelf"}]}]})", false},
        {"a row of an unknown type", R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"Shelf","folderPath":"/shelf"}]}]})", false},
        {"a tab that cannot be read", R"({"schemaVersion":7,"tabs":[{"rows":[]},"tab"]})", false},
        {"tabs null", R"({"schemaVersion":7,"tabs":null})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        writeFile(home.configurationFile(), c.json);

        ConfigurationStore store(std::make_unique<SystemConfigurationStorage>(home.paths), virtualClock());
        EXPECT_EQ(store.writeBlockedReason(), std::nullopt);
        EXPECT_EQ(store.holdsLoadedConfiguration(), c.isWhole);
        EXPECT_EQ(readFile(home.configurationFile()), c.json) << "loading writes nothing";

        ASSERT_TRUE(store.save());
        EXPECT_TRUE(store.holdsLoadedConfiguration()) << "the file now holds exactly the tabs";
    }
}

// The destination is the index the row has after the move. From "ABC", 0 -> 2 takes A out, leaving
// "BC", and puts it back at index 2, giving "BCA". An index outside the list, such as 3 here, or a
// move onto itself changes nothing and does not save.
TEST(ConfigurationStoreTest, MoveRow)
{
    struct Case {
        int source;
        int destination;
        const char* rows;
        bool saves;
    };
    const Case cases[] = {
        {0, 2, "BCA", true},
        {2, 0, "CAB", true},
        {0, 1, "BAC", true},
        {1, 3, "ABC", false},
        {1, 1, "ABC", false},
        {-1, 0, "ABC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.destination);
        StoreFixture fixture;
        fixture.store->moveRow(c.source, c.destination);
        EXPECT_EQ(namesOf(fixture.firstTab()), c.rows);
        EXPECT_EQ(fixture.storage->saves, c.saves ? 1 : 0);
    }
}

// Unlike moveRow, the destination is a gap in the list as it was before the drag, so 3 means after
// the last of three rows. With sources 0 and 2 and gap 1, B is the row left behind, and no such
// row stands before the gap, so A and C go in front of it in their old order: "ACB". Sources
// outside the list are ignored.
TEST(ConfigurationStoreTest, MoveRowsAsAListReportsADrag)
{
    struct Case {
        std::set<int> sources;
        int destination;
        const char* rows;
    };
    const Case cases[] = {
        {{0}, 3, "BCA"},
        {{2}, 0, "CAB"},
        {{0, 2}, 1, "ACB"},
        {{0, 1}, 3, "CAB"},
        {{1}, 1, "ABC"},
        {{1}, 2, "ABC"},
        {{5}, 0, "ABC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        StoreFixture fixture;
        fixture.store->moveRows(c.sources, c.destination);
        EXPECT_EQ(namesOf(fixture.firstTab()), c.rows);
        // A drag saves once even if the order stays the same, as with row 1 dropped at gap 1 or 2.
        EXPECT_EQ(fixture.storage->saves, 1);
    }
}

// Clipboard and windows share both name and folder. Applications and folder share the folder but
// not the name. The other pairs in the table share neither, so both are cleared. The tint survives
// in each case.
TEST(ConfigurationStoreTest, ChangeRowTypeClearsWhatTheKindsDoNotShare)
{
    using enum TabRowType;
    struct Case {
        TabRowType from;
        TabRowType to;
        bool keepsName;
        bool keepsFolder;
    };
    const Case cases[] = {
        {clipboard, windows, true, true},
        {applications, folder, false, true},
        {folder, applications, false, true},
        {folder, plugins, false, false},
        {widgets, folder, false, false},
        {plugins, widgets, false, false},
        {widgets, shelf, false, false},
        {launcher, plugins, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.from).toStdString() << " -> " << rawValue(c.to).toStdString());
        StoreFixture fixture;
        // Refers to the row object held by the tab, and the checks below read the same object, so
        // changeRowType has to alter the row in place instead of putting a new one in the list.
        auto& row = *fixture.firstTab().rows.get()[1];
        row.type = c.from;
        row.folderPath = QStringLiteral("/srv");
        row.tint = RowTint::pink;
        fixture.store->changeRowType(row.id, c.to);
        EXPECT_EQ(row.type.get(), c.to);
        EXPECT_EQ(row.name.get(), c.keepsName ? QStringLiteral("B") : QString());
        EXPECT_EQ(row.folderPath.get(), c.keepsFolder ? std::optional(QStringLiteral("/srv")) : std::nullopt);
        EXPECT_EQ(row.tint.get(), RowTint::pink);
        // The direct assignments above do not save; the one save comes from changeRowType.
        EXPECT_EQ(fixture.storage->saves, 1);
    }

    StoreFixture unchanged;
    const auto& row = *unchanged.firstTab().rows.get()[0];
    // Asking for the type the row already has, or naming an id no row has, returns without
    // clearing anything and without saving.
    unchanged.store->changeRowType(row.id, TabRowType::applications);
    unchanged.store->changeRowType(QUuid::createUuid(), TabRowType::folder);
    EXPECT_EQ(row.name.get(), QStringLiteral("A"));
    EXPECT_EQ(unchanged.storage->saves, 0);
}

// The last tab cannot be removed. When the active tab goes, the one before it takes over, or the
// new first tab if there was none before it. When another tab goes, the active one stays active
// though its index may shift: with tabs 0, 1, 2 and 2 active, removing 0 leaves tab 2 at index 1.
TEST(ConfigurationStoreTest, RemoveTab)
{
    struct Case {
        const char* name;
        int tabCount;
        int active;
        int removed; // -1: an id no tab has
        int tabsLeft;
        int activeAfter; // index among the tabs left
        bool saves;
    };
    const Case cases[] = {
        {"the only tab", 1, 0, 0, 1, 0, false},
        {"the active first tab", 3, 0, 0, 2, 0, true},
        {"the active middle tab: the one before it", 3, 1, 1, 2, 0, true},
        {"the active third tab", 3, 2, 2, 2, 1, true},
        {"an inactive tab", 3, 2, 0, 2, 1, true},
        {"an unknown id", 3, 1, -1, 3, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture fixture(c.tabCount, c.active);
        fixture.store->removeTab(c.removed < 0 ? QUuid::createUuid() : fixture.tabID(c.removed));
        ASSERT_EQ(fixture.store->tabs().size(), static_cast<std::size_t>(c.tabsLeft));
        // tabID runs after the removal here, so activeAfter is looked up among the tabs that are
        // left.
        EXPECT_EQ(fixture.store->activeTabID(), fixture.tabID(c.activeAfter));
        if (c.saves) {
            EXPECT_EQ(fixture.store->preferences().activeTabID.get(), fixture.tabID(c.activeAfter));
        }
        EXPECT_EQ(fixture.storage->saves, c.saves ? 1 : 0);
    }
}

TEST(ConfigurationStoreTest, TabOperationsSaveWhenTheTabExists)
{
    struct Case {
        const char* name;
        std::function<void(ConfigurationStore&, const QUuid&)> operation;
    };
    // The fixture names its tabs by index, so renaming tab 0 to "0" changes nothing, as do
    // selecting it again and clearing its symbol.
    const Case cases[] = {
        {"selectTab", [](ConfigurationStore& store, const QUuid& id) { store.selectTab(id); }},
        {"renameTab", [](ConfigurationStore& store, const QUuid& id) { store.renameTab(id, QStringLiteral("0")); }},
        {"setTabSymbol", [](ConfigurationStore& store, const QUuid& id) { store.setTabSymbol(id, std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture fixture(2, 0);
        NotificationCounter tabName(fixture.firstTab().name);
        // An id no tab has must not cause a write, whichever operation it is given to.
        c.operation(*fixture.store, QUuid::createUuid());
        EXPECT_EQ(fixture.storage->saves, 0);
        // Unchanged values still save; the tab's observers hear nothing.
        c.operation(*fixture.store, fixture.tabID(0));
        EXPECT_EQ(fixture.storage->saves, 1);
        EXPECT_EQ(tabName.count(), 0);
    }

    // The same three operations with values that do change. They act on the second tab, which
    // shows that the id decides and not the position or the active tab.
    StoreFixture fixture(2, 0);
    fixture.store->selectTab(fixture.tabID(1));
    fixture.store->renameTab(fixture.tabID(1), QStringLiteral("Mail"));
    fixture.store->setTabSymbol(fixture.tabID(1), QStringLiteral("envelope"));
    EXPECT_EQ(fixture.store->activeTabID(), fixture.tabID(1));
    EXPECT_EQ(fixture.store->preferences().activeTabID.get(), fixture.tabID(1));
    EXPECT_EQ(fixture.store->tabs()[1]->name.get(), QStringLiteral("Mail"));
    EXPECT_EQ(fixture.store->tabs()[1]->symbol.get(), QStringLiteral("envelope"));
}

TEST(ConfigurationStoreTest, AddTabAppendsActivatesAndSaves)
{
    StoreFixture fixture(2, 0);
    int tabNotifications = 0;
    const auto subscription = fixture.store->observeTabs([&](const auto&) { ++tabNotifications; });
    const auto tab = fixture.store->addTab(QString());
    EXPECT_EQ(fixture.store->tabs().back(), tab);
    EXPECT_EQ(fixture.store->activeTabID(), tab->id);
    EXPECT_EQ(fixture.store->preferences().activeTabID.get(), tab->id);
    // Looks at what was handed to the storage, which shows that the tab was already in the list
    // when the save ran.
    EXPECT_EQ(fixture.storage->lastSavedTabIDs.back(), tab->id);
    // Subscribing and adding together must call the observer once, though the call both appends
    // the tab and activates it.
    EXPECT_EQ(tabNotifications, 1);
}

TEST(ConfigurationStoreTest, RowsAreAddedAndRemovedOnTheActiveTab)
{
    StoreFixture fixture(2, 1);
    fixture.store->addRow(TabRowType::widgets);
    const auto& added = *fixture.store->tabs()[1]->rows.get().at(0);
    EXPECT_EQ(added.type.get(), TabRowType::widgets);
    EXPECT_EQ(added.tileSize.get(), TileSize::medium);

    fixture.store->removeRow(fixture.firstTab().rows.get()[0]->id);
    EXPECT_EQ(namesOf(fixture.firstTab()), "ABC") << "only the active tab's rows are looked at";
    fixture.store->removeRow(QUuid::createUuid());
    // addRow made the first save. The two removals that found no row, one for a row of the
    // inactive tab and one for an unknown id, made the other two.
    EXPECT_EQ(fixture.storage->saves, 3) << "an id no row has still writes";
    fixture.store->removeRow(added.id);
    EXPECT_TRUE(fixture.store->tabs()[1]->rows.get().empty());
}

TEST(ConfigurationStoreTest, OccupiedFolderPathsSpanEveryTab)
{
    StoreFixture fixture(2, 0);
    // Refers to the first tab's own list. It stays usable after the switch to the second tab
    // because the row added later goes into that other tab.
    auto& rows = fixture.firstTab().rows.get();
    rows[0]->type = TabRowType::plugins;
    rows[0]->folderPath = QStringLiteral("/p");
    rows[1]->type = TabRowType::plugins;
    rows[2]->type = TabRowType::plugins;
    rows[2]->folderPath = QStringLiteral("/q");
    fixture.store->selectTab(fixture.tabID(1));
    fixture.store->addRow(TabRowType::plugins);
    fixture.store->tabs()[1]->rows.get()[0]->folderPath = QStringLiteral("/p");

    EXPECT_EQ(fixture.store->allRows().size(), 4u);
    // The row passed by id is left out, so "/q" is missing, and the plugins row without a folder
    // adds nothing. The path "/p" appears twice, once per tab, since duplicates are kept.
    EXPECT_EQ(fixture.store->occupiedFolderPaths(TabRowType::plugins, rows[2]->id), (std::vector<QString> {"/p", "/p"}));
    // No row is of this type, and the null id excludes none, so the result is empty because of the
    // type alone.
    EXPECT_TRUE(fixture.store->occupiedFolderPaths(TabRowType::widgets, QUuid()).empty());
}
