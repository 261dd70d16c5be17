#pragma once

#include "ForwardingWindowServer.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/SkyLight.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"
#include "services/SkyLightLoader.h"

#include "support/StoredResult.h"

#include <optional>
#include <vector>

namespace lumenfly::test {

// The simulated window server, except that a test may put its own answer in place of the Spaces
// of the displays.
class DisplaySpacesOverride final : public ForwardingWindowServer {
public:
    using ForwardingWindowServer::ForwardingWindowServer;

    // Absent: the simulated desktop's own Spaces.
    std::optional<std::optional<PValue>> displaySpaces;

    std::optional<PValue> copyManagedDisplaySpaces(std::int32_t connection) override
    {
        return displaySpaces ? *displaySpaces : target.copyManagedDisplaySpaces(connection);
    }
};

// One call of the stacking-order function.
struct WindowOrderCall {
    std::int32_t connection = 0;
    std::int32_t owner = 0;
    PValue spaces;
    std::uint32_t options = 0;
    std::uint64_t setTags = 0;
    std::uint64_t clearTags = 0;
};

// A simulated desktop on virtual time, with the SkyLight library only when a test installs it, as
// on a machine without the private framework.
class SkyLightWorld {
public:
    struct Symbols {
        bool frontProcess = true;
        bool remoteToken = true;
        bool windowOrder = true;
    };

    SkyLightWorld() { desktop.windows().attachExecutor(&executor); }

    // The framework with the chosen symbols; the remote-token call makes the simulated desktop's
    // elements, and the stacking order answers windowOrder.
    void installSkyLight() { installSkyLight(Symbols {}); }
    void installSkyLight(Symbols symbols)
    {
        auto& libraries = desktop.privateLibraries();
        const QString& path = glassmith::SkyLight::path;
        libraries.addLibrary(path);
        if (symbols.frontProcess) {
            libraries.addSymbol(path, QStringLiteral("_SLPSSetFrontProcessWithOptions"),
                glassmith::SkyLight::SetFrontProcessWithOptions([](const ProcessSerialNumber*, std::uint32_t, std::uint32_t) { return 0; }));
        }
        if (symbols.remoteToken) {
            libraries.addSymbol(path, QStringLiteral("_AXUIElementCreateWithRemoteToken"),
                SkyLightLoader::CreateWithRemoteToken([this](const QByteArray& token) { return sim().createWithRemoteToken(token); }));
        }
        if (symbols.windowOrder) {
            libraries.addSymbol(path, QStringLiteral("CGSCopyWindowsWithOptionsAndTags"),
                SkyLightLoader::CopyWindowsWithOptionsAndTags([this](std::int32_t connection, std::int32_t owner,
                                                                 const PValue& spaces, std::uint32_t options,
                                                                 std::uint64_t* setTags, std::uint64_t* clearTags) {
                    windowOrderCalls.push_back({connection, owner, spaces, options, *setTags, *clearTags});
                    return windowOrder;
                }));
        }
    }

    std::int32_t launch(const QString& name)
    {
        SimDesktop::LaunchSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.") + name;
        spec.localizedName = name;
        return desktop.launchApp(spec);
    }

    SimWindowSystem& sim() { return desktop.windows(); }

    template <typename T>
    std::optional<T> run(QCoro::Task<T> task)
    {
        const auto result = store(std::move(task));
        executor.runUntil([&result] { return result->has_value(); }, Seconds(600));
        return *result;
    }

    ManualExecutor executor;
    SimDesktop desktop;
    DisplaySpacesOverride windowServer {desktop.windows()};
    Platform platform = withWindowServer(desktop.platform(), windowServer);
    glassmith::ModuleContext context {platform, executor};

    std::optional<PValue> windowOrder;
    std::vector<WindowOrderCall> windowOrderCalls;
};

} // namespace lumenfly::test
