#pragma once

#include "PictureCaptures.h"
#include "TemporaryHome.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "clipboard/ModelContext.h"
#include "model/ConfigurationStorage.h"
#include "model/ConfigurationStore.h"
#include "model/RowRegistry.h"
#include "panel/OverlayPanel.h"
#include "platform/DesktopApplications.h"
#include "platform/sim/SimCommandLauncher.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimFileThumbnailer.h"
#include "platform/sim/SimFileWatcher.h"
#include "platform/sim/SimPinnedApplications.h"
#include "platform/sim/SimQuickLookPanel.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimUserDefaults.h"
#include "plugins/PluginApproval.h"
#include "plugins/PluginFileActions.h"
#if LUMENFLY_WEB_WIDGETS
#include "widgets/WidgetAlertPresenter.h"
#include "widgets/WidgetPluginBridge.h"
#include "widgets/WidgetWeb.h"
#endif
#include "plugins/PluginRunner.h"
#include "rowviews/TilePictureCache.h"
#include "runtime/Executor.h"
#include "runtime/NotificationCenter.h"
#include "runtime/Paths.h"
#include "search/IndexedApp.h"
#include "services/AXBruteForceService.h"
#include "services/AccessibilityService.h"
#include "services/CaptureLimiter.h"
#include "services/DockReader.h"
#include "services/PreviewService.h"
#include "services/QuickLookController.h"
#include "services/RecentItemsReader.h"
#include "services/SkyLightLoader.h"
#include "services/SkyLightWindowService.h"
#include "services/ThumbnailGenerator.h"
#include "services/WindowActivation.h"
#include "services/WindowActivationRegistry.h"
#include "services/WorkspaceService.h"
#include "services/XbelRecentItems.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <set>

namespace lumenfly::demo {

// The configuration kept in memory, so the demo never writes to the user's disk.
class MemoryStorage final : public ConfigurationStorage {
public:
    std::function<ConfigurationLoadResult()> onLoad;
    ConfigurationLoadResult load() override { return onLoad(); }
    std::expected<void, QString> save(const std::vector<std::shared_ptr<PanelTab>>&, const Preferences&) override { return {}; }
};

// Plugins rows only list their files here: nothing runs and nothing is asked.
struct IdlePluginRunner final : PluginRunner {
    QCoro::Task<PluginRunResult> run(QString, Seconds, QMap<QString, QString>, CancellationToken) const override { co_return PluginRunResult {}; }
};
struct RefusingPluginAlerts final : PluginAlertPresenter {
    void confirmApproval(const QUrl&, CancellationToken, std::function<void(bool)> completion) override { completion(false); }
    void askForNewPlugin(CancellationToken, std::function<void(std::optional<NewPluginRequest>)> completion) override
    {
        completion(std::nullopt);
    }
};
struct InertPluginFileActions final : PluginFileActions {
    void chooseFolder(CancellationToken, Chosen completion) override { completion(std::nullopt); }
    void choosePluginFile(CancellationToken, Chosen completion) override { completion(std::nullopt); }
    void revealInFinder(const QUrl&) override {}
    void openInEditor(const QUrl&) override {}
    void moveToTrash(const QUrl&, std::function<void()>) override {}
};
#if LUMENFLY_WEB_WIDGETS
// Widget pages read no plugin here and no new widget is asked for.
struct NoPluginsBridge final : WidgetPluginBridge {
    QCoro::Task<WidgetPluginResult> pluginOutput(QString) override { co_return WidgetPluginResult {WidgetPluginResult::Status::disabled}; }
};
struct CancelledWidgetQuestions final : WidgetAlertPresenter {
    void askForNewWidget(CancellationToken, std::function<void(std::optional<QString>)> completion) override { completion(std::nullopt); }
};
#endif

// The panel over a made-up desktop: a home of its own with real files, running applications with
// icons and windows on the simulated desktop, the real row providers, and three tabs that hold
// every kind of row. Nothing is read from or written to the user's machine.
class DemoWorld {
public:
    // With virtual time every load is run by settle(); otherwise the event loop runs it.
    enum class Time { manual, real };

    explicit DemoWorld(Time time = Time::manual, int searchAppCount = 40);
    ~DemoWorld();
    DemoWorld(const DemoWorld&) = delete;
    DemoWorld& operator=(const DemoWorld&) = delete;

    // A fresh panel over fresh providers, every one refreshed; its callbacks log.
    std::unique_ptr<OverlayPanel> open();
    // The display the panel opens on, in points; 1440 x 900 unless set, less a menu bar of 30.
    void setScreenSize(double width, double height);
    // Adds rows of the kinds a tab may hold many of to the active tab until it holds `count`.
    void fillActiveTab(int count);
    // Runs what is due: with virtual time a few seconds of it, else the events waiting.
    void settle();

    Executor& executor() const { return *clockwork; }
    // Null with real time.
    ManualExecutor* manualExecutor() const { return manual; }
    Preferences& preferences() const;
    // What the panel's callbacks were asked, in order.
    QStringList log;
    std::function<void(const QString&)> onLog;

private:
    QString path(const QString& relative) const;
    void makeHome();
    void launchApplications();
    ConfigurationLoadResult fixture();
    void record(const QString& line);

    ManualExecutor* manual = nullptr;
    std::unique_ptr<Executor> clockwork;
    test::TemporaryHome home;

public:
    SimDesktop desktop;

private:
    const bool isInstalled;
    tools::PictureCaptures captures {desktop.windows()};
    Platform platform;
    glassmith::ModuleContext context;
    SkyLightLoader loader {context};
    std::shared_ptr<glassmith::Glassmith> facade = glassmith::Glassmith::create(context);
    SkyLightWindowService skyLight {context, loader};
    AccessibilityService accessibility {facade, skyLight, loader};
    std::shared_ptr<WindowActivationRegistry> activationRegistry;
    WindowActivation activation {context, loader, activationRegistry};
    AXBruteForceService bruteForce {context, loader};
    WorkspaceService workspace;
    SimPinnedApplications pinned;
    DockReader dockReader;
    RecentItemsReader recentReader;
    XbelRecentItems desktopRecents;
    DesktopApplications applications;
    SimUserDefaults defaults;
    SimFileWatcher files;
    IdlePluginRunner pluginRunner;
    RefusingPluginAlerts pluginAlerts;
    InertPluginFileActions pluginFileActions;
#if LUMENFLY_WEB_WIDGETS
    NoPluginsBridge widgetBridge;
    CancelledWidgetQuestions widgetAlerts;
    WidgetWeb widgetWeb {*clockwork};
#endif
    SimCommandLauncher commandLauncher;
    std::shared_ptr<ModelContext> clipboard;
    std::unique_ptr<ConfigurationStore> configuration;
    std::unique_ptr<RowRegistry> rows;
    NotificationCenter notifications;
    SimQuickLookPanel quickLookPanel;
    QuickLookController quickLook {quickLookPanel};
    SimScreens screens;
    CaptureLimiter limiter;
    ThumbnailGenerator generator {facade, accessibility};
    SimFileThumbnailer thumbnailer;
    // As the application keeps it, from one opening to the next.
    TilePictureCache pictures;
    PreviewService previews;

public:
    // What type-to-search finds.
    std::vector<IndexedApp> searchApps;
};

} // namespace lumenfly::demo
