#pragma once

#include "platform/Screens.h"

namespace lumenfly {

// One 1440 x 900 point display with a menu bar until a test sets others.
class SimScreens final : public Screens {
public:
    SimScreens();

    std::vector<Screen> screens() const override { return displays; }
    std::optional<Screen> mainScreen() const override;
    PointF pointerLocation() const override { return pointer; }
    bool isCompositing() const override { return compositing; }

    void setScreens(std::vector<Screen> list);
    // An index into the list, or none for a moment without a focused window anywhere.
    void setMainScreen(std::optional<std::size_t> index) { mainIndex = index; }
    void setPointerLocation(PointF location) { pointer = location; }
    void setCompositing(bool isCompositing) { compositing = isCompositing; }

private:
    std::vector<Screen> displays;
    std::optional<std::size_t> mainIndex = 0;
    PointF pointer;
    bool compositing = false;
};

} // namespace lumenfly
