#pragma once

#include "platform/Screens.h"
#include "runtime/Clock.h"
#include "runtime/Geometry.h"

#include <functional>
#include <optional>

namespace lumenfly {

// The panel's window as the window service moves, shows and hides it. Main thread only.
class PanelWindow {
public:
    virtual ~PanelWindow() = default;

    // In the application's coordinates.
    virtual RectF frame() const = 0;
    // The screen holding most of the window; none when it lies on no screen.
    virtual std::optional<Screen> screen() const = 0;
    // The window may report the move through onMove at once or later.
    virtual void setFrameOrigin(PointF origin) = 0;
    virtual bool isVisible() const = 0;
    // Takes the size its content asks for now, keeping its top-left corner, so that it is placed
    // at the size it shows at.
    virtual void fitToContent() = 0;
    // Shown, raised and given the keyboard.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void setHasShadow(bool hasShadow) = 0;
    // Forgets the areas that keep the window from being dragged by its background.
    virtual void resetDragBlocking() = 0;

    // Set by the window service.
    std::function<void()> onMove;
    std::function<void()> onResize;
};

// The black window that dims the screen behind the panel. Main thread only.
class Backdrop {
public:
    virtual ~Backdrop() = default;

    // In the application's coordinates.
    virtual RectF frame() const = 0;
    virtual void setFrame(RectF frame) = 0;
    // How much of the screen behind is blacked out, 0 to 1.
    virtual double dimAlpha() const = 0;
    virtual void setDimAlpha(double alpha) = 0;
    virtual bool isVisible() const = 0;
    // Shown directly below the panel, fading in from clear over `fadeIn` (zero: at once).
    virtual void orderBelow(PanelWindow& window, Seconds fadeIn) = 0;
    virtual void orderOut() = 0;

    // A left or right mouse press on the backdrop.
    std::function<void()> onClick;
};

} // namespace lumenfly
