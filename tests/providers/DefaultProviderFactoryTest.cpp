/*
 * Checks what DefaultProviderFactory builds for each kind of row and what it tells its owner while
 * doing so. FactoryWorld holds the services, partly simulated and partly real readers pointed into
 * a temporary home, and records the factory's callbacks in counters and lists. A test makes a row,
 * asks the factory for a provider and then looks at the provider, the row and those records. The
 * last test takes the recent-item sources from the factory and calls them before and after it is
 * destroyed.
 */
#include "providers/AppWindowsWorld.h"

#include "clipboard/ClipboardStore.h"
#include "platform/sim/SimCommandLauncher.h"
#include "platform/sim/SimFileWatcher.h"
#include "platform/sim/SimUserDefaults.h"
#include "plugins/PluginApproval.h"
#include "plugins/PluginRunner.h"
#include "plugins/PluginFileActions.h"
#include "providers/DefaultProviderFactory.h"
#include "providers/apps/ActiveAppsProvider.h"
#include "providers/clipboard/ClipboardProvider.h"
#include "providers/dock/DockItemsProvider.h"
#include "providers/files/CustomItemsProvider.h"
#include "providers/files/FolderProvider.h"
#include "providers/files/LauncherProvider.h"
#include "providers/files/ShelfProvider.h"
#include "providers/plugins/PluginsProvider.h"
#if LUMENFLY_WEB_WIDGETS
#include "providers/widgets/WidgetsProvider.h"
#endif
#include "providers/recents/RecentAppsProvider.h"
#include "providers/recents/RecentDocsProvider.h"
#include "services/DockReader.h"
#include "services/RecentItemsReader.h"
#include "services/XbelRecentItems.h"
#include "support/FixtureFiles.h"
#include "support/TemporaryHome.h"
#if LUMENFLY_WEB_WIDGETS
#include "widgets/WidgetAlertPresenter.h"
#include "widgets/WidgetPluginBridge.h"
#include "widgets/WidgetWeb.h"
#endif

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Plugins rows made here only list their files: nothing runs and nothing is asked.
struct IdlePluginRunner final : PluginRunner {
    // Completes with a default result and starts no process, so a refresh of a plugins row can
    // list files without running them.
    QCoro::Task<PluginRunResult> run(QString, Seconds, QMap<QString, QString>, CancellationToken) const override { co_return PluginRunResult {}; }
};
// Each question is answered at once, inside the call, with a refusal or with nothing chosen, so no
// test waits on a dialog.
struct RefusingAlerts final : PluginAlertPresenter {
    void confirmApproval(const QUrl&, CancellationToken, std::function<void(bool)> completion) override { completion(false); }
    void askForNewPlugin(CancellationToken, std::function<void(std::optional<NewPluginRequest>)> completion) override
    {
        completion(std::nullopt);
    }
};
#if LUMENFLY_WEB_WIDGETS
// Reports every plugin as disabled, which gives widgets an answer without a plugins row behind
// them.
struct NoPluginsBridge final : WidgetPluginBridge {
    QCoro::Task<WidgetPluginResult> pluginOutput(QString) override { co_return WidgetPluginResult {WidgetPluginResult::Status::disabled}; }
};
struct CancelledQuestions final : WidgetAlertPresenter {
    void askForNewWidget(CancellationToken, std::function<void(std::optional<QString>)> completion) override { completion(std::nullopt); }
};
#endif
// The two choosers complete at once with nothing chosen. moveToTrash neither moves the file nor
// calls its completion, so code that waits for that completion would not go on here.
struct InertFileActions final : PluginFileActions {
    void chooseFolder(CancellationToken, Chosen completion) override { completion(std::nullopt); }
    void choosePluginFile(CancellationToken, Chosen completion) override { completion(std::nullopt); }
    void revealInFinder(const QUrl&) override {}
    void openInEditor(const QUrl&) override {}
    void moveToTrash(const QUrl&, std::function<void()>) override {}
};

