#pragma once

#include "model/RowProviderFactory.h"
#include "model/PluginAllowlist.h"
#include "model/TabRowType.h"
#include "providers/files/BookmarkedRecords.h"
#include "runtime/Clock.h"
#include "runtime/Localization.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

class AXBruteForceService;
class AccessibilityClient;
class CommandLauncher;
class AppWindowsProvider;
class DesktopApplications;
class DockReader;
class Executor;
class FileWatcher;
class Pasteboard;
class PluginAlertPresenter;
class PluginFileActions;
class PluginRunner;
class RecentItemsReader;
class UserDefaults;
class WidgetAlertPresenter;
class WidgetPluginBridge;
class WidgetWeb;
class WindowActivation;
class Workspace;
class WorkspaceClient;
class XbelRecentItems;

// The application's one maker of row providers. It holds every service and coordinator callback
// some provider needs, so providers never reach the coordinator themselves; it keeps none of
// the providers it makes. Main thread only.
class DefaultProviderFactory final : public RowProviderFactory {
public:
    // The services, all of which outlive the factory.
    struct Services {
        WorkspaceClient& workspace;
        // The platform's own, for what the windows row asks of running processes.
        const Workspace& platformWorkspace;
        AccessibilityClient& ax;
        WindowActivation& windowActivation;
        const AXBruteForceService& bruteForce;
        const DockReader& dockReader;
        RecentItemsReader& recentReader;
        // The desktop's own recent list, read when the lists above have nothing.
        XbelRecentItems& desktopRecents;
        const DesktopApplications& desktopApplications;
        UserDefaults& standardDefaults;
        FileWatcher& files;
        Executor& executor;
        Pasteboard& generalPasteboard;
        // The application's caches folder, which holds the shelf rows' folders.
        QString cachesFolder;
        // The interface language's texts, for names and the rows' own dialogs.
        Localization localization;
        // What plugins rows run their files with ("/bin/zsh", 30 seconds) and ask the user through.
        const PluginRunner& pluginRunner;
        PluginAlertPresenter& pluginAlerts;
        PluginFileActions& pluginFileActions;
        // What the entries of plugin menus start their commands with.
        CommandLauncher& commandLauncher;
#if LUMENFLY_WEB_WIDGETS
        // The one bridge of the process through which widget pages read plugins, the pages' shared
        // web context, and the question a new widget asks.
        WidgetPluginBridge& widgetPluginBridge;
        WidgetWeb& widgetWeb;
        WidgetAlertPresenter& widgetAlerts;
#endif
    };
    // What the coordinator hands in; those that read its state answer nothing once it is gone.
    struct Callbacks {
        std::function<std::optional<WallTime>(std::int32_t pid)> recencyProvider {};
        std::function<void()> onCustomItemsChanged {};
        std::function<bool()> shouldPasteOnSelect {};
        std::function<std::optional<std::int32_t>()> pasteTargetProvider {};
        std::function<void(std::int32_t pid)> pasteIntoApp {};
        // The coordinator keeps the newest windows row for previews, weakly: the registry owns it.
        std::function<void(std::weak_ptr<AppWindowsProvider>)> onWindowsProviderCreated {};
        // The folder paths of every other row of that kind, in all tabs.
        std::function<QStringList(TabRowType, const QUuid& rowID)> occupiedFolderPaths {};
        // The plugin trust kept in the preferences, each change saved at once.
        std::function<PluginAllowlist()> pluginAllowlistProvider {};
        std::function<void(const QString& digest)> onPluginApproved {};
        std::function<void(const QUrl& file)> markPluginUserCreated {};
        std::function<void(const QUrl& file)> unmarkPluginUserCreated {};
    };

    // `rowFoldersDirectory` holds the default folders of plugins and widgets rows.
    DefaultProviderFactory(Services services, Callbacks callbacks, QString rowFoldersDirectory);

    std::shared_ptr<RowProvider> makeProvider(const std::shared_ptr<TabRow>& row, const std::shared_ptr<ModelContext>& context) override;

    // The folder a plugins or widgets row without one gets ("Plugins", "Plugins 2", …); nothing
    // for a row that has a folder.
    std::optional<QString> defaultFolderPath(const TabRow& row, const QString& baseName) const;

    // The recent lists, read afresh at every call; empty once the factory is gone.
    std::function<QList<QUrl>()> recentApplicationsSource() const;
    std::function<QList<QUrl>()> recentDocumentsSource() const;

    static inline const QString recentApplicationsList = QStringLiteral("com.apple.LSSharedFileList.RecentApplications");
    static inline const QString recentDocumentsList = QStringLiteral("com.apple.LSSharedFileList.RecentDocuments");

private:
    // What the URL sources read through, shared with them weakly.
    struct RecentLists;

    Services services;
    Callbacks callbacks;
    const QString rowFoldersDirectory;
    std::shared_ptr<RecentLists> recentLists;
    FruitlessSearches fruitlessSearches = std::make_shared<QSet<QByteArray>>();
};

// The provider of a kind whose row is not built yet: an empty row.
class EmptyRowProvider final : public RowProvider {
public:
    explicit EmptyRowProvider(TabRowType kind)
        : kind(kind)
    {
    }
    TabRowType id() const override { return kind; }
    void refresh() override {}

private:
    const TabRowType kind;
};

} // namespace lumenfly
