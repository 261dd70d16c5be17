#pragma once

#include "platform/DesktopApplications.h"
#include "runtime/Subscription.h"
#include "services/RunningAppsClient.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lumenfly {

class Workspace;

// The running regular applications of the workspace. An application known by a desktop file id
// that the system names no bundle for has its entry below `applicationsFolders` as its bundle URL,
// looked up once per id. Main thread only.
class RunningAppsService final : public RunningAppsClient {
public:
    explicit RunningAppsService(Workspace& workspace, QStringList applicationsFolders = DesktopApplications::standardFolders());

    std::vector<RunningAppInfo> runningApps() const override;

private:
    Workspace& workspace;
    const DesktopApplications applications;
    mutable QHash<QString, std::optional<QUrl>> entries;
    // Dropped with the service, which ends the observation.
    Subscription observers;
};

} // namespace lumenfly
