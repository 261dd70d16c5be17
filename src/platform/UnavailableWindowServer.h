#pragma once

#include "platform/UnavailableNotice.h"
#include "platform/WindowServer.h"

namespace lumenfly {

// The window server of a system that has none: no list, no Spaces, no images, no capture
// permission, connection 0, and every numbered call failing.
class UnavailableWindowServer final : public WindowServer {
public:
    WindowList copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow) override;
    // Above every level a window can have, so no window counts as being at a known level.
    std::int32_t windowLevelForKey(std::int32_t key) override;

    std::int32_t mainConnectionID() override;
    std::optional<PValue> copySpacesForWindows(std::int32_t connection, std::uint32_t mask, const PValue& windows) override;
    std::optional<PValue> copyManagedDisplaySpaces(std::int32_t connection) override;
    std::pair<CGError, std::int32_t> getWindowLevel(std::int32_t connection, std::uint32_t window) override;
    std::pair<CGError, PValue> copyWindowProperty(std::int32_t connection, std::uint32_t window, const QString& key) override;
    std::optional<std::vector<QImage>> hardwareCaptureWindowList(std::int32_t connection,
        const std::vector<std::uint32_t>& windows, std::uint32_t options) override;
    std::optional<QImage> createWindowListImage(const RectF& screenBounds, std::uint32_t listOption,
        std::uint32_t window, std::uint32_t imageOption) override;
    std::pair<CGError, std::vector<std::uint32_t>> getDisplaysWithRect(const RectF& rect, std::uint32_t maxDisplays) override;

    std::pair<std::int32_t, ProcessSerialNumber> getProcessForPID(std::int32_t pid) override;

    bool preflightScreenCaptureAccess() override;
    bool isScreenCaptureAccessFixed() const override { return true; }
    void registerForScreenCapture() override;

private:
    UnavailableNotice notice {QStringLiteral("Window server")};
};

} // namespace lumenfly
