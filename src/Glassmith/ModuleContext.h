#pragma once

#include "Glassmith/Logger.h"
#include "Glassmith/discovery/SkyLight.h"
#include "platform/Platform.h"
#include "runtime/Executor.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace glassmith {

// What one instance of the window module reaches the system through, and the state the module
// keeps process-wide: its log, the headless switch, the cached screen-capture answer and the
// SkyLight library. The owner keeps it alive longer than anything made from it.
class ModuleContext {
public:
    ModuleContext(const lumenfly::Platform& platform, lumenfly::Executor& executor)
        : platform(platform), executor(executor)
    {
    }
    ModuleContext(const ModuleContext&) = delete;
    ModuleContext& operator=(const ModuleContext&) = delete;

    const lumenfly::Platform platform;
    lumenfly::Executor& executor;
    // Reads the executor's clock.
    Logger logger {executor.clock()};

    bool moduleHeadless() const { return headless.load(); }
    void setModuleHeadless(bool isHeadless) { headless.store(isHeadless); }

    // Fixed at first use (false while headless, else the system's preflight answer) and changed
    // afterwards only by a permissions refresh.
    bool screenCaptureAllowed();
    // Makes sure the first-use answer was taken, then replaces it.
    void overwriteScreenCaptureAllowed(bool isAllowed);

    // Coalesced accessibility notifications waiting for their quiet period, by "<pid>-<name>-<element>", for
    // every watcher of the module; touched only on the watchers' observer queue.
    std::map<QString, lumenfly::WorkItem> pendingDeliveries;

    // Counts the focus requests of the module's windows: one still under way when a newer one
    // comes stops before its next step.
    std::atomic<std::uint64_t> latestFocus {0};

    // Written only by the bridge's loader, under the lock.
    SkyLight skyLight;
    std::mutex skyLightLock;

private:
    std::atomic<bool> headless {false};
    // -1 until the first use.
    std::atomic<int> captureAllowed {-1};
    std::mutex captureInitialisation;
};

} // namespace glassmith
