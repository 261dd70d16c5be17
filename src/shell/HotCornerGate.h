#pragma once

#include "model/HotCorner.h"
#include "runtime/Geometry.h"

#include <optional>
#include <vector>

namespace lumenfly {

// Decides, sample by sample, when resting in the hot corner starts or cancels a dwell.
struct HotCornerGate {
    struct Decision {
        bool startDwell = false;
        bool cancelDwell = false;
        // The gate's dwellToken after the update.
        int token = 0;

        bool operator==(const Decision&) const = default;
    };

    HotCorner corner = HotCorner::off;
    // False after a firing or while the panel is open, until the pointer has left the corner.
    bool armed = true;
    bool dwelling = false;
    // Raised whenever a dwell starts or is cancelled, so that a late dwell knows it is stale.
    int dwellToken = 0;

    Decision update(const std::vector<RectF>& frames, bool panelVisible, PointF pointer);

    // The 2 x 2 point square at the corner of a screen frame; nothing for off.
    static std::optional<RectF> zone(HotCorner corner, const RectF& frame);
    // In the corner of at least one of the frames, edges included.
    static bool isInCorner(HotCorner corner, const std::vector<RectF>& frames, PointF pointer);

    bool operator==(const HotCornerGate&) const = default;
};

} // namespace lumenfly
