#pragma once

#include <algorithm>
#include <cmath>

namespace lumenfly {

// Geometry in the panel's own coordinates: points, origin at the bottom left of the main
// screen, y growing upwards. Conversion to Qt's top-left coordinates happens in the screen seam.

struct PointF {
    double x = 0;
    double y = 0;
    bool operator==(const PointF&) const = default;
};

struct SizeF {
    double width = 0;
    double height = 0;
    bool operator==(const SizeF&) const = default;
};

// A rectangle may have a negative width or height; the min/max readers and the set operations
// work on its standardised form, as the platform's rectangles do.
struct RectF {
    PointF origin;
    SizeF size;

    RectF() = default;
    RectF(PointF origin, SizeF size) : origin(origin), size(size) {}
    RectF(double x, double y, double width, double height) : origin {x, y}, size {width, height} {}

    static RectF null()
    {
        return RectF(INFINITY, INFINITY, 0, 0);
    }

    bool operator==(const RectF&) const = default;

    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    RectF standardized() const
    {
        if (isNull())
            return *this;
        RectF result = *this;
        if (result.size.width < 0) {
            result.origin.x += result.size.width;
            result.size.width = -result.size.width;
        }
        if (result.size.height < 0) {
            result.origin.y += result.size.height;
            result.size.height = -result.size.height;
        }
        return result;
    }

    double width() const { return std::abs(size.width); }
    double height() const { return std::abs(size.height); }
    double minX() const { return standardized().origin.x; }
    double minY() const { return standardized().origin.y; }
    double maxX() const { return minX() + width(); }
    double maxY() const { return minY() + height(); }
    double midX() const { return minX() + width() / 2; }
    double midY() const { return minY() + height() / 2; }

    // Half-open on the max edges, like the platform's containment test.
    bool contains(PointF point) const
    {
        return !isEmpty() && point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
    }

    RectF intersected(const RectF& other) const
    {
        if (isNull() || other.isNull())
            return null();
        const double left = std::max(minX(), other.minX());
        const double right = std::min(maxX(), other.maxX());
        const double bottom = std::max(minY(), other.minY());
        const double top = std::min(maxY(), other.maxY());
        if (left >= right || bottom >= top)
            return null();
        return RectF(left, bottom, right - left, top - bottom);
    }

    bool intersects(const RectF& other) const { return !intersected(other).isNull(); }

    RectF united(const RectF& other) const
    {
        if (isNull())
            return other.standardized();
        if (other.isNull())
            return standardized();
        const double left = std::min(minX(), other.minX());
        const double bottom = std::min(minY(), other.minY());
        return RectF(left, bottom, std::max(maxX(), other.maxX()) - left, std::max(maxY(), other.maxY()) - bottom);
    }

    RectF insetBy(double dx, double dy) const
    {
        const RectF base = standardized();
        RectF result(base.origin.x + dx, base.origin.y + dy, base.size.width - 2 * dx, base.size.height - 2 * dy);
        return result.size.width < 0 || result.size.height < 0 ? null() : result;
    }
};

} // namespace lumenfly
