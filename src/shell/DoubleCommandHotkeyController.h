#pragma once

#include "runtime/Subscription.h"

#include <functional>
#include <memory>

namespace lumenfly {

// A global trigger for a double press of Command (Ctrl on Linux).
class DoubleCommandHotkeyRegistering {
public:
    virtual ~DoubleCommandHotkeyRegistering() = default;

    virtual void registerTrigger() = 0;
    virtual void unregisterTrigger() = 0;
};

// The desktop's trigger. The double press is prepared but never switched on, so nothing is ever
// installed.
class SystemDoubleCommandHotkey final : public DoubleCommandHotkeyRegistering {
public:
    void registerTrigger() override;
    void unregisterTrigger() override;

private:
    Subscription hotKey;
};

// Holds the double-Command trigger and its action; the trigger stays unregistered, so a double
// press of Command does nothing.
class DoubleCommandHotkeyController {
public:
    explicit DoubleCommandHotkeyController(
        std::unique_ptr<DoubleCommandHotkeyRegistering> registerer = std::make_unique<SystemDoubleCommandHotkey>());

    bool currentlyRegistered() const { return isRegistered; }

    std::function<void()> onFire;

private:
    std::unique_ptr<DoubleCommandHotkeyRegistering> registerer;
    bool isRegistered = false;
};

} // namespace lumenfly
