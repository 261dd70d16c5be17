#pragma once

#include "Glassmith/ModuleContext.h"
#include "runtime/Subject.h"
#include "runtime/Subscription.h"

#include <vector>

namespace glassmith {

// Follows the system's broadcasts of the screen locking and the screen saver. The two are kept
// apart: the saver stopping while the lock screen is still up leaves the screen locked, and only
// the unlock ends the lock. Main thread only; observes from creation until destroyed.
class ScreenLockObserver {
public:
    static inline const QString screenIsLocked = QStringLiteral("com.apple.screenIsLocked");
    static inline const QString screenIsUnlocked = QStringLiteral("com.apple.screenIsUnlocked");
    static inline const QString screenSaverDidStart = QStringLiteral("com.apple.screensaver.didStart");
    static inline const QString screenSaverDidStop = QStringLiteral("com.apple.screensaver.didStop");

    explicit ScreenLockObserver(ModuleContext& context);
    ScreenLockObserver(const ScreenLockObserver&) = delete;
    ScreenLockObserver& operator=(const ScreenLockObserver&) = delete;

    // The lock screen or the screen saver is up.
    bool isLocked() const { return isScreenLocked || isScreenSaverRunning; }
    // isLocked whenever it changes, on the main thread.
    lumenfly::Subject<bool>& events() { return eventSubject; }

private:
    void beginObserving();
    void update(bool screenLocked, bool screenSaverRunning);

    ModuleContext& context;
    bool isScreenLocked = false;
    bool isScreenSaverRunning = false;
    lumenfly::Subject<bool> eventSubject;
    std::vector<lumenfly::Subscription> observations;
};

} // namespace glassmith
