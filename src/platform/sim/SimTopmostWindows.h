#pragma once

#include "platform/TopmostWindow.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

// Top-most windows that only record what was done to them. Must outlive the windows it made.
class SimTopmostWindows final : public TopmostWindowFactory {
public:
    static constexpr std::uint32_t firstWindowNumber = 9001;

    struct Record {
        std::uint32_t windowNumber = 0;
        RectF contentRect;
        TopmostWindowConfiguration configuration;
        std::shared_ptr<OverlayContent> content;
        RectF frame;
        bool isMovable = true;
        bool isOnScreen = false;
        int orderFrontCount = 0;
        int orderOutCount = 0;
        // Its owner let go of it; it keeps no content.
        bool isClosed = false;
    };

    std::unique_ptr<TopmostWindow> create(const RectF& contentRect, const TopmostWindowConfiguration& configuration,
        std::shared_ptr<OverlayContent> content) override;

    // Every window made, oldest first.
    const std::vector<Record>& created() const { return records; }
    // The windows not yet closed.
    std::vector<Record> openWindows() const;
    const Record* window(std::uint32_t windowNumber) const;
    // What the user's drag does; a window that is not movable stays put.
    void dragWindow(std::uint32_t windowNumber, PointF origin);

private:
    friend class SimTopmostWindow;
    Record* find(std::uint32_t windowNumber);

    std::vector<Record> records;
};

} // namespace lumenfly
