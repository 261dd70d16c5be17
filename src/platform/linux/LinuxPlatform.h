#pragma once

#include "platform/Platform.h"
#include "platform/ShellSeams.h"
#include "runtime/Subscription.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

class Paths;

// Owns the real implementation of every seam. Make it after the GUI application, on the main
// thread, and keep it until everything holding its platform() is gone.
class LinuxPlatform {
public:
    explicit LinuxPlatform(const Paths& paths);
    ~LinuxPlatform();
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    const Platform& platform() const { return handles; }
    // The shell's seams over this platform, with the application object and the notifications the
    // user interface made (those below, with a way of its own where they show nothing).
    ShellSeams shellSeams(ApplicationObject& application, DesktopNotifications& notifications) const;
    // The desktop's notification service on the session bus.
    DesktopNotifications& notifications() const;
    // One of our own windows (its native id) on whichever desktop is current; nothing without X11.
    void showOnEveryDesktop(unsigned long long window) const;
    // The pixels the window module's picture of every window fits within; nothing without X11.
    void setWindowPictureBound(QSize bound) const;
    // Finishes the platform's own background work, whose completions go to the executor: before
    // the executor goes.
    void finishBackgroundWork() const;
    // Why the window seams are the unavailable ones: there is no X11 desktop to reach.
    const std::optional<QString>& desktopError() const;
    // Whether the window seams know every window the window manager lists; false without X11.
    bool isDesktopPictureComplete() const;
    // Runs `onLost` on the main thread once the X server has gone away; the window seams answer
    // from an empty desktop from then on. Never without an X11 desktop.
    [[nodiscard]] Subscription onDesktopLost(std::function<void()> onLost) const;

private:
    struct Implementations;
    std::unique_ptr<Implementations> implementations;
    Platform handles;
};

} // namespace lumenfly
