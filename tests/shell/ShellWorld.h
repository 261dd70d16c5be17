#pragma once

#include "SimWindowOrder.h"
#include "support/TemporaryHome.h"

#include "Glassmith/ModuleContext.h"
#include "model/ConfigurationStorage.h"
#include "model/PanelTab.h"
#include "model/Preferences.h"
#include "model/TabRow.h"
#include "platform/sim/SimCommandLauncher.h"
#include "platform/ShellSeams.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimQuickLookPanel.h"
#include "runtime/ManualExecutor.h"
#include "shell/AppDelegate.h"
#include "shell/ApplicationScene.h"
#include "shell/CompositionRoot.h"
#include "shell/OnboardingPresenter.h"

#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <memory>

namespace lumenfly::test {

// The configuration in memory; each save is counted.
class MemoryStorage final : public ConfigurationStorage {
public:
    std::function<ConfigurationLoadResult()> onLoad;
    std::function<void()> onSave;
    int saves = 0;
    bool refusesSaves = false;
    ConfigurationLoadResult load() override { return onLoad(); }
    std::expected<void, QString> save(const std::vector<std::shared_ptr<PanelTab>>&, const Preferences&) override
    {
        ++saves;
        if (onSave)
            onSave();
        if (refusesSaves)
            return std::unexpected(QStringLiteral("the disk is full"));
        return {};
    }
};

// The first-run wizard as a script: the test finishes it.
class ScriptedOnboarding final : public OnboardingPresenter {
public:
    void show(AppDelegate&, std::function<void()> onComplete) override
    {
        complete = std::move(onComplete);
        log << QStringLiteral("show");
    }
    void bringToFront() override { log << QStringLiteral("front"); }
    void close() override { log << QStringLiteral("close"); }

    std::function<void()> complete;
    QStringList log;
};

// The scripted wizard as the root holds it; the world keeps the script.
class ForwardingOnboarding final : public OnboardingPresenter {
public:
    explicit ForwardingOnboarding(OnboardingPresenter& inner) : inner(inner) {}
    void show(AppDelegate& delegate, std::function<void()> onComplete) override { inner.show(delegate, std::move(onComplete)); }
    void bringToFront() override { inner.bringToFront(); }
    void close() override { inner.close(); }

private:
    OnboardingPresenter& inner;
};

// The whole application on the simulated desktop: the real start-up over a made-up home, with a
// configuration of one tab holding a windows, an applications and a clipboard row.
class ShellWorld {
public:
    ShellWorld();
    ~ShellWorld();

    // Runs the real start-up, as main() does.
    void launch();
    // Runs what is due over `seconds` of virtual time.
    void settle(double seconds = 1.0);

    std::int32_t launchApp(const QString& name, const QStringList& windowTitles);
    Preferences& preferences();

    ManualExecutor executor;
    SimDesktop desktop;
    // Made once the simulated window server has its executor; outlives the work it leaves queued.
    std::unique_ptr<glassmith::ModuleContext> windowModule;
    TemporaryHome home;
    SimQuickLookPanel quickLookPanel;
    SimCommandLauncher commandLauncher;
    ScriptedOnboarding onboarding;
    // In place of the scripted wizard: the real one, made with the world's environment.
    std::function<std::unique_ptr<OnboardingPresenter>(const ShellEnvironment&)> makeOnboarding;
    // The one made by makeOnboarding, which the root holds.
    OnboardingPresenter* realOnboarding = nullptr;
    // The real settings window behind the menu's entry and the panel's button.
    bool hasSettingsWindow = false;
    MemoryStorage* storage = nullptr;
    // Changes the fixture's configuration before launch.
    std::function<void(ConfigurationLoadResult::Loaded&)> configure;
    // The configuration's file cannot be written.
    bool configurationRefusesSaves = false;
    // Told when start-up opens the clipboard history and loads or saves the configuration.
    std::function<void(const QString& call)> onStorageCall;
    // In place of the simulated desktop's own, to watch what start-up asks of them.
    std::optional<ShellSeams> seams;
    QStringList log;
    // Which application each window made by launchApp() belongs to.
    std::map<std::uint32_t, std::int32_t> windowOwners;
    std::unique_ptr<CompositionRoot> root;

    ShellEnvironment environment();
};

} // namespace lumenfly::test
