#pragma once

#include "Glassmith/discovery/AXUIElement.h"
#include "runtime/Clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace glassmith {
class ModuleContext;
}

namespace lumenfly {

class SkyLightLoader;

// Window elements of a process made from remote tokens, which reach the windows on other Spaces
// that the application's "AXWindows" leaves out. The work runs on a serial queue of its own, never
// on the main thread. A pass stops early, with what it found so far, at the first element the
// application cannot answer for and once it has taken its time budget. Once started, a pass runs
// to its end whatever happens to the waiting task; it holds nothing of the service.
class AXBruteForceService {
public:
    static inline const QString queueLabel = QStringLiteral("com.lumenfly.axBruteForce");
    // Element identifiers tried, from 0.
    static constexpr std::uint64_t elementIdentifierCount = 1000;
    static constexpr Seconds timeBudget {2.0};

    AXBruteForceService(glassmith::ModuleContext& context, const SkyLightLoader& loader);

    // In identifier order.
    QCoro::Task<std::vector<glassmith::AXUIElement>> windowElements(std::int32_t pid) const;
    // The first of the window elements whose window number is windowID.
    QCoro::Task<std::optional<glassmith::AXUIElement>> elementForWindowID(std::uint32_t windowID, std::int32_t pid) const;

private:
    glassmith::ModuleContext& context;
    const SkyLightLoader& loader;
};

} // namespace lumenfly
