#pragma once

#include "platform/Screens.h"
#include "runtime/Geometry.h"

#include <optional>
#include <span>

namespace lumenfly {

// The settings window comes up on the display the user is looking at: the one under the pointer.
// All in the application's coordinates.
namespace SettingsWindowPlacement {

// The new origin of the window `frame`: centred on the visible frame of the first of `screens`
// whose frame holds `pointer`. Nothing when no screen holds the pointer or `currentScreen`, the
// one the window is on now, already is that screen (same identifier).
std::optional<PointF> placeOnPointerScreen(
    const RectF& frame, const std::optional<Screen>& currentScreen, std::span<const Screen> screens, PointF pointer);

// The new origin of `frame` moved just enough to lie inside `visibleFrame` (the screen less its
// bars), its top edge first where it is too tall; nothing when it lies inside already. A window
// manager may have put it partly off the screen, or the user left it there.
std::optional<PointF> keepInside(const RectF& frame, const RectF& visibleFrame);

} // namespace SettingsWindowPlacement

} // namespace lumenfly
