#include "platform/Screens.h"

namespace lumenfly {

std::optional<Screen> screenHolding(const RectF& frame, const std::vector<Screen>& screens)
{
    std::optional<Screen> best;
    double bestArea = 0;
    for (const Screen& candidate : screens) {
        const RectF common = candidate.frame.intersected(frame);
        const double area = common.isNull() ? 0 : common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = candidate;
        }
    }
    return best;
}

} // namespace lumenfly
