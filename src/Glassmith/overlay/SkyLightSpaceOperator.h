#pragma once

#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/WindowServerBridge.h"

#include <cstdint>
#include <optional>

namespace glassmith {

// Keeps overlay windows in one private window-server Space of their own, above the others. The
// Space is made on first need and serves every later window for the life of the operator.
class SkyLightSpaceOperator {
public:
    static constexpr std::int32_t spaceLevel = 400;

    // Takes the main window-server connection now.
    explicit SkyLightSpaceOperator(ModuleContext& context);
    SkyLightSpaceOperator(const SkyLightSpaceOperator&) = delete;
    SkyLightSpaceOperator& operator=(const SkyLightSpaceOperator&) = delete;

    // Nothing while the Space cannot be made; nothing is remembered then, so the next call tries
    // again.
    std::optional<std::uint64_t> ensureSpace();
    // Without the Space the window stays where it is, at its own level.
    void moveWindow(std::uint32_t window);

    std::optional<std::uint64_t> spaceID() const { return space; }

private:
    ModuleContext& context;
    const WindowServerBridge bridge;
    const std::int32_t connection;
    std::optional<std::uint64_t> space;
};

} // namespace glassmith
