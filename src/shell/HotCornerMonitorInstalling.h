#pragma once

#include <any>
#include <functional>
#include <optional>

namespace lumenfly {

// Where the hot corner's pointer samples come from. Main thread only.
class HotCornerMonitorInstalling {
public:
    virtual ~HotCornerMonitorInstalling() = default;

    // Starts calling onMove with each pointer sample; nothing when that is not possible. Dropping
    // the token without uninstalling it also ends the delivery.
    virtual std::optional<std::any> install(std::function<void()> onMove) = 0;
    // Stops the delivery behind a token install answered; any other value is ignored.
    virtual void uninstall(const std::any& token) = 0;
};

} // namespace lumenfly
