#pragma once

#include "platform/ProcessLauncher.h"

namespace lumenfly {

// Each process runs under a keeper of its own: a child of this process that forks it, is the
// subreaper of everything it starts and ends with the last of them. Whatever the process leaves
// behind, also in another session, is reparented to the keeper rather than to the system, so the
// keeper can signal all of it (found through /proc by parent) and reaps it; this process itself
// never inherits anything. Standard output and error come through pipes (standard input is shared
// with this process). The keeper reports how the process ended through a pipe, takes its signals
// through another, and kills everything left when that one closes, also when this process dies.
// Should the process kill its keeper, what it left is found by a mark every process of the run
// inherits, wherever it was reparented, and is signalled and killed from here.
class LinuxProcessLauncher final : public ProcessLauncher {
public:
    std::expected<std::unique_ptr<LaunchedProcess>, QString> start(const ProcessLaunch& launch) override;
};

} // namespace lumenfly
