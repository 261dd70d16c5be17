/*
 * Checks when RowRegistry builds providers, in what order it calls them and when it lets them go.
 * The factory and the providers it makes append to one CallLog, so a test can compare a whole
 * sequence across rows. The rows come from a ConfigurationStore on fake storage. A reload() makes
 * a provider for each row of the active tab, refreshes them all, publishes the list and, while the
 * overlay is visible, shows them. Visibility changes after that go to the providers built last.
 */
#include "ModelTestSupport.h"

#include "model/ConfigurationStore.h"
#include "model/RowRegistry.h"

using namespace lumenfly;
using lumenfly::test::FakeStorage;
using lumenfly::test::virtualClock;

namespace {

// Every call any provider receives, in the order received, as "<row name>.<call>".
using CallLog = std::vector<std::string>;

// Logs each call under the name its row has at that moment. The log is held by reference and has
// to outlive the provider.
class RecordingProvider final : public RowProvider {
public:
    RecordingProvider(std::shared_ptr<TabRow> row, CallLog& log) : row(std::move(row)), log(log) {}

    TabRowType id() const override { return row->type.get(); }
    void refresh() override { record("refresh"); }
    void overlayDidShow() override { record("show"); }
    void overlayDidHide() override { record("hide"); }

    // Shared ownership keeps the row, and so its name, alive for as long as the provider is.
    std::shared_ptr<TabRow> row;

private:
    void record(const char* call) { log.push_back(row->name.get().toStdString() + "." + call); }
    CallLog& log;
};

class RecordingFactory final : public RowProviderFactory {
public:
    explicit RecordingFactory(CallLog& log) : log(log) {}

    std::shared_ptr<RowProvider> makeProvider(const std::shared_ptr<TabRow>& row, const std::shared_ptr<ModelContext>& context) override
    {
        // Logged before the provider exists, so "make" comes ahead of anything the provider itself
        // records.
        log.push_back(row->name.get().toStdString() + ".make");
        contexts.push_back(context);
        auto provider = std::make_shared<RecordingProvider>(row, log);
        made.push_back(provider);
        return provider;
    }

    std::vector<std::shared_ptr<ModelContext>> contexts;
    // Weak, so that the factory does not keep a replaced provider alive; the release test depends
    // on that. The index follows the order of creation.
    std::vector<std::weak_ptr<RecordingProvider>> made;

private:
    CallLog& log;
};

// The rows all have the same type, so the name is what tells them apart in the log.
std::shared_ptr<TabRow> namedRow(const char* name)
{
    auto row = std::make_shared<TabRow>(TabRowType::applications);
    row->name = QString::fromUtf8(name);
    return row;
}

// Two tabs: the first holds rows a and b, the second row c.
class RowRegistryTest : public testing::Test {
protected:
    RowRegistryTest()
    {
        auto storage = std::make_unique<FakeStorage>();
        // The load runs while the fixture is being built, so first and second are set before a
        // test body begins. The tests then reach the very tab objects that the store works on.
        storage->onLoad = [this] {
            first = std::make_shared<PanelTab>(QUuid::createUuid(), QString(), std::nullopt, std::vector {namedRow("a"), namedRow("b")});
            second = std::make_shared<PanelTab>(QUuid::createUuid(), QString(), std::nullopt, std::vector {namedRow("c")});
            auto preferences = std::make_unique<Preferences>();
            preferences->activeTabID = remembered;
            return ConfigurationLoadResult {ConfigurationLoadResult::Loaded {{first, second}, std::move(preferences)}};
        };
        storageHandle = storage.get();
        store = std::make_unique<ConfigurationStore>(std::move(storage), virtualClock());
        factory = std::make_shared<RecordingFactory>(log);
        registry = std::make_unique<RowRegistry>(*store, nullptr, factory);
    }

    std::optional<QUuid> remembered;
    std::shared_ptr<PanelTab> first, second;
    FakeStorage* storageHandle = nullptr;
    std::unique_ptr<ConfigurationStore> store;
    CallLog log;
    std::shared_ptr<RecordingFactory> factory;
    // Declared last and therefore destroyed first, while the store it reads and the log its
    // providers write to still exist.
    std::unique_ptr<RowRegistry> registry;
};

} // namespace

TEST_F(RowRegistryTest, NothingIsBuiltBeforeTheFirstReload)
{
    EXPECT_TRUE(registry->providers().empty());
    EXPECT_FALSE(registry->isOverlayVisible());
    EXPECT_TRUE(log.empty());
}

TEST_F(RowRegistryTest, AReloadWhileHiddenBuildsAndRefreshesInRowOrder)
{
    int published = 0;
    const auto subscription = registry->observeProviders([&](const auto& providers) {
        ++published;
        // Checked inside the observer, because the log after reload() would look the same if
        // publishing came too early.
        EXPECT_EQ(log, (CallLog {"a.make", "b.make", "a.refresh", "b.refresh"})) << "published only after every refresh";
        EXPECT_EQ(providers.size(), 2u);
    });
    registry->reload();
    // Subscribing does not call the observer by itself; the one call comes from reload().
    EXPECT_EQ(published, 1);
    EXPECT_EQ(log, (CallLog {"a.make", "b.make", "a.refresh", "b.refresh"}));
}

