#pragma once

#include <functional>

namespace lumenfly {

class AppDelegate;

// The first-run wizard as start-up sees it: shown while Accessibility is missing, it runs
// `onComplete` once when the user finishes it. Main thread only.
class OnboardingPresenter {
public:
    virtual ~OnboardingPresenter() = default;

    // The delegate has its store, permissions and coordinator by then.
    virtual void show(AppDelegate& delegate, std::function<void()> onComplete) = 0;
    // Floating, with the keyboard, in front of other applications' windows.
    virtual void bringToFront() = 0;
    virtual void close() = 0;
};

} // namespace lumenfly
