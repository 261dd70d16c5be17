#pragma once

#include "platform/Workspace.h"
#include "services/WindowInfo.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace lumenfly {

// The window listing as the row providers hold it.
class AccessibilityClient {
public:
    virtual ~AccessibilityClient() = default;

    // In stacking order. Main thread only.
    virtual QCoro::Task<std::vector<WindowInfo>> allWindows(bool includeMinimized) = 0;
    // The current Spaces' windows first, then the others by desktop. Absent includeMinimized
    // leaves it to the user's setting. Main thread only.
    virtual QCoro::Task<std::vector<WindowInfo>> windowsOfApplication(RunningApplication app,
        std::optional<bool> includeMinimized = std::nullopt) = 0;
};

} // namespace lumenfly
