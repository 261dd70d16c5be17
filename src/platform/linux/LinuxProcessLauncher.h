#pragma once

#include "platform/ProcessLauncher.h"

namespace lumenfly {

// posix_spawn with pipes for standard output and error (standard input is shared with this
// process). The end of a process is learned through its process descriptor, or by looking every
// 10 ms where the kernel has none. A leader is reaped as soon as its end is learned; from then on
// signals go to its group only.
class LinuxProcessLauncher final : public ProcessLauncher {
public:
    std::expected<std::unique_ptr<LaunchedProcess>, QString> start(const ProcessLaunch& launch) override;
};

} // namespace lumenfly
