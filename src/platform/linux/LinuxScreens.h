#pragma once

#include "platform/Screens.h"

namespace lumenfly {

// The displays as Qt knows them, with Qt's primary screen as the main screen. Needs the GUI
// application; main thread only.
class LinuxScreens final : public Screens {
public:
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    PointF pointerLocation() const override;
};

} // namespace lumenfly
