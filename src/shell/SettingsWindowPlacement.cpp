#include "shell/SettingsWindowPlacement.h"

#include <algorithm>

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

std::optional<PointF> keepInside(const RectF& frame, const RectF& visibleFrame)
{
    // The origin is the bottom-left corner, y up: the title bar is at the top, maxY.
    const double x = std::max(visibleFrame.minX(), std::min(frame.minX(), visibleFrame.maxX() - frame.width()));
    const double top = std::min(visibleFrame.maxY(), std::max(frame.maxY(), visibleFrame.minY() + frame.height()));
    const PointF origin {x, top - frame.height()};
    if (origin.x == frame.minX() && origin.y == frame.minY())
        return std::nullopt;
    return origin;
}

} // namespace lumenfly::SettingsWindowPlacement