// The factory over the simulated desktop, in a home of its own.
struct FactoryWorld {
    // Runs after the members are initialised, so the services passed on below already exist. The
    // callbacks capture this, which ties the world to the place where it was built.
    FactoryWorld()
    {
        QDir().mkpath(home.paths.dataFolder());
        factory = std::make_unique<DefaultProviderFactory>(
            DefaultProviderFactory::Services {windows.workspace, windows.desktop.platform().workspace, windows.service, windows.activation,
                windows.bruteForce, dockReader, recentReader, desktopRecents, applications, defaults, files, windows.executor,
                windows.desktop.platform().pasteboard, home.paths.applicationCachesFolder(), Localization(), pluginRunner, pluginAlerts, pluginFileActions,
                commandLauncher,
#if LUMENFLY_WEB_WIDGETS
                widgetBridge, widgetWeb, widgetAlerts
#endif
            },
            DefaultProviderFactory::Callbacks {.onCustomItemsChanged = [this] { ++saves; },
                .onWindowsProviderCreated = [this](std::weak_ptr<AppWindowsProvider> provider) { windowsProviders.push_back(provider); },
                .occupiedFolderPaths =
                    [this](TabRowType kind, const QUuid& rowID) {
                        // Notes which row asked and then returns whatever the test put in
                        // occupied, so a test can claim that folders are taken without making
                        // them.
                        occupiedAsked.emplace_back(kind, rowID);
                        return occupied;
                    },
                .pluginAllowlistProvider =
                    [this] {
                        // The allowlist is empty; the counter shows that the factory's providers
                        // ask the owner for it.
                        ++allowlistReads;
                        return PluginAllowlist {};
                    }},
            rowFolders());
    }

    // The parent folder under which the factory places the default folders of new plugins and
    // widgets rows.
    QString rowFolders() const { return home.paths.applicationSupportFolder(); }

    // Makes a new row on every call and does not hand it out. A test that needs to look at the row
    // afterwards, or use one row twice, calls the factory itself.
    std::shared_ptr<RowProvider> make(TabRowType kind)
    {
        auto row = std::make_shared<TabRow>(kind);
        // A folder row needs a path to show, so it gets the temporary home. Other kinds are left
        // without one; for a plugins row that is what makes the factory choose a default.
        if (kind == TabRowType::folder)
            row->folderPath = std::optional(home.path(QString()));
        return factory->makeProvider(row, context);
    }

    // Comes first because readers and the model context further down are initialised from its
    // paths; members are initialised in the order they are declared.
    TemporaryHome home;
    IdlePluginRunner pluginRunner;
    RefusingAlerts pluginAlerts;
    InertFileActions pluginFileActions;
    SimCommandLauncher commandLauncher;
#if LUMENFLY_WEB_WIDGETS
    NoPluginsBridge widgetBridge;
    CancelledQuestions widgetAlerts;
#endif
    int allowlistReads = 0;
    // Has to stand before widgetWeb, which is initialised with its executor.
    AppWindowsWorld windows;
    // Kept apart from the defaults handed to the factory, so Dock preferences and the
    // application's own settings cannot mix.
    SimUserDefaults dockDefaults;
    DockReader dockReader {dockDefaults, DockReader::preferencesChanged};
    RecentItemsReader recentReader {home.paths, home.path(QStringLiteral("sharedfilelist"))};
    XbelRecentItems desktopRecents {home.paths};
    DesktopApplications applications {QStringList {home.path(QStringLiteral("applications"))}};
    SimUserDefaults defaults;
    SimFileWatcher files;
#if LUMENFLY_WEB_WIDGETS
    WidgetWeb widgetWeb {windows.executor};
#endif
    std::shared_ptr<ModelContext> context = *ClipboardStore::makeModelContainer(home.paths);
    // Declared after the services so that it is destroyed before them.
    std::unique_ptr<DefaultProviderFactory> factory;
    int saves = 0;
    // Weak, so the list does not keep a provider alive: a test must hold the shared pointer itself
    // for lock to succeed.
    std::vector<std::weak_ptr<AppWindowsProvider>> windowsProviders;
    QStringList occupied;
    std::vector<std::pair<TabRowType, QUuid>> occupiedAsked;
};

// Written as a function template so that each instance can sit in a table as a plain function
// pointer. A null provider gives false, and a class derived from Provider would also pass.
template <typename Provider>
bool isA(const std::shared_ptr<RowProvider>& provider)
{
    return dynamic_cast<Provider*>(provider.get()) != nullptr;
}

} // namespace

