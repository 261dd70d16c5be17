#pragma once

#include "ForwardingWindowServer.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace lumenfly::tools {

// The simulated window server, but a window's capture is a drawn window picture instead of a
// few pixels: every window's, or only those in `pictured`.
class PictureCaptures final : public test::ForwardingWindowServer {
public:
    using ForwardingWindowServer::ForwardingWindowServer;

    QImage picture;
    bool isEveryWindowPictured = false;
    std::set<std::uint32_t> pictured;

    std::optional<std::vector<QImage>> hardwareCaptureWindowList(std::int32_t connection,
        const std::vector<std::uint32_t>& windows, std::uint32_t options) override;
    std::optional<QImage> createWindowListImage(const RectF& screenBounds, std::uint32_t listOption,
        std::uint32_t window, std::uint32_t imageOption) override;

private:
    bool isPictured(std::uint32_t window) const { return isEveryWindowPictured || pictured.contains(window); }
};

} // namespace lumenfly::tools
