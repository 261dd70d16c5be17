/*
 * Maps a row's type to the provider that fills it and passes that provider the services and
 * callbacks its constructor takes. One switch makes the choice, and a type that gets no provider
 * there ends up with an EmptyRowProvider. The two recent rows receive a function instead of the
 * readers: it reaches them through the shared RecentLists, held weakly, and looks the list up
 * again at each call. Plugins and widgets rows also get a default folder path, worked out from the
 * folders other rows already occupy.
 */
#include "providers/DefaultProviderFactory.h"

#include "providers/RowFolders.h"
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
#include "providers/windows/AppWindowsProvider.h"
#include "runtime/Executor.h"
#include "services/RecentItemsReader.h"
#include "services/XbelRecentItems.h"

namespace lumenfly {

// Bundles what one list lookup needs, so that the source functions can depend on this small object
// instead of the whole factory. The factory holds the lasting strong reference; a source takes one
// just for the length of a read.
struct DefaultProviderFactory::RecentLists {
    RecentItemsReader& reader;
    XbelRecentItems& desktopRecents;
    const DesktopApplications& desktopApplications;
    Localization localization;

    QList<QUrl> read(const QString& listName) const
    {
        // The fallback depends on whether bytes came back, not on what they decode to: a list that
        // decodes to no URLs is still the answer, and the desktop's list is not asked.
        if (const auto bytes = reader.urlsForList(listName))
            return RecentItemsReader::decodeList(*bytes);
        if (listName == recentDocumentsList)
            return desktopRecents.documents();
        // Any name other than recentDocumentsList ends here and is answered with applications.
        return desktopRecents.applicationURLs(desktopApplications, localization.languageCode());
    }
};

// RecentLists is built from this->services because the parameter of the same name has been moved
// from by then. This relies on services being declared before recentLists in the class, since
// members are initialised in declaration order.
DefaultProviderFactory::DefaultProviderFactory(Services services, Callbacks callbacks, QString rowFoldersDirectory)
    : services(std::move(services))
    , callbacks(std::move(callbacks))
    , rowFoldersDirectory(std::move(rowFoldersDirectory))
    , recentLists(std::make_shared<RecentLists>(this->services.recentReader, this->services.desktopRecents, this->services.desktopApplications,
          this->services.localization))
{
}

std::shared_ptr<RowProvider> DefaultProviderFactory::makeProvider(const std::shared_ptr<TabRow>& row, const std::shared_ptr<ModelContext>& context)
{
    auto& workspace = services.workspace;
    const auto& onChange = callbacks.onCustomItemsChanged;
    const Localization& localization = services.localization;
    switch (row->type.get()) {
    case TabRowType::applications:
        return std::make_shared<ActiveAppsProvider>(workspace, callbacks.recencyProvider);
    case TabRowType::windows: {
        auto provider = std::make_shared<AppWindowsProvider>(workspace, services.ax, services.platformWorkspace, services.windowActivation,
            services.bruteForce);
        // The callback takes a weak_ptr, so it gains no ownership; the caller of makeProvider
        // receives the strong reference. It runs before the provider is returned, hence before any
        // caller has seen it.
        if (callbacks.onWindowsProviderCreated)
            callbacks.onWindowsProviderCreated(provider);
        return provider;
    }
    case TabRowType::clipboard:
        // The null writer makes ClipboardProvider create its own SystemPasteboardWriter over the
        // general pasteboard.
        return std::make_shared<ClipboardProvider>(context, callbacks.pasteTargetProvider, callbacks.shouldPasteOnSelect, callbacks.pasteIntoApp,
            services.generalPasteboard, nullptr, localization);
    case TabRowType::dockItems:
        return std::make_shared<DockItemsProvider>(services.dockReader, workspace);
    case TabRowType::recentItems:
        return std::make_shared<RecentDocsProvider>(recentDocumentsSource(), workspace, services.standardDefaults);
    case TabRowType::recentApplications:
        return std::make_shared<RecentAppsProvider>(recentApplicationsSource(), workspace, localization, services.standardDefaults);
    case TabRowType::customItems:
        // The dialog function copies the localization and refers to the executor's main queue, so
        // it can run later without touching the factory. The queue must still exist whenever the
        // dialog opens. The folder and launcher rows below follow the same pattern.
        return std::make_shared<CustomItemsProvider>(row, workspace, onChange, services.executor,
            [localization, &mainQueue = services.executor.main()](const QString& currentName, CancellationToken ending, auto completion) {
                CustomItemsProvider::presentRenameDialog(currentName, localization, mainQueue, std::move(ending), std::move(completion));
            },
            fruitlessSearches);
    case TabRowType::folder:
        return std::make_shared<FolderProvider>(row, workspace, onChange, services.files, services.executor,
            [localization, &mainQueue = services.executor.main()](CancellationToken ending, auto completion) {
                FolderProvider::presentFolderChooser(localization, mainQueue, std::move(ending), std::move(completion));
            });
    case TabRowType::shelf:
        // Custom items, shelf and launcher rows are all handed the factory's fruitlessSearches,
        // which points to one shared set, so a row made later starts with what that set already
        // holds.
        return std::make_shared<ShelfProvider>(row, workspace, onChange, services.executor, services.cachesFolder, fruitlessSearches);
    case TabRowType::launcher:
        return std::make_shared<LauncherProvider>(row, workspace,
            [localization, &mainQueue = services.executor.main()](CancellationToken ending, auto completion) {
                LauncherProvider::presentApplicationChooser(localization, mainQueue, std::move(ending), std::move(completion));
            },
            onChange, services.executor, localization, services.desktopApplications.folders, fruitlessSearches);
    case TabRowType::plugins: {
        // The fields are filled by position. The last two callbacks have the same signature, so
        // swapping them would still compile and would exchange marking with unmarking.
        PluginTrustRecords trust {callbacks.pluginAllowlistProvider, callbacks.onPluginApproved, callbacks.markPluginUserCreated,
            callbacks.unmarkPluginUserCreated};
        PluginsProvider::Options options {
            .timeout = Seconds(30.0),
            .defaultFolderPath = defaultFolderPath(*row, QStringLiteral("Plugins")),
            .cacheDirectory = services.cachesFolder + QStringLiteral("/Plugins"),
            .installExamples = true,
        };
        return std::make_shared<PluginsProvider>(row, workspace, std::move(trust), services.pluginRunner, services.pluginAlerts, services.pluginFileActions,
            services.commandLauncher, services.files,
            services.executor, localization, std::move(options), onChange);
    }
    case TabRowType::widgets: {
#if LUMENFLY_WEB_WIDGETS
        WidgetsProvider::Options options {
            .defaultFolderPath = defaultFolderPath(*row, QStringLiteral("Widgets")),
            .snapshotDirectory = services.cachesFolder + QStringLiteral("/Widgets"),
        };
        return std::make_shared<WidgetsProvider>(row, workspace, services.widgetPluginBridge, services.widgetWeb, services.pluginFileActions,
            services.widgetAlerts, std::move(options), onChange);
#else
        // Leaves the switch for the empty row below, so a saved widgets row still gets a provider
        // in a build without web widgets.
        break;
#endif
    }
    }
    // Keeps the result non-null for every row. The empty provider still reports the row's own type
    // as its id.
    return std::make_shared<EmptyRowProvider>(row->type.get());
}

std::optional<QString> DefaultProviderFactory::defaultFolderPath(const TabRow& row, const QString& baseName) const
{
    if (row.folderPath.get())
        return std::nullopt;
    // The row's id goes along so that the callback can leave out the row itself. Without a
    // callback nothing counts as occupied and the plain base name is chosen. With "/data" as the
    // directory and "/data/Plugins" occupied, the result is "/data/Plugins 2".
    const QStringList occupied = callbacks.occupiedFolderPaths ? callbacks.occupiedFolderPaths(row.type.get(), row.id) : QStringList();
    return uniqueRowFolderURL(baseName, rowFoldersDirectory, occupied).toLocalFile();
}

// The function captures a weak pointer rather than this, so a provider that outlives the factory
// gets an empty list instead of reading a destroyed object.
std::function<QList<QUrl>()> DefaultProviderFactory::recentApplicationsSource() const
{
    return [lists = std::weak_ptr(recentLists)] {
        const auto held = lists.lock();
        return held ? held->read(recentApplicationsList) : QList<QUrl>();
    };
}

std::function<QList<QUrl>()> DefaultProviderFactory::recentDocumentsSource() const
{
    return [lists = std::weak_ptr(recentLists)] {
        // The locked pointer keeps the lists alive until the read has finished.
        const auto held = lists.lock();
        return held ? held->read(recentDocumentsList) : QList<QUrl>();
    };
}

} // namespace lumenfly