TEST(DefaultProviderFactory, EachKindGetsItsOwnProvider)
{
    FactoryWorld world;
    struct KindCase {
        TabRowType kind;
        bool (*isExpected)(const std::shared_ptr<RowProvider>&);
    };
    // The widgets entry depends on the build: without web widgets the row still gets a provider,
    // an empty one that must report the widgets kind and its name key like the others.
    const KindCase cases[] = {
        {TabRowType::applications, isA<ActiveAppsProvider>},
        {TabRowType::windows, isA<AppWindowsProvider>},
        {TabRowType::clipboard, isA<ClipboardProvider>},
        {TabRowType::dockItems, isA<DockItemsProvider>},
        {TabRowType::recentItems, isA<RecentDocsProvider>},
        {TabRowType::recentApplications, isA<RecentAppsProvider>},
        {TabRowType::customItems, isA<CustomItemsProvider>},
        {TabRowType::folder, isA<FolderProvider>},
        {TabRowType::shelf, isA<ShelfProvider>},
        {TabRowType::plugins, isA<PluginsProvider>},
#if LUMENFLY_WEB_WIDGETS
        {TabRowType::widgets, isA<WidgetsProvider>},
#else
        {TabRowType::widgets, isA<EmptyRowProvider>},
#endif
        {TabRowType::launcher, isA<LauncherProvider>},
    };
    // Ties the table to the enumeration's own list of values, so adding a kind without a case here
    // fails the test.
    ASSERT_EQ(std::size(cases), rawValueTable<TabRowType>.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.kind).toStdString());
        const auto provider = world.make(c.kind);
        EXPECT_TRUE(c.isExpected(provider));
        EXPECT_EQ(provider->id(), c.kind);
        EXPECT_EQ(provider->displayNameKey(), QStringLiteral("tabRow.") + rawValue(c.kind));
        EXPECT_TRUE(provider->items().empty()) << "nothing is listed before the first refresh";
    }
    // Spells the key out in full, where the loop builds it from the raw value and would follow if
    // that value changed.
    EXPECT_EQ(world.make(TabRowType::recentItems)->displayNameKey(), QStringLiteral("tabRow.recentItems"));
}

// The coordinator's preview lookup must always reach the newest windows row.
TEST(DefaultProviderFactory, EveryWindowsProviderIsHandedOnAndEachReloadMakesANewOne)
{
    FactoryWorld world;
    const auto row = std::make_shared<TabRow>(TabRowType::windows);
    const auto first = world.factory->makeProvider(row, world.context);
    const auto second = world.factory->makeProvider(row, world.context);
    EXPECT_NE(first, second);
    ASSERT_EQ(world.windowsProviders.size(), 2u);
    // The lock works because first and second are still held here; the recorded pointers are weak.
    EXPECT_EQ(world.windowsProviders[0].lock(), first);
    EXPECT_EQ(world.windowsProviders[1].lock(), second);
    // A row of another kind must not reach the windows callback, so the count stays at 2.
    world.make(TabRowType::applications);
    EXPECT_EQ(world.windowsProviders.size(), 2u);
}

// defaultFolderPath is called directly, without making a provider, so just the choice of path is
// tested.
TEST(DefaultProviderFactory, ANewPluginsOrWidgetsRowGetsTheFirstFolderNoOtherRowOfItsKindUses)
{
    FactoryWorld world;
    TabRow plugins(TabRowType::plugins);
    // With Plugins taken the next candidate is Plugins 2: the number starts at 2 and follows a
    // space. This test creates no such folder; being named by the callback is enough.
    world.occupied = {QDir(world.rowFolders()).filePath(QStringLiteral("Plugins"))};
    EXPECT_EQ(world.factory->defaultFolderPath(plugins, QStringLiteral("Plugins")), QDir(world.rowFolders()).filePath(QStringLiteral("Plugins 2")));
    ASSERT_EQ(world.occupiedAsked.size(), 1u);
    EXPECT_EQ(world.occupiedAsked[0], std::pair(TabRowType::plugins, plugins.id)) << "only rows of the same kind count";

    TabRow widgets(TabRowType::widgets);
    // With nothing occupied the plain name is used, without a number.
    world.occupied.clear();
    EXPECT_EQ(world.factory->defaultFolderPath(widgets, QStringLiteral("Widgets")), QDir(world.rowFolders()).filePath(QStringLiteral("Widgets")));

    // A row that has a path gets nullopt, and the owner is not even asked: the count is still 2,
    // one question for the plugins row and one for the widgets row.
    plugins.folderPath = std::optional(QStringLiteral("/srv/plugins"));
    EXPECT_EQ(world.factory->defaultFolderPath(plugins, QStringLiteral("Plugins")), std::nullopt) << "a row keeps its own folder";
    EXPECT_EQ(world.occupiedAsked.size(), 2u);
}

