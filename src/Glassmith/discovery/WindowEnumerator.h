#pragma once

#include "Glassmith/discovery/AXUIElement.h"
#include "Glassmith/discovery/WindowServerBridge.h"
#include "platform/Workspace.h"

#include <optional>
#include <set>
#include <vector>

namespace glassmith {

// What counts as a real window, and how an accessibility element is paired with its window-list
// entry. An application that cannot answer never by itself turns a window away, except where a
// rule says so.
class WindowEnumerator {
public:
    static constexpr double minimumWindowSize = 100;
    static constexpr double minimumAlpha = 0.01;
    static constexpr double frameTolerance = 2;
    static constexpr double titleOverlap = 0.9;
    static constexpr std::uint64_t remoteTokenCount = 1000;

    explicit WindowEnumerator(ModuleContext& context) : context(&context) {}

    // Window elements reached by remote token, including windows the application does not list.
    // Stops at the first element the application cannot answer for: it is hung, and every further
    // read would wait out the messaging time-out again.
    std::vector<AXUIElement> bruteForceWindowElements(std::int32_t pid) const;
    // The listed windows in the application's order, then those only a remote token reaches; each once.
    std::vector<AXUIElement> allWindowElements(std::int32_t pid) const;
    std::vector<CGWindowDescriptor> cgWindows(std::int32_t pid) const;

    std::optional<std::uint32_t> windowID(const AXUIElement& element, const std::vector<CGWindowDescriptor>& candidates,
        const std::set<std::uint32_t>& skip) const;
    std::optional<std::uint32_t> matchWindowID(const AXUIElement& element,
        const std::vector<CGWindowDescriptor>& candidates, const std::set<std::uint32_t>& skip) const;

    bool isStandardWindow(const AXUIElement& element) const;
    bool isCandidateCGWindow(std::uint32_t windowID, const CGWindowDescriptor& descriptor) const;
    // The ghost-window test.
    bool shouldAcceptWindow(const AXUIElement& element, std::uint32_t windowID, const CGWindowDescriptor& descriptor,
        const lumenfly::RunningApplication& application, const std::set<std::int64_t>& visibleSpaces, bool force) const;
    // An element that cannot answer is kept: a busy application's windows are not gone.
    bool isValidElement(const AXUIElement& element, bool isMinimized, bool isOwnerHidden) const;
    static bool titlesSimilar(const QString& first, const QString& second);

private:
    WindowServerBridge bridge() const { return WindowServerBridge(*context); }

    ModuleContext* context;
};

} // namespace glassmith
