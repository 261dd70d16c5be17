#pragma once

#include "Glassmith/CapturedWindow.h"
#include "runtime/PValue.h"
#include "services/SpaceCatalog.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace glassmith {
class ModuleContext;
}

namespace lumenfly {

class SkyLightLoader;

// Spaces and the stacking order, from the window server's private calls. Main thread only. A call
// that answers nothing, or something of another shape, counts as an empty answer.
class SkyLightWindowService {
public:
    SkyLightWindowService(glassmith::ModuleContext& context, const SkyLightLoader& loader);

    // The process's window-server connection, read once.
    const std::int32_t connection;

    // Every Space of every display, display by display.
    std::vector<std::uint64_t> spaceIDs() const;
    // Front to back as the window server stacks them on the Spaces (every Space when absent);
    // windows it does not list keep their order after the others.
    std::vector<glassmith::CapturedWindow> sortedByWindowOrder(std::vector<glassmith::CapturedWindow> windows,
        const std::optional<std::vector<std::uint64_t>>& spaces = std::nullopt) const;
    std::set<std::uint64_t> currentSpaceIDs() const;
    // From the window server, else from the stored Spaces configuration.
    SpaceCatalog spaceCatalog() const;
    // The displays of the Spaces preferences; empty when any step of the way is missing.
    PValue::Array storedDisplayConfiguration() const;

private:
    PValue::Array managedDisplaySpaces() const;

    glassmith::ModuleContext& context;
    const SkyLightLoader& loader;
};

} // namespace lumenfly
