#pragma once

#include "providers/RecordingWorkspace.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "platform/sim/SimDesktop.h"
#include "providers/windows/AppWindowsProvider.h"
#include "runtime/ManualExecutor.h"
#include "services/AXBruteForceService.h"
#include "services/AccessibilityService.h"
#include "services/SimWindowOrder.h"
#include "services/SkyLightLoader.h"
#include "services/SkyLightWindowService.h"
#include "services/WindowActivation.h"
#include "services/WindowActivationRegistry.h"

#include <memory>
#include <optional>

namespace lumenfly::test {

// The simulated desktop with the window module, the window listing, window activation and the
// remote-token lookup over it, as the application builds them; the windows row over all of it.
// The module is started by start(), once the test's first windows exist.
class AppWindowsWorld {
public:
    // Without remote tokens, as on X11, windows are reached through their application's list.
    explicit AppWindowsWorld(bool hasRemoteTokens = true)
        : hasRemoteTokens(hasRemoteTokens)
    {
    }
    ~AppWindowsWorld()
    {
        // Work still running holds the module until it ends; let it end before the world goes.
        provider.reset();
        facade->stop();
        executor.advance(Seconds(60));
    }

    std::int32_t launch(std::optional<QString> name)
    {
        SimDesktop::LaunchSpec spec;
        spec.localizedName = std::move(name);
        spec.bundleIdentifier = QStringLiteral("com.example.app%1").arg(++launched);
        return desktop.launchApp(spec);
    }
    std::uint32_t window(std::int32_t pid, std::optional<QString> title, bool isMinimized = false)
    {
        SimDesktop::WindowSpec spec;
        spec.pid = pid;
        spec.title = std::move(title);
        spec.isMinimized = isMinimized;
        return desktop.createWindow(spec);
    }

    void start()
    {
        facade->start();
        settle();
    }
    void settle() { executor.advance(Seconds(3)); }

    const bool hasRemoteTokens;
    ManualExecutor executor;
    SimDesktop desktop;
    const bool isInstalled = install();
    glassmith::ModuleContext context {desktop.platform(), executor};
    SkyLightLoader loader {context};
    std::shared_ptr<glassmith::Glassmith> facade = glassmith::Glassmith::create(context);
    SkyLightWindowService skyLight {context, loader};
    AccessibilityService service {facade, skyLight, loader};
    std::shared_ptr<WindowActivationRegistry> registry = std::make_shared<WindowActivationRegistry>(facade, executor.clock());
    WindowActivation activation {context, loader, registry};
    AXBruteForceService bruteForce {context, loader};
    RecordingWorkspace workspace;
    std::unique_ptr<AppWindowsProvider> provider = makeProvider(service);

    std::unique_ptr<AppWindowsProvider> makeProvider(AccessibilityClient& listing)
    {
        return std::make_unique<AppWindowsProvider>(workspace, listing, desktop.platform().workspace, activation, bruteForce);
    }

private:
    // Before the loader is made, which looks its symbols up once.
    bool install()
    {
        desktop.windows().attachExecutor(&executor);
        installSimWindowOrder(desktop);
        if (!hasRemoteTokens)
            return true;
        desktop.privateLibraries().addSymbol(glassmith::SkyLight::path, QStringLiteral("_AXUIElementCreateWithRemoteToken"),
            SkyLightLoader::CreateWithRemoteToken([this](const QByteArray& token) { return desktop.windows().createWithRemoteToken(token); }));
        return true;
    }

    int launched = 0;
};

} // namespace lumenfly::test
