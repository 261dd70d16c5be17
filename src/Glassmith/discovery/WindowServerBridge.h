#pragma once

#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/AXUIElement.h"
#include "runtime/PValue.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace glassmith {

// One entry of the window server's list. bounds are in the window server's space.
struct CGWindowDescriptor {
    std::uint32_t windowID = 0;
    std::optional<QString> title;
    lumenfly::RectF bounds;
    std::int32_t ownerPID = 0;
    std::int64_t layer = 0;
    double alpha = 1.0;
    bool isOnScreen = false;

    // Absent for an entry without a numeric window number; other missing keys take defaults.
    static std::optional<CGWindowDescriptor> fromWindowInfo(const lumenfly::PValue& info);

    bool operator==(const CGWindowDescriptor&) const = default;
};

// Flags passed unchanged to the hardware capture.
struct CaptureOptions {
    std::uint32_t rawValue = 0;

    static constexpr std::uint32_t option800 = 0x800;
    static constexpr std::uint32_t option200 = 0x200;
    static constexpr std::uint32_t option100 = 0x100;
    static constexpr std::uint32_t option80000 = 0x80000;

    static CaptureOptions of(std::initializer_list<std::uint32_t> values);
    CaptureOptions operator|(CaptureOptions other) const { return {rawValue | other.rawValue}; }
    CaptureOptions operator&(CaptureOptions other) const { return {rawValue & other.rawValue}; }
    bool contains(std::uint32_t value) const { return (rawValue & value) == value; }
    bool isEmpty() const { return rawValue == 0; }
    bool operator==(const CaptureOptions&) const = default;
};

// The window server's facts the public interfaces do not give. Every reader turns a failed or
// malformed answer into an empty or absent result.
class WindowServerBridge {
public:
    explicit WindowServerBridge(ModuleContext& context) : context(context) {}

    static QByteArray remoteToken(std::int32_t pid, std::uint64_t elementIdentifier);
    std::optional<AXUIElement> remoteTokenElement(std::int32_t pid, std::uint64_t elementIdentifier) const;
    // Absent when the call fails or reports 0.
    std::optional<std::uint32_t> elementWindowNumber(const AXUIElement& element) const;
    static lumenfly::AXValue axPointValue(lumenfly::PointF point);
    static lumenfly::AXValue axSizeValue(lumenfly::SizeF size);
    static lumenfly::AXValue axRectValue(const lumenfly::RectF& rect);

    // The process's layer-0 windows, on and off screen, front to back.
    std::vector<CGWindowDescriptor> cgWindowDescriptors(std::int32_t pid) const;
    // The Spaces holding at least one on-screen normal window.
    std::set<std::int64_t> visibleSpaceIDs() const;

    std::int32_t mainConnectionID() const;
    std::vector<std::int64_t> spacesForWindow(std::int32_t connection, std::uint32_t window) const;
    std::vector<std::int64_t> spacesForWindow(std::uint32_t window) const;
    // 0 when the window server does not answer.
    std::int32_t windowLevel(std::int32_t connection, std::uint32_t window) const;
    std::int32_t windowLevel(std::uint32_t window) const;
    bool isNormalLevelWindow(std::uint32_t window) const;
    std::optional<QString> windowServerTitle(std::int32_t connection, std::uint32_t window) const;
    std::optional<QString> windowServerTitle(std::uint32_t window) const;
    std::optional<std::vector<QImage>> captureWindowImages(std::int32_t connection,
        const std::vector<std::uint32_t>& windows, CaptureOptions options) const;

    // Opens SkyLight once; a failed open is tried again by the next call. Thread-safe.
    void loadSkyLight() const;
    // A copy of what was loaded.
    SkyLight skyLight() const;
    void skyLightShowSpaces(std::int32_t connection, const std::vector<std::uint64_t>& spaces) const;
    void skyLightMoveWindows(std::int32_t connection, std::uint64_t space, const std::vector<std::uint32_t>& windows) const;

private:
    ModuleContext& context;
};

} // namespace glassmith
