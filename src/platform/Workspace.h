#pragma once

#include "runtime/Subject.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lumenfly {

// Whether an application shows in the Dock and may own the menu bar (regular), only comes forward
// on demand (accessory), or never does (prohibited: background processes).
enum class ActivationPolicy { regular, accessory, prohibited };

// A snapshot of one running application. An application that quit is no longer listed, which
// is how callers see it terminated.
struct RunningApplication {
    std::int32_t pid = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    std::optional<QUrl> bundleURL;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool isActive = false;
    bool isHidden = false;
    bool isFinishedLaunching = true;

    bool operator==(const RunningApplication&) const = default;
};

struct WorkspaceEvent {
    enum class Kind {
        willLaunchApplication,
        didLaunchApplication,
        didTerminateApplication,
        didActivateApplication,
        didDeactivateApplication,
        didHideApplication,
        didUnhideApplication,
        // Posted by the window server's Spaces; carries no application.
        activeSpaceDidChange,
        // The machine woke from sleep; carries no application.
        didWake,
    };

    Kind kind;
    // The application as it was when the event was posted; absent for the events without one
    // (and for malformed notifications, which callers ignore).
    std::optional<RunningApplication> application;

    bool operator==(const WorkspaceEvent&) const = default;
};

struct ActivationOptions {
    bool activateAllWindows = false;
    bool operator==(const ActivationOptions&) const = default;
};

struct OpenConfiguration {
    bool activates = true;
    bool operator==(const OpenConfiguration&) const = default;
};

// The system workspace: running applications, activation, opening, and its notifications, which
// reach subscribers on the main thread.
class Workspace {
public:
    // The error's localized description, or nothing on success.
    using OpenCompletion = std::function<void(const std::optional<QString>& errorDescription)>;

    virtual ~Workspace() = default;

    // Every running application, whatever its activation policy, in the system's order.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // The active application, whatever its activation policy.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

    // Each answers whether the request was accepted; an accepted activation may still take
    // effect later, or never.
    virtual bool activate(std::int32_t pid, ActivationOptions options = {}) = 0;
    virtual bool hide(std::int32_t pid) = 0;
    virtual bool unhide(std::int32_t pid) = 0;
    // The application may ask the user first, or refuse.
    virtual bool terminate(std::int32_t pid) = 0;
    virtual bool forceTerminate(std::int32_t pid) = 0;

    // Opens a file or folder in its default application, or a web URL in the browser.
    virtual bool open(const QUrl& url) = 0;
    // Shows a web page in the browser; `done` runs later on the main thread, false when no
    // browser showed it. By default, what open() answers.
    virtual void openWebPage(const QUrl& url, std::function<void(bool isShown)> done)
    {
        const bool isShown = open(url);
        if (done)
            done(isShown);
    }
    // Shows the files selected in a file manager window.
    virtual bool reveal(const QList<QUrl>& urls) = 0;
    // Launches the application (or brings its running copy forward). Returns at once; the
    // completion may run later, on any thread.
    virtual void openApplication(const QUrl& applicationURL, OpenConfiguration configuration, OpenCompletion completion) = 0;

    virtual Subject<WorkspaceEvent>& notifications() = 0;

    // The one of runningApplications() with this pid; a workspace that keeps them by pid answers
    // without listing them all.
    virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) const;
    // The picture the application shows for itself where it has no entry of the desktop's to name
    // one; nothing by default.
    virtual std::optional<QImage> applicationIcon(std::int32_t pid) const;
    // The running copies of one application, in the system's order; exact comparison.
    std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier) const;
};

} // namespace lumenfly
