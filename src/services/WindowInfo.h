#pragma once

#include "Glassmith/CapturedWindow.h"
#include "runtime/Geometry.h"
#include "services/SpaceCatalog.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumenfly {

// One window of another application as the panel's window tiles show it; identified by id.
struct WindowInfo {
    // The window server's window number.
    std::uint32_t id = 0;
    // The window's title, else its application's name, else "Unknown".
    QString title;
    RectF frame;
    bool isMinimized = false;
    // On none of the Spaces the displays show now.
    bool isOnAnotherSpace = false;
    // Filled only by the listing of one application.
    std::vector<std::uint64_t> spaces;
    // Set only for a window on another Space, in the listing of one application.
    std::optional<SpaceCatalog::Kind> spaceKind;
    // The front window of its list: the first in stacking order that is not minimised.
    bool isActive = false;
    std::int32_t pid = 0;
    // Absent: the window can be reached through accessibility only.
    std::optional<glassmith::CapturedWindow> capturedWindow;
};

} // namespace lumenfly
