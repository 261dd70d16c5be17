#pragma once

#include "platform/OverlayContent.h"
#include "runtime/Geometry.h"

#include <cstdint>
#include <memory>

namespace lumenfly {

// How a top-most window floats: above everything, on every Space, out of the window cycle.
struct TopmostWindowConfiguration {
    // Two below the largest signed 32-bit level.
    std::int32_t level = 0x7FFFFFFD;
    bool joinsAllSpaces = true;
    bool ignoresWindowCycling = true;
    bool isFullScreenAuxiliary = true;
    bool isMovable = true;
    bool isMovableByWindowBackground = true;
    bool canBecomeVisibleWithoutLogin = true;
    bool hasShadow = false;
    bool hasClearBackground = true;

    bool operator==(const TopmostWindowConfiguration&) const = default;
};

// One borderless window hosting a client's content, in the application's coordinates. Destroying
// it closes it and lets go of the content, which stays usable for another window.
class TopmostWindow {
public:
    virtual ~TopmostWindow() = default;

    // Where the window is now; the user may have dragged it.
    virtual RectF frame() const = 0;
    // Both by its frame and by its background.
    virtual void setMovable(bool isMovable) = 0;
    // Shows it in front even while another application is active.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    virtual std::uint32_t windowNumber() const = 0;
};

// Makes top-most windows, hidden until ordered front. Main thread only.
class TopmostWindowFactory {
public:
    virtual ~TopmostWindowFactory() = default;

    virtual std::unique_ptr<TopmostWindow> create(const RectF& contentRect, const TopmostWindowConfiguration& configuration,
        std::shared_ptr<OverlayContent> content) = 0;
};

} // namespace lumenfly
