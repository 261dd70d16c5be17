#pragma once

#include "settings/SettingsContext.h"

#include "clipboard/ModelContext.h"
#include "model/ConfigurationDocument.h"
#include "model/ConfigurationStore.h"
#include "model/ModelTestSupport.h"
#include "model/TabRow.h"
#include "platform/AppLanguage.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/Localization.h"
#include "runtime/ManualExecutor.h"
#include "runtime/NotificationCenter.h"
#include "services/PermissionsService.h"

#include "support/FixtureFiles.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfly::test {

// One tab as the configuration file holds it.
struct TabSpec {
    QString name;
    std::vector<TabRowType> rows;
};

// What the world's configuration storage answers, and what the world starts with.
struct SettingsWorldOptions {
    enum class Load { tabs, missing, unreadable, futureSchema };
    Load load = Load::tabs;
    // With Load::tabs: one untitled tab without rows unless given.
    std::vector<TabSpec> tabs = {TabSpec {}};
    // The remembered active tab by position; a position outside the tabs names a tab that is not
    // there; none remembers nothing.
    std::optional<int> activeTab {};
    // Edits the loaded preferences.
    std::function<void(Preferences&)> preferences {};
    // A clipboard history in a file of the world's home.
    bool withClipboardHistory = false;
};

// The settings context over the simulated desktop and a home of its own, on virtual time: a store
// over an in-memory storage that counts its saves, the interface language read from the
// desktop's defaults as the application does, and callbacks logged in `events` with the number of
// saves made before them. Nothing is asked of the permissions until a test does.
class SettingsWorld {
public:
    explicit SettingsWorld(SettingsWorldOptions options = {})
        : store(makeStorage(options), virtualClock())
        , history(options.withClipboardHistory ? *ModelContext::open(clipboardStorePath()) : nullptr)
        , context {
            .store = store,
            .permissions = permissions,
            .localization = localization,
            .notifications = notifications,
            .defaults = desktop.defaults().standard(),
            .shortcuts = desktop.shortcuts(),
            .panelShortcut = {QStringLiteral("toggleLumenfly"), KeyShortcut {Qt::Key_Tab, ModifierFlag::option}},
            .screens = desktop.screens(),
            .application = desktop.application(),
            .executor = executor,
            .paths = home.paths,
            .applicationsFolders = {applicationsFolder()},
            .clipboard = history,
            // As the shell does it: the state the login item is in after the attempt.
            .setLaunchAtLogin =
                [this](bool enabled) {
                    SimLoginItem& item = desktop.loginItem();
                    if (enabled ? item.registerItem() : item.unregisterItem())
                        return enabled;
                    return item.status() == LoginItemStatus::enabled;
                },
            .promptForAccessibility = {},
            .canOpenSystemSettings = false,
        }
        , callbacks {
            .onConfigsChanged = [this] { log("configsChanged"); },
            .onPanelStyleChanged = [this] { log("panelStyleChanged"); },
            .onDoubleCommandChanged = [this] { log("doubleCommandChanged"); },
            .onHotCornerChanged = [this] { log("hotCornerChanged"); },
        }
    {
        desktop.windows().attachExecutor(&executor);
    }
    SettingsWorld(const SettingsWorld&) = delete;
    SettingsWorld& operator=(const SettingsWorld&) = delete;

    Preferences& prefs() { return store.preferences(); }
    int saves() const { return storage->saves; }

    template <typename... Arguments>
    QString text(const QString& key, const Arguments&... arguments) const
    {
        return localization.localizedString(key, arguments...);
    }

    void log(const char* name) { events.push_back(std::string(name) + " after " + std::to_string(saves()) + " saves"); }
    // How many times the callback or logged action `name` ran.
    int calls(std::string_view name) const
    {
        int count = 0;
        for (const std::string& event : events)
            count += event.starts_with(std::string(name) + " after ");
        return count;
    }

    // Chooses the interface language and announces it, as the appearance pane does.
    void switchLanguage(AppLanguage language)
    {
        AppLanguage::setCurrent(desktop.defaults().standard(), language);
        notifications.post(lumenFlyLanguageChanged());
    }

    QString applicationsFolder() const { return home.path(QStringLiteral("applications")); }
    QString clipboardStorePath() const { return home.path(QStringLiteral("Database.store")); }
    QString recentItemsFolder() const
    {
        return QDir(home.path(QStringLiteral("home"))).filePath(QStringLiteral("Library/Application Support/com.apple.sharedfilelist"));
    }
    // A file where the recent-items folder belongs cannot be listed, as without Full Disk Access;
    // without it, the missing folder counts as readable.
    void makeRecentItemsUnreadable(bool isUnreadable = true)
    {
        if (isUnreadable)
            writeFile(recentItemsFolder(), "not a folder");
        else
            QFile::remove(recentItemsFolder());
    }

    TemporaryHome home;
    ManualExecutor executor;
    SimDesktop desktop;
    PermissionsService permissions {executor, {desktop.workspace(), desktop.windows(), desktop.windows(), desktop.windows()}, 1,
        home.path(QStringLiteral("home"))};
    Localization localization {[this] { return AppLanguage::effectiveCode(desktop.defaults().standard(), desktop.locale()); }};
    NotificationCenter notifications;
    FakeStorage* storage = nullptr;
    ConfigurationStore store;
    std::shared_ptr<ModelContext> history;
    SettingsContext context;
    SettingsCallbacks callbacks;
    std::vector<std::string> events;

private:
    std::unique_ptr<ConfigurationStorage> makeStorage(const SettingsWorldOptions& options)
    {
        using Load = SettingsWorldOptions::Load;
        auto fake = std::make_unique<FakeStorage>();
        storage = fake.get();
        switch (options.load) {
        case Load::missing: break;
        case Load::unreadable: fake->onLoad = [] { return ConfigurationLoadResult {ConfigurationLoadResult::Unreadable {}}; }; break;
        case Load::futureSchema:
            fake->onLoad = [] {
                return ConfigurationLoadResult {ConfigurationLoadResult::FutureSchema {ConfigurationDocument::currentSchemaVersion + 1}};
            };
            break;
        case Load::tabs:
            fake->onLoad = [tabs = makeTabs(options.tabs), active = options.activeTab, edit = options.preferences] {
                auto preferences = std::make_unique<Preferences>();
                if (active)
                    preferences->activeTabID = *active >= 0 && std::size_t(*active) < tabs.size() ? tabs[std::size_t(*active)]->id
                                                                                                   : QUuid::createUuid();
                if (edit)
                    edit(*preferences);
                return ConfigurationLoadResult {ConfigurationLoadResult::Loaded {tabs, std::move(preferences)}};
            };
            break;
        }
        return fake;
    }

    static std::vector<std::shared_ptr<PanelTab>> makeTabs(const std::vector<TabSpec>& specs)
    {
        std::vector<std::shared_ptr<PanelTab>> tabs;
        for (const TabSpec& spec : specs) {
            std::vector<std::shared_ptr<TabRow>> rows;
            for (const TabRowType type : spec.rows)
                rows.push_back(std::make_shared<TabRow>(type));
            tabs.push_back(std::make_shared<PanelTab>(QUuid::createUuid(), spec.name, std::nullopt, std::move(rows)));
        }
        return tabs;
    }
};

} // namespace lumenfly::test
