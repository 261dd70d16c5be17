#pragma once

#include "runtime/Geometry.h"

#include <variant>

namespace glassmith {

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

// Where an overlay sits on its screen. Lengths are points; the screen's frame has y growing
// upwards.
struct OverlayAnchor {
    // Centred, then raised by offset.
    struct AboveCenter {
        double offset = 0;
        bool operator==(const AboveCenter&) const = default;
    };
    // From the screen frame's origin.
    struct Origin {
        double x = 0;
        double y = 0;
        bool operator==(const Origin&) const = default;
    };
    // Padding keeps it away from an edge; a centre alignment ignores it.
    struct Aligned {
        HorizontalAlignment horizontal = HorizontalAlignment::center;
        VerticalAlignment vertical = VerticalAlignment::center;
        double padding = 0;
        bool operator==(const Aligned&) const = default;
    };
    // Exactly this rectangle, in screen coordinates, whatever size the content asks for.
    struct Frame {
        lumenfly::RectF rect;
        bool operator==(const Frame&) const = default;
    };
    struct Center {
        bool operator==(const Center&) const = default;
    };

    using Value = std::variant<AboveCenter, Origin, Aligned, Frame, Center>;

    static OverlayAnchor aboveCenter(double offset) { return {AboveCenter {offset}}; }
    static OverlayAnchor origin(double x, double y) { return {Origin {x, y}}; }
    static OverlayAnchor aligned(HorizontalAlignment horizontal, VerticalAlignment vertical, double padding)
    {
        return {Aligned {horizontal, vertical, padding}};
    }
    static OverlayAnchor frame(lumenfly::RectF rect) { return {Frame {rect}}; }
    static OverlayAnchor center() { return {Center {}}; }

    Value value {Center {}};

    bool operator==(const OverlayAnchor&) const = default;
};

} // namespace glassmith
