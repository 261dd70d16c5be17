/*
 * Decides from the screen frames, the panel's visibility and the pointer when a wait in the corner
 * begins or ends, without timers of its own. The caller acts on the answered decision and hands
 * its token back later to tell a current wait from a stale one.
 */
#include "shell/HotCornerGate.h"

#include <algorithm>

namespace lumenfly {

namespace {

constexpr double zoneSize = 2;

} // namespace

// The y axis grows upwards, so the top corners lie at maxY: for a frame from (0, 0) to (1440,
// 900), topRight is the square from (1438, 898) to (1440, 900).
std::optional<RectF> HotCornerGate::zone(HotCorner corner, const RectF& frame)
{
    switch (corner) {
    case HotCorner::off:
        return std::nullopt;
    case HotCorner::topLeft:
        return RectF(frame.minX(), frame.maxY() - zoneSize, zoneSize, zoneSize);
    case HotCorner::topRight:
        return RectF(frame.maxX() - zoneSize, frame.maxY() - zoneSize, zoneSize, zoneSize);
    case HotCorner::bottomLeft:
        return RectF(frame.minX(), frame.minY(), zoneSize, zoneSize);
    case HotCorner::bottomRight:
        return RectF(frame.maxX() - zoneSize, frame.minY(), zoneSize, zoneSize);
    }
    return std::nullopt;
}

bool HotCornerGate::isInCorner(HotCorner corner, const std::vector<RectF>& frames, PointF pointer)
{
    return std::ranges::any_of(frames, [&](const RectF& frame) {
        const auto area = zone(corner, frame);
        // All four edges belong to the zone, unlike a rectangle's own containment test.
        return area && area->minX() <= pointer.x && pointer.x <= area->maxX() && area->minY() <= pointer.y
            && pointer.y <= area->maxY();
    });
}

HotCornerGate::Decision HotCornerGate::update(const std::vector<RectF>& frames, bool panelVisible, PointF pointer)
{
    if (!isInCorner(corner, frames, pointer)) {
        const bool wasDwelling = dwelling;
        armed = true;
        dwelling = false;
        // The token rises only when there was a wait to end: starting makes 0 into 1, leaving
        // makes it 2, and further samples outside keep it at 2.
        if (!wasDwelling)
            return {.token = dwellToken};
        ++dwellToken;
        return {.cancelDwell = true, .token = dwellToken};
    }
    // Further samples in the corner change nothing, so a moving pointer does not restart the wait
    // while it stays inside the zone.
    if (!armed || dwelling)
        return {.token = dwellToken};
    if (panelVisible) {
        // The pointer has to leave the corner before it can open the panel again.
        armed = false;
        return {.token = dwellToken};
    }
    dwelling = true;
    ++dwellToken;
    return {.startDwell = true, .token = dwellToken};
}

} // namespace lumenfly
