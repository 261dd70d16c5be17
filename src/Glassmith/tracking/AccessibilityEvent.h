#pragma once

#include "Glassmith/discovery/AXUIElement.h"

#include <QString>

#include <optional>

namespace glassmith {

// One accessibility notification of a watched process, after coalescing. The element is the one
// the notification named; the two application cases carry none.
struct AccessibilityEvent {
    enum class Kind {
        windowCreated,
        windowDestroyed,
        windowMinimized,
        windowRestored,
        windowFocused,
        windowResized,
        windowMoved,
        titleChanged,
        mainWindowChanged,
        applicationHidden,
        applicationRevealed,
    };

    Kind kind = Kind::windowCreated;
    std::optional<AXUIElement> element;

    // The case name and its element, as log lines show it: "windowMoved(element: 1001/3)".
    QString description() const;
};

} // namespace glassmith
