#include "shell/SettingsWindowPlacement.h"

namespace lumenfly::SettingsWindowPlacement {

std::optional<PointF> placeOnPointerScreen(
    const RectF& frame, const std::optional<Screen>& currentScreen, std::span<const Screen> screens, PointF pointer)
{
    for (const Screen& screen : screens) {
        if (!screen.frame.contains(pointer))
            continue;
        // Left where the user put it on the display they are already using. The identifier, as
        // the visible frame may have changed since the window's screen was read.
        if (currentScreen && currentScreen->identifier == screen.identifier)
            return std::nullopt;
        const RectF& visible = screen.visibleFrame;
        return PointF {visible.midX() - 0.5 * frame.width(), visible.midY() - 0.5 * frame.height()};
    }
    return std::nullopt;
}

} // namespace lumenfly::SettingsWindowPlacement
