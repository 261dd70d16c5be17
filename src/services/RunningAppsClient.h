#pragma once

#include "services/RunningAppInfo.h"

#include <functional>
#include <vector>

namespace lumenfly {

// Where the application index learns which applications run.
class RunningAppsClient {
public:
    virtual ~RunningAppsClient() = default;

    virtual std::vector<RunningAppInfo> runningApps() const = 0;
    // Called on the main thread when an application launches or terminates.
    std::function<void()> onRunningAppsChange;
};

} // namespace lumenfly
