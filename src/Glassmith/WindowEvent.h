#pragma once

#include "Glassmith/CapturedWindow.h"

#include <variant>

namespace glassmith {

// The module's one kind of change notice; only delivered, never compared.
struct WindowEvent {
    struct WindowAppeared {
        CapturedWindow window;
    };
    struct WindowDisappeared {
        std::uint32_t windowID;
    };
    struct WindowChanged {
        CapturedWindow window;
    };
    struct PreviewCaptured {
        std::uint32_t windowID;
        QImage image;
    };
    struct NotificationBannerChanged {};

    std::variant<WindowAppeared, WindowDisappeared, WindowChanged, PreviewCaptured, NotificationBannerChanged> event;
};

} // namespace glassmith
