/*
 * Boils four system broadcasts down to one locked or unlocked state. Each handler changes its own
 * flag and passes the other back unchanged to update(), which stores both and tells subscribers
 * only when the combined answer flips.
 */
#include "Glassmith/overlay/ScreenLockObserver.h"

#include "runtime/NotificationCenter.h"

namespace glassmith {

ScreenLockObserver::ScreenLockObserver(ModuleContext& context) : context(context)
{
    beginObserving();
}

void ScreenLockObserver::beginObserving()
{
    auto& center = context.platform.distributedNotifications;
    observations.push_back(center.addObserver(screenIsLocked, [this](const lumenfly::PValue&) {
        context.logger.info(QStringLiteral("ScreenLock: screen locked"));
        update(true, isScreenSaverRunning);
    }));
    observations.push_back(center.addObserver(screenIsUnlocked, [this](const lumenfly::PValue&) {
        context.logger.info(QStringLiteral("ScreenLock: screen unlocked"));
        update(false, isScreenSaverRunning);
    }));
    observations.push_back(center.addObserver(screenSaverDidStart, [this](const lumenfly::PValue&) {
        context.logger.debug(QStringLiteral("ScreenLock: screensaver started"));
        update(isScreenLocked, true);
    }));
    observations.push_back(center.addObserver(screenSaverDidStop, [this](const lumenfly::PValue&) {
        context.logger.debug(QStringLiteral("ScreenLock: screensaver stopped"));
        update(isScreenLocked, false);
    }));
}

void ScreenLockObserver::update(bool screenLocked, bool screenSaverRunning)
{
    // Taken before the flags change, to compare with afterwards. If the saver starts, the screen
    // locks, the saver stops and the screen unlocks, only the first and last steps send: true,
    // then false.
    const bool wasLocked = isLocked();
    isScreenLocked = screenLocked;
    isScreenSaverRunning = screenSaverRunning;
    if (isLocked() != wasLocked)
        eventSubject.send(isLocked());
}

} // namespace glassmith
