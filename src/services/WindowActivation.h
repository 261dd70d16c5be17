#pragma once

#include "Glassmith/discovery/AXUIElement.h"
#include "platform/Workspace.h"
#include "runtime/Clock.h"
#include "runtime/TaskGroup.h"
#include "services/AXBruteForceService.h"
#include "services/WindowInfo.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace glassmith {
class ModuleContext;
}

namespace lumenfly {

class SkyLightLoader;
class WindowActivationRegistry;

// Brings a window tile's window to the front, key and main, also when it is minimised or on
// another Space: first through the window module's focus, else through accessibility by one of
// three roads. Main thread only. Every call returns at once; what is left runs in a task or a
// delayed block on the main queue, which end quietly once this object is gone.
// The accessibility calls here block the main thread while the application answers.
class WindowActivation {
public:
    // An application coming forward may put its own front window back over the one just raised,
    // so on the current Space the window is raised once more after this.
    static constexpr Seconds secondRaiseDelay {0.08};
    // The window needs this long to come back from the Dock before it can be made main.
    static constexpr Seconds restoreDelay {0.1};
    static constexpr std::uint32_t frontProcessOptions = 0x200;
    // Less than this in every value of the frame counts as the same window.
    static constexpr double frameTolerance = 4.0;

    WindowActivation(glassmith::ModuleContext& context, const SkyLightLoader& loader,
        std::shared_ptr<WindowActivationRegistry> registry);

    // Stamps the window in the registry first; falls back to accessibility when there is no
    // captured window or the module cannot focus it.
    void activateWindow(const WindowInfo& info, const RunningApplication& app);
    void activateWindowViaAccessibility(const WindowInfo& info, const RunningApplication& app);

    // The minimised window with the tile's number, else the first whose title matches; the
    // application comes forward at once only when there is none.
    void restoreMinimizedWindow(const WindowInfo& info, const RunningApplication& app);
    // Whether the window was brought forward.
    QCoro::Task<bool> raiseWindowOnOtherSpace(WindowInfo info, std::int32_t pid);
    void raiseWindowByAccessibility(const WindowInfo& info, std::int32_t pid);
    // The window's element among its application's own windows, as findAXWindowElement picks it.
    std::optional<glassmith::AXUIElement> applicationWindowElement(const WindowInfo& info, std::int32_t pid) const;
    // By window number, else by a frame within frameTolerance and a title that does not differ.
    static std::optional<glassmith::AXUIElement> findAXWindowElement(const std::vector<glassmith::AXUIElement>& windows,
        const WindowInfo& info);
    // An empty title on either side matches.
    static bool axTitleMatches(const glassmith::AXUIElement& element, const QString& title);

private:
    void activate(std::int32_t pid);

    glassmith::ModuleContext& context;
    const SkyLightLoader& loader;
    const AXBruteForceService bruteForce;
    const std::shared_ptr<WindowActivationRegistry> registry;
    // The latest activation's: a newer one replaces it, ending what the older had left to do.
    std::unique_ptr<TaskGroup> tasks = std::make_unique<TaskGroup>();
};

} // namespace lumenfly
