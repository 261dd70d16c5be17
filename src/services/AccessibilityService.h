#pragma once

#include "runtime/TaskGroup.h"
#include "services/AccessibilityClient.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

namespace glassmith {
class Glassmith;
}

namespace lumenfly {

class SkyLightLoader;
class SkyLightWindowService;

// Turns the window module's windows into WindowInfo values: drops the small ones, those the window
// server does not list and, for one application, those of other subroles; orders them by the
// window server's stacking order and tells which lie on another Space. Keeps nothing between
// calls. Main thread only.
class AccessibilityService final : public AccessibilityClient {
public:
    AccessibilityService(std::shared_ptr<glassmith::Glassmith> facade, const SkyLightWindowService& skyLight,
        const SkyLightLoader& loader);

    QCoro::Task<std::vector<WindowInfo>> allWindows(bool includeMinimized) override;
    // Also starts a refresh of the application's previews, which it does not wait for.
    QCoro::Task<std::vector<WindowInfo>> windowsOfApplication(RunningApplication app,
        std::optional<bool> includeMinimized = std::nullopt) override;

    // The user's "showMinimizedWindows"; true unless it holds a Boolean.
    bool showsMinimizedWindows() const;
    // The numbers of the windows the window server lists, desktop elements left out.
    std::set<std::uint32_t> listedWindowNumbers() const;

    // The values of the current Spaces in their order, then the others by desktop number, full
    // screen and unknown last; stable.
    static std::vector<WindowInfo> groupBySpace(std::vector<WindowInfo> windows);

private:
    // Absent without the private call that lists them.
    std::optional<std::set<std::uint32_t>> windowNumbersOnCurrentSpaces() const;
    std::vector<std::uint64_t> spacesOfWindow(std::uint32_t window) const;

    std::shared_ptr<glassmith::Glassmith> facade;
    const SkyLightWindowService& skyLight;
    const SkyLightLoader& loader;
    TaskGroup tasks;
};

} // namespace lumenfly