TEST_F(RowRegistryTest, AReloadWhileVisibleShowsTheNewProvidersAfterAllAreRefreshed)
{
    // No provider exists yet, so this logs nothing. The registry remembers the state, and the
    // reload below turns it into the show calls.
    registry->setOverlayVisible(true);
    registry->reload();
    EXPECT_EQ(log, (CallLog {"a.make", "b.make", "a.refresh", "b.refresh", "a.show", "b.show"}));
}

TEST_F(RowRegistryTest, AReloadWhileVisiblePublishesTheNewProvidersBeforeShowingThem)
{
    registry->setOverlayVisible(true);
    // A provider may look up the registry's providers when it is shown: they must be the new ones.
    const auto subscription = registry->observeProviders([&](const auto&) { log.push_back("published"); });
    registry->reload();
    EXPECT_EQ(log, (CallLog {"a.make", "b.make", "a.refresh", "b.refresh", "published", "a.show", "b.show"}));
}

TEST_F(RowRegistryTest, VisibilityReachesProvidersOnlyWhenItChanges)
{
    registry->reload();
    int notifications = 0;
    const auto subscription = registry->observeIsOverlayVisible([&](bool) { ++notifications; });
    // Drops the make and refresh entries, so that the comparison below starts with the visibility
    // calls.
    log.clear();

    registry->setOverlayVisible(true);
    registry->setOverlayVisible(true);
    registry->setOverlayVisible(false);
    registry->setOverlayVisible(false);
    // Four calls with two real changes: each change reaches both providers in row order, and each
    // repeated value reaches none.
    EXPECT_EQ(log, (CallLog {"a.show", "b.show", "a.hide", "b.hide"}));
    EXPECT_EQ(notifications, 2);

    // Reloaded while hidden: refresh only, and shown at the next opening.
    registry->reload();
    registry->setOverlayVisible(true);
    // The log was not cleared again, so the list begins with the four earlier entries. No show
    // stands between b.refresh and the second opening.
    EXPECT_EQ(log, (CallLog {"a.show", "b.show", "a.hide", "b.hide", "a.make", "b.make", "a.refresh", "b.refresh", "a.show", "b.show"}));
}

TEST_F(RowRegistryTest, TheActiveTabDecidesTheRows)
{
    store->selectTab(second->id);
    registry->reload();
    // ASSERT, because front() on an empty log below would be undefined.
    ASSERT_EQ(registry->providers().size(), 1u);
    // Being the first entry, it also shows that selecting the tab built nothing for the rows a and
    // b.
    EXPECT_EQ(log.front(), "c.make");
    // Each provider is known by its row's id, whatever the tab holds by now.
    EXPECT_EQ(registry->rowIDs(), std::vector {second->rows.get().front()->id});
    // Emptying the tab leaves the registry as it is: its ids belong to the providers it built, and
    // only a reload reads the rows again.
    second->rows.set({});
    EXPECT_EQ(registry->rowIDs().size(), 1u);
}

TEST(RowRegistryActiveTabTest, AnActiveTabIdNamingNoTabUsesTheFirstTab)
{
    auto storage = std::make_unique<FakeStorage>();
    storage->onLoad = [] {
        auto preferences = std::make_unique<Preferences>();
        // A fresh random id, so it matches neither of the two tabs below.
        preferences->activeTabID = QUuid::createUuid();
        auto tab = std::make_shared<PanelTab>(QUuid::createUuid(), QString(), std::nullopt, std::vector {namedRow("first")});
        // The second tab is there to give the registry a choice; its rows would show up in the log
        // if it were picked.
        return ConfigurationLoadResult {ConfigurationLoadResult::Loaded {{tab, std::make_shared<PanelTab>()}, std::move(preferences)}};
    };
    ConfigurationStore store(std::move(storage), virtualClock());
    CallLog log;
    RowRegistry registry(store, nullptr, std::make_shared<RecordingFactory>(log));
    registry.reload();
    EXPECT_EQ(log, (CallLog {"first.make", "first.refresh"}));
}

TEST_F(RowRegistryTest, AReplacedProviderGetsNoFurtherCallAndIsReleased)
{
    registry->setOverlayVisible(true);
    registry->reload();
    // Rows are built in order, so index 1 is the provider of row b. A shared pointer here would
    // itself keep the provider alive and spoil the last check.
    const std::weak_ptr<RecordingProvider> oldB = factory->made[1];
    store->removeRow(first->rows.get()[1]->id);
    log.clear();

    registry->reload();
    // The overlay is visible, yet the old providers get no hide call: they are simply replaced.
    // Row b is gone from the tab, so nothing is made for it.
    EXPECT_EQ(log, (CallLog {"a.make", "a.refresh", "a.show"}));
    EXPECT_TRUE(oldB.expired());
}

TEST_F(RowRegistryTest, EveryProviderGetsTheRegistrysContext)
{
    registry->reload();
    // One hand-over for each row of the first tab, a and b.
    EXPECT_EQ(factory->contexts.size(), 2u);
    EXPECT_EQ(factory->contexts.front(), registry->context());
}
