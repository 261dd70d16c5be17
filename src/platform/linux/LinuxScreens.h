#pragma once

#include "platform/Screens.h"

#include <functional>

namespace lumenfly {

// The displays as Qt knows them, with Qt's primary screen as the main screen. Needs the GUI
// application; main thread only.
class LinuxScreens final : public Screens {
public:
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    PointF pointerLocation() const override;
    // Without a way to ask the display server, windows are made opaque.
    bool isCompositing() const override { return compositingProbe && compositingProbe(); }

    // How to ask the display server; set once it is reached.
    void setCompositingProbe(std::function<bool()> probe) { compositingProbe = std::move(probe); }
    // Where the input being handled says the pointer is, which spares asking the display server;
    // nothing when it says nothing.
    void setPointerOfInput(std::function<std::optional<PointF>()> probe) { pointerOfInput = std::move(probe); }

private:
    std::function<bool()> compositingProbe;
    std::function<std::optional<PointF>()> pointerOfInput;
};

} // namespace lumenfly
