#include "Glassmith/ModuleContext.h"

#include "platform/WindowServer.h"

namespace glassmith {

bool ModuleContext::screenCaptureAllowed()
{
    const int known = captureAllowed.load();
    if (known >= 0)
        return known == 1;
    std::lock_guard lock(captureInitialisation);
    if (captureAllowed.load() < 0) {
        const bool allowed = !moduleHeadless() && platform.windowServer.preflightScreenCaptureAccess();
        captureAllowed.store(allowed ? 1 : 0);
    }
    return captureAllowed.load() == 1;
}

void ModuleContext::overwriteScreenCaptureAllowed(bool isAllowed)
{
    screenCaptureAllowed();
    captureAllowed.store(isAllowed ? 1 : 0);
}

} // namespace glassmith
