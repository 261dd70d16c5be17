#pragma once

#include "runtime/Clock.h"
#include "services/RunningAppInfo.h"

#include <QHash>

#include <cstdint>
#include <optional>

namespace lumenfly {

struct RunningApplication;

// Which application was in front before the panel took the keyboard, when each was last
// activated, and which one a paste from the open panel goes into. Main thread only.
class FrontApplication {
public:
    // An activation of this application itself leaves the front one as it was.
    void recordActivation(const RunningApplication& application, WallTime when);
    // The opening's paste target: the front application as the panel opens.
    void takePasteTarget() { target = frontmost ? std::optional(frontmost->pid) : std::nullopt; }

    std::optional<WallTime> lastActivation(std::int32_t pid) const;
    const std::optional<RunningAppInfo>& captured() const { return frontmost; }
    std::optional<std::int32_t> pasteTarget() const { return target; }
    const QHash<std::int32_t, WallTime>& activationTimes() const { return activations; }

private:
    std::optional<RunningAppInfo> frontmost;
    std::optional<std::int32_t> target;
    QHash<std::int32_t, WallTime> activations;
};

} // namespace lumenfly
