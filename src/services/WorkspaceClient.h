#pragma once

#include "services/RunningAppInfo.h"

#include <QImage>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumenfly {

// How the providers and the provider factory reach the running
// applications and launching. Main thread only.
class WorkspaceClient {
public:
    virtual ~WorkspaceClient() = default;

    // Every running application, in the system's order.
    virtual std::vector<RunningAppInfo> runningApps() const = 0;
    // Those that show in the Dock, in the system's order.
    virtual std::vector<RunningAppInfo> regularApps() const = 0;
    // The picture a running application shows for itself, for one whose desktop entry names none;
    // nothing by default.
    virtual std::optional<QImage> applicationIcon(std::int32_t) const { return std::nullopt; }
    // Brings the application and its first window to the front.
    virtual void activate(std::int32_t pid) = 0;
    // A file, a folder or an application; a running application comes forward instead of starting again.
    virtual void open(const QUrl& url) = 0;
    virtual void launchApplication(const QUrl& url) = 0;
    // Shows the file selected in a file manager window.
    virtual void reveal(const QUrl& url) = 0;
    // Asks the application to quit; it may ask the user first, or refuse. Nothing when no such
    // process runs.
    virtual void terminate(std::int32_t pid) = 0;
};

} // namespace lumenfly
