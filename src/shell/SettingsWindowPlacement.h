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

} // namespace SettingsWindowPlacement

} // namespace lumenfly