// Without the system's lists the desktop's own recent list answers; nothing is cached, and a
// source outliving its factory answers nothing.
TEST(DefaultProviderFactory, APluginsRowGetsItsDefaultFolderWithTheExamplesAndTheCoordinatorsTrust)
{
    FactoryWorld world;
    world.occupied = {QDir(world.rowFolders()).filePath(QStringLiteral("Plugins"))};
    auto row = std::make_shared<TabRow>(TabRowType::plugins);
    // Making the provider also completes the row: the factory picks the free folder, stores its
    // path and name in the row, puts the examples there and reports one change for saving. The
    // checks up to the refresh rely on that having happened within this call.
    const auto provider = world.factory->makeProvider(row, world.context);
    const QString folder = QDir(world.rowFolders()).filePath(QStringLiteral("Plugins 2"));
    EXPECT_EQ(row->folderPath.get(), std::optional(folder));
    EXPECT_EQ(row->name.get(), QStringLiteral("Plugins 2"));
    EXPECT_EQ(world.saves, 1);
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("README.md"))));

    // The list is no longer empty because the folder was filled with examples beforehand; the idle
    // runner adds nothing of its own.
    provider->refresh();
    EXPECT_FALSE(provider->items().empty());
    // More than zero and not an exact number, since how often the list is read in a refresh is no
    // part of the promise.
    EXPECT_GT(world.allowlistReads, 0);
    const auto* plugins = dynamic_cast<const PluginsProvider*>(provider.get());
    ASSERT_TRUE(plugins);
    // Cached output belongs in the caches folder and not beside the plugins. Just the start of the
    // path is checked, which leaves the file naming open.
    EXPECT_TRUE(plugins->cacheFileURL(QStringLiteral("/p.sh")).startsWith(world.home.paths.applicationCachesFolder() + QStringLiteral("/Plugins/")));
}

TEST(DefaultProviderFactory, RecentSourcesReadAfreshAndNothingOnceTheFactoryIsGone)
{
    FactoryWorld world;
    const QString report = world.home.path(QStringLiteral("report.txt"));
    writeFile(report, "x");
    // Both sources are taken while there is no recent list yet, and the same two objects are
    // called throughout, so a result kept from the first call would show up as a wrong answer
    // later.
    const auto documents = world.factory->recentDocumentsSource();
    const auto applications = world.factory->recentApplicationsSource();
    EXPECT_TRUE(documents().isEmpty());

    // A minimal list with a single bookmark. The address goes in percent-encoded, as an XBEL href
    // expects, and the entry names no application, which is why the applications source stays
    // empty.
    const QByteArray xbel = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
                            "<bookmark href=\"" + QUrl::fromLocalFile(report).toEncoded() + "\" added=\"2026-01-01T00:00:00Z\" modified=\"2026-01-01T00:00:00Z\" visited=\"2026-01-01T00:00:00Z\"/>\n</xbel>\n";
    writeFile(QDir(world.home.paths.dataFolder()).filePath(QStringLiteral("recently-used.xbel")), xbel);
    EXPECT_EQ(documents(), QList<QUrl> {QUrl::fromLocalFile(report)});
    EXPECT_TRUE(applications().isEmpty());

    // The list file and the services are still there, so the empty answers that follow come from
    // the factory being gone. The sources must notice this themselves, since callers may keep them
    // longer than the factory lives.
    world.factory.reset();
    EXPECT_TRUE(documents().isEmpty());
    EXPECT_TRUE(applications().isEmpty());
}
