#pragma once

#include "runtime/Geometry.h"

namespace lumenfly {

// A client's view as a top-most window hosts it. The view layer wraps its own views in one; the
// window module only asks how big it wants to be.
class OverlayContent {
public:
    virtual ~OverlayContent() = default;

    // May be 0 x 0 for a view that asks for nothing.
    virtual SizeF fittingSize() const = 0;
};

} // namespace lumenfly
