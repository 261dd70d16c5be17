#pragma once

#include "platform/Workspace.h"

#include <optional>

namespace glassmith {

// A change in the life of the user's applications. Every case but applicationTerminated (only the
// pid) and spaceChanged (nothing) carries the application; pid is its process.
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
