#pragma once

#include "plugins/PluginFileSafety.h"
#include "plugins/PluginInterval.h"
#include "plugins/PluginOutput.h"
#include "runtime/Clock.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lumenfly {

// What a plugins row knows of one listed plugin file.
struct PluginState {
    // The path, symbolic links resolved.
    QString file;
    PluginInterval interval;
    // SHA-256 text of the file at the last refresh; absent when it could not be read.
    std::optional<QString> hash;
    // Why it may not run whoever trusts it, when it or its folder is not the user's alone.
    std::optional<PluginFileProblem> refusal;
    std::optional<PluginOutput> output;
    std::optional<WallTime> lastRun;
    bool timedOut = false;
    std::int32_t exitStatus = 0;
    bool isAllowed = false;

    bool operator==(const PluginState&) const = default;
};

} // namespace lumenfly
