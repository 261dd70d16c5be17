#pragma once

#include "Glassmith/discovery/AXUIElement.h"
#include "runtime/Geometry.h"

#include <optional>

namespace lumenfly {

// The element's "AXPosition" and "AXSize" as one rectangle; nothing unless both read as values.
// Blocks on the owning application: never call it on the main thread.
std::optional<RectF> axWindowFrame(const glassmith::AXUIElement& element);

} // namespace lumenfly
