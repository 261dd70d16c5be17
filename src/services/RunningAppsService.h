#pragma once

#include "runtime/Subscription.h"
#include "services/RunningAppsClient.h"

namespace lumenfly {

class Workspace;

// The running regular applications of the workspace. Main thread only.
class RunningAppsService final : public RunningAppsClient {
public:
    explicit RunningAppsService(Workspace& workspace);

    std::vector<RunningAppInfo> runningApps() const override;

private:
    Workspace& workspace;
    // Dropped with the service, which ends the observation.
    Subscription observers;
};

} // namespace lumenfly
