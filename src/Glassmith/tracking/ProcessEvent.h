#pragma once

#include "platform/Workspace.h"

#include <optional>

namespace glassmith {

// A change in the life of the user's applications. Every case but the last two carries the
// application; pid is its process (or the terminated one's).
struct ProcessEvent {
    enum class Kind {
        applicationWillLaunch,
        applicationLaunched,
        applicationTerminated,
        applicationActivated,
        applicationDeactivated,
        spaceChanged,
    };

    Kind kind = Kind::spaceChanged;
    std::optional<lumenfly::RunningApplication> application;
    std::int32_t pid = 0;
};

} // namespace glassmith
