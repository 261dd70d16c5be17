#pragma once

#include "runtime/Geometry.h"

#include <QString>

#include <optional>
#include <vector>

namespace lumenfly {

// One display, in the application's coordinates (points, origin at the bottom left of the main
// screen, y up).
struct Screen {
    // Stable across sessions (the output's connector name on Linux).
    QString identifier;
    // What the user sees in a list of displays, and what a stored choice of display matches.
    QString localizedName;
    RectF frame;
    // The frame less the panels and docks of the desktop.
    RectF visibleFrame;
    double backingScaleFactor = 1;

    bool operator==(const Screen&) const = default;
};

// The screen sharing the largest area with `frame`; nothing when it lies on none.
std::optional<Screen> screenHolding(const RectF& frame, const std::vector<Screen>& screens);

// The displays and the pointer. Main thread only.
class Screens {
public:
    virtual ~Screens() = default;

    // The main screen (the one whose bottom-left corner is the origin) first.
    virtual std::vector<Screen> screens() const = 0;
    // The screen of the window that has the keyboard focus; not necessarily the first screen.
    virtual std::optional<Screen> mainScreen() const = 0;
    virtual PointF pointerLocation() const = 0;
    // Whether a compositing manager draws the desktop, so that what lies behind a window shows
    // through its translucent parts. Asked when a window is made, not followed.
    virtual bool isCompositing() const = 0;
};

} // namespace lumenfly
