#pragma once

#include "platform/Workspace.h"
#include "runtime/Subscription.h"

#include <functional>

namespace lumenfly {

// This application as the desktop sees it. Main thread only.
class ApplicationObject {
public:
    virtual ~ApplicationObject() = default;

    // Accessory: no taskbar entry and no main window.
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Brings the application forward, ignoring other applications.
    virtual void activate() = 0;
    virtual bool isActive() const = 0;
    // Called with true when the application becomes active, false when it stops being so.
    [[nodiscard]] virtual Subscription onActiveChanged(std::function<void(bool isActive)> handler) = 0;
    // An alert or other window of the application that blocks the rest of it is up.
    virtual bool hasModalWindow() const = 0;
    virtual void showAboutPanel() = 0;
    virtual void terminate() = 0;
};

} // namespace lumenfly
